/*
 * Answers the back end's factory calls with newly allocated objects: this back end's own vertex
 * buffers, index data and shaders, and the common polygon mesh.
 */
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"

#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11Shader.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/kzPolygonMesh.h"

namespace kz::graphics {

VertexBuffer* WinDX11GraphicsBackEnd::VertexBuffers::createVertexBuffer()
{
    return new WinDX11VertexBuffer();
}

FaceBufferData* WinDX11GraphicsBackEnd::FaceBuffers::createFaceBufferData(IndexBuffer* owner)
{
    return new WinDX11FaceBufferData(owner);
}

PolygonMesh* WinDX11GraphicsBackEnd::Resources::createPolygonMesh(MaterialManager* manager, uint32_t flags)
{
    // The flags shrink to a yes or no, so 1 and 8 make the same mesh.
    return new PolygonMesh(manager, flags != 0);
}

Shader* WinDX11GraphicsBackEnd::Resources::createShader(MaterialManager* manager, const String& name)
{
    return new WinDX11Shader(name, manager);
}

} // namespace kz::graphics
