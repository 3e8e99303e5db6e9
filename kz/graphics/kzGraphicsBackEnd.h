#pragma once

#include <cstdint>

namespace kz {
class String;
}

namespace kz::graphics {

class FaceBufferData;
class IndexBuffer;
class MaterialManager;
class PolygonMesh;
class Shader;
class VertexBuffer;

class VertexBufferFactory {
public:
    virtual ~VertexBufferFactory() = default;
    virtual VertexBuffer* createVertexBuffer() = 0;
};

class FaceBufferDataFactory {
public:
    virtual ~FaceBufferDataFactory() = default;
    virtual FaceBufferData* createFaceBufferData(IndexBuffer* owner) = 0;
};

// Makes the back end's kinds of polygon meshes and shaders. Both come with one reference, the
// caller's; a shader the back end cannot make is null.
class ResourceFactory {
public:
    virtual ~ResourceFactory() = default;
    virtual PolygonMesh* createPolygonMesh(MaterialManager* manager, uint32_t flags) = 0;
    // name is the lower-cased definition path.
    virtual Shader* createShader(MaterialManager* manager, const String& name) = 0;
};

// What a graphics back end hands the material manager: its three factories, each made once and
// then owned by the manager.
class GraphicsBackEnd {
public:
    virtual ~GraphicsBackEnd() = default;
    virtual VertexBufferFactory* createVertexBufferFactory() = 0;
    virtual FaceBufferDataFactory* createFaceBufferDataFactory() = 0;
    virtual ResourceFactory* createResourceFactory() = 0;
};

// Feeds one shader its constants while it draws; one class per kind of pass.
class ShaderRenderer {
public:
    virtual ~ShaderRenderer() = default;
};

// Makes the renderer of one pass class for a shader; registered by name at start-up.
class ShaderRendererFactoryBase {
public:
    virtual ~ShaderRendererFactoryBase() = default;
    virtual ShaderRenderer* create(Shader* shader) = 0;
};

} // namespace kz::graphics
