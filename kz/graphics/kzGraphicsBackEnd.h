#pragma once

#include "kz/base/kzReferenceCounted.h"

#include <cstdint>
#include <new>

namespace kz {
class String;
}

namespace kz::graphics::engine {
class SceneRenderer;
}

namespace kz::graphics {

class FaceBufferData;
class GraphicsObject;
class Material;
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

// Feeds one shader its constants while it draws; one class per kind of pass, named by the shader's
// definition and made through the factory registered under that name. The shader keeps its pass
// (one counted reference) and the pass keeps an uncounted pointer back to its shader.
//
// setupObject runs before each object draw, setupPass before each pass with a record the caller
// fills in the layout the pass defines; both run on the Render thread only.
class ShaderRenderer : public ReferenceCounted {
public:
    explicit ShaderRenderer(Shader* shader) : m_shader(shader) { addRef(); }
    ~ShaderRenderer() override = default;
    ShaderRenderer(const ShaderRenderer&) = delete;
    ShaderRenderer& operator=(const ShaderRenderer&) = delete;

    // reserved is always 0; index picks the object's colour; only the low byte of alreadyBound
    // (the shader was current already) is read.
    virtual void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                             PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                             uint32_t alreadyBound) = 0;
    virtual void setupPass(const void* record, uint8_t flag) = 0;

    Shader* getShader() const { return m_shader; }

protected:
    Shader* m_shader;
};

// Makes the pass of one pass class for a shader; registered by name at start-up, never destroyed
// before the process ends. A new pass holds its creator's reference.
class ShaderRendererFactoryBase {
public:
    virtual ~ShaderRendererFactoryBase() = default;
    virtual ShaderRenderer* create(Shader* shader) = 0;
};

template <typename T>
class ShaderRendererFactory : public ShaderRendererFactoryBase {
public:
    ShaderRenderer* create(Shader* shader) override { return new (std::nothrow) T(shader); }
};

} // namespace kz::graphics
