/*
 * Saves pictures of presented frames through an observer on the swap chain. Each present reaches
 * onPresent, which counts the frame and passes the buffer to write when its number is due and the
 * dumper is not held. write has copyShown read the buffer back into a CPU texture, encodes that in
 * memory and puts the bytes in a file. The observer holds a bare pointer to the dumper, so
 * registering in the constructor and removing in the destructor must stay paired.
 */
#include "kz/graphics/dx11/kzFrameDumper.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "platform/gfx/gfx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kz::graphics {

namespace {

// Red, green, blue, alpha bytes: the back buffer's own order.
constexpr uint32_t kFormatRGBA = code(kz::graphics::PixelFormat::Rgba8);

} // namespace

FrameDumper::FrameDumper(WinDX11Renderer& renderer, std::string folder, uint32_t every)
    : m_renderer(renderer), m_folder(std::move(folder)), m_every(every != 0 ? every : kDefaultEvery)
{
    // This overload reports failure in error instead of throwing, and error is not looked at: a
    // folder that could not be made shows up later as the warning in write.
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    // Without a swap chain nothing is registered and m_observer stays 0, which the destructor
    // reads as nothing to remove.
    if (gfx::SwapChain* swapChain = m_renderer.getSwapChain())
        m_observer = swapChain->addPresentObserver([this](gfx::Texture* buffer0) { onPresent(buffer0); });
}

FrameDumper::~FrameDumper()
{
    if (gfx::SwapChain* swapChain = m_renderer.getSwapChain(); swapChain != nullptr && m_observer != 0)
        swapChain->removePresentObserver(m_observer);
}

uint32_t FrameDumper::parseEvery(const char* text)
{
    if (text == nullptr || *text == 0)
        return kDefaultEvery;
    // 64 bits leave room for the step before the range check: value is at most 4294967295 before
    // each digit, and ten times that plus 9 still fits. So "4294967296" is caught and gives the
    // default, as do "0", "-5" and "+5".
    uint64_t value = 0;
    for (const char* c = text; *c != 0; ++c) {
        if (*c < '0' || *c > '9')
            return kDefaultEvery;
        value = value * 10 + uint64_t(*c - '0');
        if (value > 0xFFFFFFFFu)
            return kDefaultEvery;
    }
    return value != 0 ? uint32_t(value) : kDefaultEvery;
}

std::unique_ptr<FrameDumper> FrameDumper::fromEnvironment(WinDX11Renderer& renderer)
{
    const char* folder = std::getenv("ZORVAN_FRAME_DUMP");
    if (folder == nullptr || *folder == 0 || renderer.getSwapChain() == nullptr)
        return nullptr;
    const uint32_t every = parseEvery(std::getenv("ZORVAN_FRAME_DUMP_EVERY"));
    KZ_LOG_INFO("Writing one shown frame in %u to %s\n", every, folder);
    return std::make_unique<FrameDumper>(renderer, folder, every);
}

void FrameDumper::onPresent(gfx::Texture* buffer0)
{
    // Counted before the tests, so held and skipped frames keep their numbers: with m_every at 60
    // the frames due are 0, 60 and 120, and a hold over frame 60 loses that picture without moving
    // the next.
    const uint32_t frame = m_shown++;
    if (buffer0 == nullptr || frame % m_every != 0 || m_held.load(std::memory_order_relaxed))
        return;
    if (write(buffer0, frame))
        ++m_written;
}

Texture* FrameDumper::copyShown(WinDX11Renderer& renderer, gfx::Texture* buffer0)
{
    gfx::Device* device = renderer.getDevice();
    gfx::Context* context = renderer.getContext();
    if (device == nullptr || context == nullptr || buffer0 == nullptr)
        return nullptr;
    // The copy below moves 4 bytes a texel straight into an Rgba8 texture, so another format or a
    // multisampled buffer is refused, not converted.
    gfx::TextureDesc desc = buffer0->desc();
    if (desc.format != gfx::Format::R8G8B8A8_UNORM || desc.sampleCount != 1)
        return nullptr;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.usage = gfx::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccess = gfx::CpuAccess::Read;
    desc.miscFlags = 0;
    gfx::Ref<gfx::Texture> staging;
    if (device->createTexture(desc, nullptr, staging) != gfx::Result::Ok)
        return nullptr;
    context->copy(staging.get(), buffer0);
    gfx::MappedSubresource mapped;
    if (context->map(staging.get(), 0, gfx::MapKind::Read, mapped) != gfx::Result::Ok)
        return nullptr;

    Texture* image = new Texture(TextureStorageCpu, "", int32_t(desc.width), int32_t(desc.height), kFormatRGBA, nullptr,
                                 0, 1);
    new TextureDataSWRaw(*image);
    uint8_t* pixels = image->getData()->getLevel0()->m_pixels;
    // The image's rows are packed, while the mapped rows start rowPitch bytes apart, which can be
    // more than width * 4. Hence the copy row by row, which has to end before the unmap.
    const size_t rowBytes = size_t(desc.width) * 4;
    for (uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(pixels + y * rowBytes, static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch,
                    rowBytes);
    context->unmap(staging.get(), 0);
    // What is shown has no transparency (a window shows the colour alone, whatever alpha the back
    // buffer holds), so the copy is opaque too.
    for (size_t alpha = 3; alpha < rowBytes * desc.height; alpha += 4)
        pixels[alpha] = 0xFF;
    return image;
}

bool FrameDumper::write(gfx::Texture* buffer0, uint32_t frame)
{
    auto image = Ref<Texture>::adopt(copyShown(m_renderer, buffer0));
    if (!image)
        return false;
    MemoryStream png(BaseStream::FLAG_BINARY);
    const bool encoded = PNGImageLoader::save(png, *image);
    image.reset();
    if (!encoded)
        return false;
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%06u.png", frame);
    const std::filesystem::path path = std::filesystem::path(m_folder) / name;
    int size = 0;
    const unsigned char* bytes = png.getReadBuffer(size);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes), size);
    // Also true when the file never opened, since the stream then stays in its failed state;
    // onPresent does not count such a frame as written.
    if (!file) {
        KZ_LOG_WARNING("Frame %u not written to %s\n", frame, path.string().c_str());
        return false;
    }
    return true;
}

} // namespace kz::graphics
