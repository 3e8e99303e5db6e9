#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/graphics/kzGraphicsBackEnd.h"

namespace kz::graphics {

// What the material manager is made with on this back end: device vertex buffers and index
// buffers, plain polygon meshes, and device shaders read from their definitions.
class WinDX11GraphicsBackEnd : public GraphicsBackEnd {
public:
    class VertexBuffers : public VertexBufferFactory {
    public:
        VertexBuffer* createVertexBuffer() override;
    };
    class FaceBuffers : public FaceBufferDataFactory {
    public:
        FaceBufferData* createFaceBufferData(IndexBuffer* owner) override;
    };
    class Resources : public ResourceFactory {
    public:
        PolygonMesh* createPolygonMesh(MaterialManager* manager, uint32_t flags) override;
        Shader* createShader(MaterialManager* manager, const String& name) override;
    };

    VertexBufferFactory* createVertexBufferFactory() override { return new VertexBuffers(); }
    FaceBufferDataFactory* createFaceBufferDataFactory() override { return new FaceBuffers(); }
    ResourceFactory* createResourceFactory() override { return new Resources(); }
};

} // namespace kz::graphics
