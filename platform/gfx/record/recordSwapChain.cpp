/*
 * Runs a swap chain without a window: presenting hands the back buffer to the present observers,
 * and resizing swaps in a new texture. Creation and resizing pass through the same description
 * check, which fills in sizes of 0 before testing the limits. The back buffer comes from the
 * device's createTexture, so making or resizing a chain also shows up in the texture count.
 */
#include "platform/gfx/record/recordDevice.h"

namespace gfx::record {

TextureDesc backBufferDesc(uint32_t width, uint32_t height, Format format)
{
    // The fields not set here keep the defaults of TextureDesc, so a change to those defaults
    // changes the back buffers as well.
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.bindFlags = Bind::RenderTarget | Bind::ShaderResource;
    return desc;
}

// Fills in desc in place, even when it then refuses it, so callers pass a copy. Accepts sides of 1
// to 16384, 1 to 16 buffers, one sample, and a renderable format that is neither depth-stencil nor
// integer.
Result checkSwapChainDesc(SwapChainDesc& desc, uint32_t windowWidth, uint32_t windowHeight)
{
    if (desc.width == 0)
        desc.width = windowWidth;
    if (desc.height == 0)
        desc.height = windowHeight;
    const FormatInfo* info = formatInfo(desc.format);
    if (desc.width == 0 || desc.height == 0 || desc.width > 16384 || desc.height > 16384 || desc.bufferCount < 1 ||
        desc.bufferCount > 16 || !info || !info->renderable || info->depthStencil || info->integer ||
        desc.sampleCount != 1) {
        log(LogLevel::Warning, "refused: swap chain of %ux%u %s, %u buffers, %u samples", desc.width, desc.height,
            formatName(desc.format), desc.bufferCount, desc.sampleCount);
        return Result::InvalidArg;
    }
    return Result::Ok;
}

RecordSwapChain::RecordSwapChain(RecordDevice& device, const SwapChainDesc& desc) : m_device(&device), m_desc(desc)
{
    device.createTexture(backBufferDesc(desc.width, desc.height, desc.format), nullptr, m_buffer);
}

// Intervals 0 and 1 are accepted and larger ones refused. A test-only call is counted but does not
// reach the observers.
Result RecordSwapChain::present(uint32_t interval, bool testOnly)
{
    m_device->count(&RecordStats::present, interval > 1);
    if (interval > 1)
        return Result::InvalidArg;
    if (!testOnly) {
        Ref<Texture> buffer0;
        // buffer() takes m_lock and releases it again, so the observers run unlocked and may call
        // this swap chain. The local reference keeps the texture alive meanwhile; it also makes
        // the count at least 2, so resizeBuffers called from an observer is refused.
        buffer(0, buffer0);
        notifyPresentObservers(buffer0.get());
    }
    return Result::Ok;
}

Result RecordSwapChain::buffer(uint32_t index, Ref<Texture>& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    out.reset();
    if (index != 0)
        return Result::InvalidArg;
    out = m_buffer;
    return Result::Ok;
}

SwapChainDesc RecordSwapChain::desc() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_desc;
}

Result RecordSwapChain::resizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Zero or Unknown keeps the current value: on an 800x600 chain, a call with count 0, width
    // 1280, height 0 and Unknown asks for 1280x600 with the same buffer count and format.
    SwapChainDesc next = m_desc;
    next.bufferCount = count ? count : m_desc.bufferCount;
    next.width = width ? width : m_desc.width;
    next.height = height ? height : m_desc.height;
    next.format = format == Format::Unknown ? m_desc.format : format;
    if (checkSwapChainDesc(next, m_desc.width, m_desc.height) != Result::Ok)
        return Result::InvalidArg;
    // The buffers may only be replaced when nobody else holds them.
    if (m_buffer && m_buffer->refCount() > 1) {
        log(LogLevel::Warning, "refused: resizing buffers that are still referenced");
        return Result::InvalidCall;
    }
    // The new texture is made before the old one is given up, so a failure here leaves the chain
    // as it was.
    Ref<Texture> replacement;
    const Result made = m_device->createTexture(backBufferDesc(next.width, next.height, next.format), nullptr, replacement);
    if (made != Result::Ok)
        return made;
    m_buffer = replacement;
    m_desc = next;
    return Result::Ok;
}

// Only checks the mode; neither the description nor the back buffer changes.
Result RecordSwapChain::resizeTarget(const Mode& mode)
{
    return mode.width && mode.height ? Result::Ok : Result::InvalidArg;
}

Result RecordSwapChain::setFullscreen(bool fullscreen)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fullscreen = fullscreen;
    return Result::Ok;
}

bool RecordSwapChain::fullscreen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_fullscreen;
}

Result createRecordSwapChain(Device& device, const SwapChainDesc& given, Ref<SwapChain>& swapChain)
{
    SwapChainDesc desc = given;
    // There is no window to take a size from, so a width or height of 0 stays 0 and is refused. A
    // refusal leaves swapChain untouched.
    const Result checked = checkSwapChainDesc(desc, 0, 0);
    if (checked != Result::Ok)
        return checked;
    swapChain = Ref<SwapChain>::adopt(new RecordSwapChain(static_cast<RecordDevice&>(device), desc));
    return Result::Ok;
}

} // namespace gfx::record
