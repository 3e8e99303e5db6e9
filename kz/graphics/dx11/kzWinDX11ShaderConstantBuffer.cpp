/*
 * Keeps one CPU-writable device buffer for each shader stage that has registers; a writer maps a
 * stage's buffer, fills it and unmaps it, all through the immediate context taken at construction.
 */
#include "kz/graphics/dx11/kzWinDX11ShaderConstantBuffer.h"

#include "kz/base/kzLogSink.h"

namespace kz::graphics {

WinDX11ShaderConstantBuffer::WinDX11ShaderConstantBuffer(gfx::Device& device, int32_t slot, uint32_t pixelRegisters,
                                                         uint32_t vertexRegisters)
    : ShaderConstantBuffer(slot, pixelRegisters, vertexRegisters), m_context(device.immediateContext()),
      m_pixel(makeBuffer(device, pixelRegisters)), m_vertex(makeBuffer(device, vertexRegisters))
{
}

gfx::Ref<gfx::Buffer> WinDX11ShaderConstantBuffer::makeBuffer(gfx::Device& device, uint32_t registers)
{
    gfx::Ref<gfx::Buffer> buffer;
    // A stage without registers keeps a null reference; map answers it with null and unmap ignores
    // it.
    if (registers == 0)
        return buffer;
    gfx::BufferDesc desc;
    // A constant register takes 16 bytes, so 12 registers make a buffer of 192.
    desc.byteWidth = registers * 16;
    desc.usage = gfx::Usage::Dynamic;
    desc.bindFlags = gfx::Bind::ConstantBuffer;
    desc.cpuAccess = gfx::CpuAccess::Write;
    const gfx::Result made = device.createBuffer(desc, nullptr, buffer);
    if (made != gfx::Result::Ok)
        KZ_LOG_ERROR("A constant buffer of %u registers could not be made: %s\n", registers, gfx::resultName(made));
    return buffer;
}

void* WinDX11ShaderConstantBuffer::map(gfx::Buffer* buffer)
{
    gfx::MappedSubresource mapped;
    // Discarding drops the old contents, so the caller writes every register the shader reads, not
    // only the changed ones.
    if (buffer == nullptr || m_context->map(buffer, 0, gfx::MapKind::WriteDiscard, mapped) != gfx::Result::Ok)
        return nullptr;
    return mapped.data;
}

void WinDX11ShaderConstantBuffer::unmap(gfx::Buffer* buffer)
{
    if (buffer != nullptr)
        m_context->unmap(buffer, 0);
}

} // namespace kz::graphics
