/*
 * Lets mesh loading code run to its end with no graphics device behind it. The back end hands out
 * three factories, and each of them allocates a new object per request. Neither the back end nor
 * its factories keep what they made, so releasing it is up to the receiver.
 */
#pragma once

// A graphics back end for the fuzz targets that load meshes without a device: vertex buffers of
// the target's own kind, index uploads taken as they come, plain polygon meshes and shaders.

#include "kz/graphics/kzFaceBufferData.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexBuffer.h"

#include <cstdint>

namespace fuzzgfx {

struct NullFaceBuffer : kz::graphics::FaceBufferData {
    explicit NullFaceBuffer(kz::graphics::IndexBuffer* owner) : FaceBufferData(owner) {}
    // Reports success without reading the indices, so loading carries on whatever the pointer and
    // count are.
    bool upload(const uint16_t*, int32_t) override { return true; }
};

// VertexBufferKind must derive from VertexBuffer and have a default constructor.
template <typename VertexBufferKind>
struct NullBackEnd : kz::graphics::GraphicsBackEnd {
    struct Vertices : kz::graphics::VertexBufferFactory {
        kz::graphics::VertexBuffer* createVertexBuffer() override { return new VertexBufferKind(); }
    };
    struct Faces : kz::graphics::FaceBufferDataFactory {
        kz::graphics::FaceBufferData* createFaceBufferData(kz::graphics::IndexBuffer* owner) override
        {
            return new NullFaceBuffer(owner);
        }
    };
    struct Resources : kz::graphics::ResourceFactory {
        kz::graphics::PolygonMesh* createPolygonMesh(kz::graphics::MaterialManager* manager, uint32_t flags) override
        {
            // The flags collapse to a bool: 1 and 4 give the same kind of mesh, only 0 differs.
            return new kz::graphics::PolygonMesh(manager, flags != 0);
        }
        kz::graphics::Shader* createShader(kz::graphics::MaterialManager*, const kz::String& name) override
        {
            return new kz::graphics::Shader(name);
        }
    };
    kz::graphics::VertexBufferFactory* createVertexBufferFactory() override { return new Vertices(); }
    kz::graphics::FaceBufferDataFactory* createFaceBufferDataFactory() override { return new Faces(); }
    kz::graphics::ResourceFactory* createResourceFactory() override { return new Resources(); }
};

} // namespace fuzzgfx
