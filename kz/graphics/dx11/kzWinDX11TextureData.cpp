/*
 * Turns a texture description into a device resource, its views and a sampler index. The load is a
 * job, run on a worker or inside the constructor; it picks one of four loaders by the texture's
 * storage, and these share one creation helper and leave their results in the members. The loaded
 * flag is raised after that, and accessors that wait for it may then read the members from other
 * threads. Later pixel changes go through a lock and unlock pair or a region update, which send
 * system memory to the device or map the resource itself.
 */
#include "kz/graphics/dx11/kzWinDX11TextureData.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzDDSReader.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzRect.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureRegion.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzWorkManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kz::graphics {

namespace {

// The texture's sampling state is the sampler key's bytes in the same order.
SamplerStateDesc samplerKeyOf(const SamplingState& state)
{
    SamplerStateDesc key;
    // The filter fills the low 16 bits and must fit there, or it would run into the first state
    // byte. Filter 0x15 with bytes 1 and 2 gives 0x02010015.
    key.m_words[0] = uint32_t(state.m_filter) | uint32_t(state.m_bytes[0]) << 16 | uint32_t(state.m_bytes[1]) << 24;
    key.m_words[1] = uint32_t(state.m_bytes[2]) | uint32_t(state.m_bytes[3]) << 8 | uint32_t(state.m_bytes[4]) << 16 |
                     uint32_t(state.m_bytes[5]) << 24;
    return key;
}

// Serialises the uploads of image textures on the shared immediate context.
thread::Mutex& uploadMutex()
{
    // Made on first use; the language guarantees that a function's static is initialised once even
    // when several threads arrive together.
    static std::unique_ptr<thread::Mutex> mutex(thread::Mutex::create(thread::Mutex::TypeRecursive));
    return *mutex;
}

uint32_t sampleCountOf(uint32_t flags)
{
    // The highest count is tested first, so it wins when several sample flags are set.
    if (flags & WinDX11TextureData::kFlagSamples8)
        return 8;
    if (flags & WinDX11TextureData::kFlagSamples4)
        return 4;
    if (flags & WinDX11TextureData::kFlagSamples2)
        return 2;
    return 1;
}

bool isAlphaCode(uint32_t format)
{
    // Palette codes count as having alpha whatever their colours hold. Wider formats with a fourth
    // channel, such as Rgba16F, are not in the list and answer false.
    switch (format) {
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::Bgra4):
    case code(PixelFormat::Palette8):
    case code(PixelFormat::Bgr5A1):
    case code(PixelFormat::Rgba8):
    case code(PixelFormat::Rgba4):
    case code(PixelFormat::Palette4):
    case code(PixelFormat::Rgb5A1):
    case code(PixelFormat::Palette2):
    case code(PixelFormat::Palette5A3):
        return true;
    default:
        return false;
    }
}

bool endsWithDds(const char* name)
{
    // The length test keeps the comparison from starting before the beginning of a short name.
    // Case matters: "a.dds" matches and "a.DDS" does not.
    const size_t length = std::strlen(name);
    return length >= 4 && std::strcmp(name + length - 4, ".dds") == 0;
}

// The 32-bit layout of one byte per channel the data reports whatever its format.
PixelInfo bytePerChannelLayout()
{
    PixelInfo info;
    info.m_bitsPerPixel = 32;
    // Channel 0 sits in the top byte, so its mask is 0xff000000, and channel 3 in the lowest, with
    // mask 0x000000ff.
    const uint32_t shifts[4] = {24, 16, 8, 0};
    for (int channel = 0; channel < 4; ++channel) {
        info.m_shift[channel] = shifts[channel];
        info.m_mask[channel] = 0xffu << shifts[channel];
    }
    return info;
}

} // namespace

WinDX11TextureData::WinDX11TextureData(Texture& texture, bool asynchronous)
    : Job("WinDX11TextureData::WinDX11TextureData"), m_texture(texture), m_pixelCode(texture.getFormat())
{
    // The texture gets its data before the load starts, so whoever reaches this object through the
    // texture can already wait on it. Submitting comes last because a worker may enter run() at
    // once.
    texture.setData(this);
    if (asynchronous)
        thread::WorkManager::submit(getService<thread::WorkManager>(), this);
    else
        execute();
}

WinDX11TextureData::~WinDX11TextureData()
{
    // The load writes to members and to the texture, so nothing may be torn down before it is
    // over.
    waitLoaded();
    // Loaded is told from inside the load: the worker may still be in the job's turn.
    waitEnded();
    m_keptSource.reset();
}

// Integer access is asked before sRGB, so Bgra8 with both gives R8G8B8A8_UINT. Formats without an
// integer or sRGB form ignore that request, as B5G6R5 does. A code without a case gives Unknown,
// which loadImage takes as the sign that an image must be converted first.
gfx::Format WinDX11TextureData::toDxgiFormat(uint32_t format, bool integerAccess, bool srgb)
{
    using F = gfx::Format;
    switch (format) {
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::Rgba8):
    case code(PixelFormat::Unsupported18):
        return integerAccess ? F::R8G8B8A8_UINT : (srgb ? F::R8G8B8A8_UNORM_SRGB : F::R8G8B8A8_UNORM);
    case code(PixelFormat::B5G6R5):
        return F::B5G6R5_UNORM;
    case code(PixelFormat::Bgr5A1):
        return F::B5G5R5A1_UNORM;
    case code(PixelFormat::Block1):
        return integerAccess ? F::BC1_UNORM : (srgb ? F::BC1_UNORM_SRGB : F::BC1_UNORM);
    case code(PixelFormat::Block2):
        return srgb ? F::BC2_UNORM_SRGB : F::BC2_UNORM;
    case code(PixelFormat::Block3):
        return srgb ? F::BC3_UNORM_SRGB : F::BC3_UNORM;
    case code(PixelFormat::Rgb10A2):
        return integerAccess ? F::R10G10B10A2_UINT : F::R10G10B10A2_UNORM;
    case code(PixelFormat::Rgba32F):
        return F::R32G32B32A32_FLOAT;
    case code(PixelFormat::Rgba16F):
        return F::R16G16B16A16_FLOAT;
    case code(PixelFormat::Rg32F):
        return F::R32G32_FLOAT;
    case code(PixelFormat::Rg16F):
        return F::R16G16_FLOAT;
    case code(PixelFormat::R32F):
        return F::R32_FLOAT;
    case code(PixelFormat::R16F):
        return F::R16_FLOAT;
    case code(PixelFormat::Alpha8):
        if (!srgb)
            return F::A8_UNORM;
        return integerAccess ? F::BC1_UNORM_SRGB : F::R8G8B8A8_UNORM_SRGB;
    case code(PixelFormat::R16):
        return F::R16_UNORM;
    case code(PixelFormat::Rg16S):
        return integerAccess ? F::R16G16_UINT : F::R16G16_SNORM;
    case code(PixelFormat::Rgba16S):
        return integerAccess ? F::R16G16B16A16_SINT : F::R16G16B16A16_SNORM;
    case code(PixelFormat::Depth24S8):
        return F::D24_UNORM_S8_UINT;
    case code(PixelFormat::R11G11B10F):
        return F::R11G11B10_FLOAT;
    case code(PixelFormat::Block4):
        return F::BC4_UNORM;
    case code(PixelFormat::Block5):
        return F::BC5_UNORM;
    case code(PixelFormat::R8):
        return srgb ? F::R8G8B8A8_UNORM_SRGB : F::R8_UNORM;
    case code(PixelFormat::Rg8):
        return srgb ? F::R8G8B8A8_UNORM_SRGB : F::R8G8_UNORM;
    // This is the format loadTarget gives the shader view of a depth texture: the 24 depth bits
    // are readable and the stencil bits are left out.
    case code(PixelFormat::DepthRead):
        return F::R24_UNORM_X8_TYPELESS;
    case code(PixelFormat::Rg32U):
        return F::R32G32_UINT;
    case code(PixelFormat::Rgba32U):
        return F::R32G32B32A32_UINT;
    default: return F::Unknown;
    }
}

uint32_t WinDX11TextureData::codeOfDxgiFormat(gfx::Format format)
{
    // Blue-first texels are laid out as code 2 keeps its pixels in memory.
    if (format == gfx::Format::B8G8R8A8_UNORM)
        return 2;
    // Inverts toDxgiFormat by trying the codes in rising order, so the lowest code wins where
    // several share a device format, as Bgra8 and Rgba8 do. Formats reached only through integer
    // access, such as R8G8B8A8_UINT, are not found and give 0.
    for (uint32_t code = 1; code <= 40; ++code)
        if (toDxgiFormat(code, false, false) == format || toDxgiFormat(code, false, true) == format)
            return code;
    return 0;
}

uint32_t WinDX11TextureData::mipChainLength(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    // Halves the longer side until it is 1, counting the full-size level as well: 256 by 64 takes
    // eight halvings and gives 9 levels. A size of 0 or 1 gives 1.
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1)
        ++levels;
    return levels;
}

bool WinDX11TextureData::isBlockCode(uint32_t code)
{
    return blockHeight(code) == 4;
}

gfx::Result WinDX11TextureData::createTexture(int32_t dimension, uint32_t width, uint32_t height, uint32_t depth,
                                              uint32_t mips, gfx::Format format, gfx::Usage usage, uint32_t cpuAccess,
                                              uint32_t bindFlags, const gfx::SubresourceData* initial,
                                              uint32_t miscFlags, uint32_t arraySize, uint32_t samples,
                                              gfx::Ref<gfx::Texture>& out)
{
    // Emptied before anything can fail, so a caller may ignore the result code and test the
    // reference instead, as the loaders here do.
    out.reset();
    gfx::Device* device = WinDX11Renderer::currentDevice();
    if (device == nullptr)
        return gfx::Result::InvalidCall;
    gfx::TextureDesc desc;
    switch (dimension) {
    case TextureTypeLine:
    case TextureType1D:
        desc.kind = gfx::ResourceKind::Texture1D;
        // Sides the dimension does not have are forced to 1, whatever the texture says, so callers
        // can pass all three sizes for each type.
        height = 1;
        depth = 1;
        break;
    case TextureType2D:
        desc.kind = gfx::ResourceKind::Texture2D;
        depth = 1;
        break;
    case TextureTypeVolume:
        desc.kind = gfx::ResourceKind::Texture3D;
        break;
    default:
        return gfx::Result::InvalidArg;
    }
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.mipLevels = mips;
    desc.arraySize = arraySize;
    desc.format = format;
    desc.sampleCount = samples;
    desc.usage = usage;
    desc.bindFlags = bindFlags;
    desc.cpuAccess = cpuAccess;
    desc.miscFlags = miscFlags;
    return device->createTexture(desc, initial, out);
}

gfx::Device* WinDX11TextureData::device() const
{
    return WinDX11Renderer::currentDevice();
}

gfx::Context* WinDX11TextureData::context() const
{
    WinDX11Renderer* renderer = WinDX11Renderer::current();
    // Null while there is no renderer; the lock, unlock and update methods then leave the device
    // alone.
    return renderer != nullptr ? renderer->getContext() : nullptr;
}

uint32_t WinDX11TextureData::levelPitch(uint32_t width) const
{
    // Counts with m_pixelCode, the code of the pixels in memory, which can differ from the
    // texture's own format when a linked texture supplies them. At 4 bytes a pixel, a width of 256
    // gives 1024.
    return uint32_t(bytesForPixels(m_pixelCode, 1)) * width;
}

int32_t WinDX11TextureData::run()
{
    m_pixelInfo = bytePerChannelLayout();
    m_cpuBuffer.clear();
    m_depthView.reset();
    m_pixelCode = m_texture.getFormat();
    // The two numbers count pixels, not bytes: a row and a whole level. The pointer stays null
    // until a loader or lockLevel has pixels to offer.
    m_level0 = {nullptr, uint32_t(m_texture.getWidth()), uint32_t(m_texture.getWidth() * m_texture.getHeight())};
    switch (m_texture.getStorage()) {
    case TextureStorageFile: loadImage(); break;
    case TextureStorageCpu: loadCpuTexture(); break;
    case TextureStorageGpu: loadGpuTexture(); break;
    case TextureStorageTarget: loadTarget(); break;
    default: break;
    }
    // An index that applySamplingState has already set is kept; only -1, meaning none yet, is
    // looked up.
    if (m_samplerIndex == -1) {
        if (auto* cache = getService<RenderStateCache>())
            m_samplerIndex = cache->getSamplerState(samplerKeyOf(m_texture.getSamplingState()));
    }
    // Must follow every write above, since waiting threads read the members as soon as they see
    // the flag. It is raised even when a loader made nothing, so waiters still come back and have
    // to expect null views.
    m_loaded.store(true, std::memory_order_seq_cst);
    notifyReady();
    return 0;
}

void WinDX11TextureData::applySamplingState()
{
    // Looks the state up again even when an index is already held, so a changed sampling state
    // takes effect; without a cache the old index stays.
    if (auto* cache = getService<RenderStateCache>())
        m_samplerIndex = cache->getSamplerState(samplerKeyOf(m_texture.getSamplingState()));
}

void WinDX11TextureData::createShaderView(gfx::ViewKind kind, gfx::Format format)
{
    gfx::Device* dev = device();
    // Loaders call this without checking their creation first; a missing resource simply leaves
    // the view null.
    if (dev == nullptr || !m_resource)
        return;
    gfx::ShaderViewDesc view;
    view.format = format;
    view.kind = kind;
    dev->createShaderView(m_resource.get(), &view, m_shaderView);
}

void WinDX11TextureData::loadImage()
{
    // Sources are tried in order: the linked texture, the image loaders, then the DDS reader. The
    // linked texture is shared by a new reference, while a loader's result is adopted, so its
    // reference is released when this method ends.
    kz::Ref<Texture> source(m_texture.getLinkedTexture());
    if (source == nullptr) {
        auto* loaders = getService<ImageLoaderManager>();
        if (loaders != nullptr)
            source = kz::Ref<Texture>::adopt(
                loaders->loadImage(m_texture.getName().getData() != nullptr ? m_texture.getName().getData() : ""));
    }
    if (source == nullptr) {
        // Only names ending in ".dds" as written; a file that is not what its header says makes
        // nothing.
        const char* name = m_texture.getName().getData();
        DDSReader::Image image;
        if (name != nullptr && endsWithDds(name) && DDSReader::load(name, device(), image)) {
            m_resource = image.resource;
            m_shaderView = image.view;
            m_format = image.format;
            // The size and level count are known only from the file, so the texture is corrected
            // here, before waiters are let through.
            m_texture.setSize(int32_t(image.width), int32_t(image.height));
            m_texture.setLevelCount(int32_t(image.mipCount));
            // The code of the file's texels, so that sizes and read-backs know them.
            m_texture.setFormat(codeOfDxgiFormat(image.format));
            m_pixelCode = m_texture.getFormat();
        }
        return;
    }
    // A texture must not be its own source: its data is this object, and asking that for a level
    // would wait for the very load now running.
    if (source != &m_texture) {
        // A format the device cannot hold is converted to code 2, and the converted image replaces
        // the source. A conversion can give null, hence the second test.
        if (toDxgiFormat(source->getFormat(), false, false) == gfx::Format::Unknown)
            source = kz::Ref<Texture>::adopt(TextureConverter().convert(*source, 2, false));
        if (source != nullptr)
            createFromImage(*source);
    }
}

void WinDX11TextureData::createFromImage(Texture& source)
{
    TextureData* pixels = source.getData();
    // Region 0 gives the face size of a cube and the region count is a divisor below, so at least
    // one region is needed.
    if (pixels == nullptr || source.getRegionCount() < 1)
        return;
    const uint32_t code = source.getFormat();
    m_pixelCode = code;
    const uint32_t flags = m_texture.getFlags();
    // The pixel code comes from the source, but the integer and sRGB wishes come from this
    // texture's flags.
    m_format = toDxgiFormat(code, (flags & kFlagIntegerAccess) != 0, (flags & kFlagSrgb) != 0);
    // A linked source with the same number of regions is taken as already described by this
    // texture. A loaded or converted image is not, so its type, extent and regions are copied
    // over.
    if (&source != m_texture.getLinkedTexture() || source.getRegionCount() != m_texture.getRegionCount()) {
        m_texture.setType(source.getType());
        m_texture.setExtent(source.getWidth(), source.getHeight(), source.getDepth());
        if (m_texture.setRegionCount(source.getRegionCount()))
            for (uint32_t i = 0; i < source.getRegionCount(); ++i)
                m_texture.getRegions()[int32_t(i)] = source.getRegions()[int32_t(i)];
    }
    m_texture.setLevelCount(source.getLevelCount());

    const uint32_t width = uint32_t(source.getWidth());
    const uint32_t height = uint32_t(source.getHeight());
    // For block codes this is the size of one row of blocks, and b is the number of pixel rows
    // such a row covers.
    const uint32_t pitch0 = uint32_t(bytesForPixels(code, width));
    const uint32_t b = blockHeight(code);
    // Zero sizes leave before the division by width below.
    if (width == 0 || height == 0 || pitch0 == 0)
        return;
    const uint32_t bytesPerPixel = pitch0 / width;
    // Only the leading levels that have pixels are given to the device.
    uint32_t mips = std::max(1, source.getLevelCount());
    // Stops at the first level without pixels, because an immutable texture needs data for each of
    // its levels. With levels 0, 1 and 3 present, only 0 and 1 are used.
    for (uint32_t m = 0; m < mips; ++m) {
        const TextureLevel* level = pixels->getLevel(int32_t(m));
        if (level == nullptr || level->m_pixels == nullptr) {
            mips = m;
            break;
        }
    }
    m_level0 = {pixels->getLevel(0) ? pixels->getLevel(0)->m_pixels : nullptr, width, width * height};
    if (mips == 0) {
        std::printf("Failed to create texture %s\r\n", m_texture.getName().getData());
        return;
    }

    const bool cube = (m_texture.getFlags() & kFlagCube) != 0;
    std::vector<gfx::SubresourceData> initial;
    uint32_t faceWidth = width;
    uint32_t faceHeight = height;
    uint32_t arraySize = 1;
    uint32_t misc = 0;
    bool fits = true;
    // The six faces are cut out of one image, each from the region of its number, and all take the
    // size of the first region.
    if (cube) {
        const TextureRegion& first = source.getRegions()[0];
        faceWidth = first.m_width;
        faceHeight = first.m_height;
        arraySize = 6;
        misc = gfx::Misc::TextureCube;
        // Entries go face by face with all levels of a face together, the order the device numbers
        // them in: with 3 levels, face 2 level 1 is entry 7.
        for (uint32_t face = 0; face < 6; ++face) {
            // With fewer than six regions the faces start over: four regions give faces 4 and 5
            // the regions 0 and 1, and a single region serves all six.
            const TextureRegion& region = source.getRegions()[int32_t(face % source.getRegionCount())];
            // A face must lie inside the image it is cut from.
            if (region.m_x + faceWidth > width || region.m_y + faceHeight > height)
                fits = false;
            for (uint32_t m = 0; m < mips; ++m) {
                const uint32_t d = 1u << m;
                const uint32_t pitch = pitch0 / d;
                // The column part is multiplied by b so that the final division by b shrinks only
                // the row part, to rows of blocks. Example with b 1, 4 bytes a pixel and an image
                // 1024 wide: the region at 256, 256 on level 1 has d 2 and pitch 2048, so the
                // offset is 512 + 128 * 2048 = 262656.
                const size_t offset = (size_t(region.m_x) * bytesPerPixel * b / d + size_t(region.m_y / d) * pitch) / b;
                initial.push_back({pixels->getLevel(int32_t(m))->m_pixels + offset, pitch, height * pitch});
            }
        }
    } else {
        for (uint32_t m = 0; m < mips; ++m) {
            const uint32_t pitch = pitch0 >> m;
            initial.push_back({pixels->getLevel(int32_t(m))->m_pixels, pitch, pitch * (height >> m)});
        }
    }
    if (fits) {
        // There is at least one level here, so the list has a first entry.
        initial[0].depthPitch = 0;
        createTexture(m_texture.getType(), faceWidth, faceHeight, uint32_t(source.getDepth()), mips, m_format,
                      gfx::Usage::Immutable, 0, gfx::Bind::ShaderResource, initial.data(), misc, arraySize, 1,
                      m_resource);
    }
    // Reached both when a face lies outside the image and when the device refuses the texture.
    if (!m_resource) {
        std::printf("Failed to create texture %s\r\n", m_texture.getName().getData());
        return;
    }
    const gfx::ViewKind kind = cube ? gfx::ViewKind::TextureCube
                                    : (m_texture.getType() == TextureType2D ? gfx::ViewKind::Texture2D
                                                                            : gfx::ViewKind::Texture3D);
    createShaderView(kind, m_format);
}

void WinDX11TextureData::loadCpuTexture()
{
    const uint32_t flags = m_texture.getFlags();
    m_format = toDxgiFormat(m_texture.getFormat(), (flags & kFlagIntegerAccess) != 0, (flags & kFlagSrgb) != 0);
    const uint32_t width = uint32_t(m_texture.getWidth());
    const uint32_t height = uint32_t(m_texture.getHeight());
    Texture* linked = m_texture.getLinkedTexture();
    uint32_t bind = gfx::Bind::ShaderResource;
    // A linked texture with data gives a texture filled from its levels at once. Without one an
    // empty texture is made, which the CPU fills or reads through lockLevel.
    if (linked != nullptr && linked->getData() != nullptr) {
        m_pixelCode = linked->getFormat();
        const uint32_t mips = uint32_t(std::max(1, linked->getLevelCount()));
        std::vector<gfx::SubresourceData> initial;
        for (uint32_t m = 0; m < mips; ++m) {
            const TextureLevel* level = linked->getData()->getLevel(int32_t(m));
            // Copies the level record, not its pixels, so updateRegion can later send changes from
            // the linked texture's memory, which has to stay alive until then. A missing level
            // gets an empty record, keeping index and level number equal.
            m_levels.push_back(level != nullptr ? *level : TextureLevel());
            const uint32_t pitch = levelPitch(width) >> m;
            initial.push_back({m_levels.back().m_pixels, pitch, pitch * (height >> m)});
        }
        // One level without pixels means no texture at all; the chain is not shortened as it is
        // for images.
        const bool complete = std::all_of(initial.begin(), initial.end(),
                                          [](const gfx::SubresourceData& d) { return d.data != nullptr; });
        if (complete)
            createTexture(m_texture.getType(), width, height, uint32_t(m_texture.getDepth()), mips, m_format,
                          gfx::Usage::Default, 0, bind, initial.data(), 0, 1, 1, m_resource);
    } else {
        const uint32_t mips = (flags & kFlagFullMipChain) ? 0 : 1;
        gfx::Usage usage = gfx::Usage::Dynamic;
        uint32_t access = gfx::CpuAccess::Write;
        // A staging texture is for reading back on the CPU. It cannot be bound to a shader, so its
        // bind flags are cleared, and that also ends the method before a view is made.
        if (flags & kFlagStaging) {
            usage = gfx::Usage::Staging;
            access = gfx::CpuAccess::Read;
            bind = 0;
        }
        createTexture(m_texture.getType(), width, height, uint32_t(m_texture.getDepth()), mips, m_format, usage,
                      access, bind, nullptr, 0, 1, 1, m_resource);
    }
    if (bind == 0)
        return;
    const int32_t type = m_texture.getType();
    createShaderView(type == TextureType2D     ? gfx::ViewKind::Texture2D
                     : type == TextureTypeVolume ? gfx::ViewKind::Texture3D
                                                 : gfx::ViewKind::Texture1D,
                     m_format);
}

void WinDX11TextureData::loadGpuTexture()
{
    const uint32_t flags = m_texture.getFlags();
    m_format = toDxgiFormat(m_texture.getFormat(), (flags & kFlagIntegerAccess) != 0, (flags & kFlagSrgb) != 0);
    const uint32_t width = uint32_t(m_texture.getWidth());
    const uint32_t mips = (flags & kFlagFullMipChain) ? mipChainLength(width, 1) : 1;
    // Made without initial contents or CPU access, so its pixels have to come from work on the
    // device.
    createTexture(m_texture.getType(), width, uint32_t(m_texture.getHeight()), uint32_t(m_texture.getDepth()), mips,
                  m_format, gfx::Usage::Default, 0, gfx::Bind::ShaderResource, nullptr, 0, 1, 1, m_resource);
    createShaderView(m_texture.getType() == TextureType2D ? gfx::ViewKind::Texture2D : gfx::ViewKind::Texture3D,
                     m_format);
}

void WinDX11TextureData::loadTarget()
{
    const uint32_t flags = m_texture.getFlags();
    m_format = toDxgiFormat(m_texture.getFormat(), (flags & kFlagIntegerAccess) != 0, (flags & kFlagSrgb) != 0);
    const uint32_t width = uint32_t(m_texture.getWidth());
    uint32_t mips = (flags & kFlagFullMipChain) ? mipChainLength(width, 1) : uint32_t(std::max(0, m_texture.getLevelCount()));
    // The level count may be 0 or less, but one level is the minimum, also for the list of target
    // views below.
    mips = std::max(1u, mips);
    const uint32_t samples = sampleCountOf(flags);
    const bool volume = m_texture.getType() == TextureTypeVolume;
    // A multisampled surface needs its own view kind, and target, depth and shader views have to
    // agree on it.
    const gfx::ViewKind planeKind = samples > 1 ? gfx::ViewKind::Texture2DMS : gfx::ViewKind::Texture2D;
    const gfx::ViewKind viewKind = volume ? gfx::ViewKind::Texture3D : planeKind;
    gfx::Device* dev = device();
    if (m_texture.getFormat() == code(PixelFormat::Depth24S8)) {
        // The resource is typeless because two views read the same bits differently: the depth
        // view as depth and stencil, the shader view as plain 24-bit depth. No target views are
        // made on this path, so getCurrentTargetView gives null.
        createTexture(m_texture.getType(), width, uint32_t(m_texture.getHeight()), uint32_t(m_texture.getDepth()), mips,
                      gfx::Format::R24G8_TYPELESS, gfx::Usage::Default, 0,
                      gfx::Bind::DepthStencil | gfx::Bind::ShaderResource, nullptr, 0, 1, samples, m_resource);
        if (!m_resource || dev == nullptr)
            return;
        gfx::DepthViewDesc depth;
        depth.format = gfx::Format::D24_UNORM_S8_UINT;
        depth.kind = planeKind;
        dev->createDepthView(m_resource.get(), &depth, m_depthView);
        createShaderView(viewKind, gfx::Format::R24_UNORM_X8_TYPELESS);
        return;
    }
    createTexture(m_texture.getType(), width, uint32_t(m_texture.getHeight()), uint32_t(m_texture.getDepth()), mips,
                  m_format, gfx::Usage::Default, 0, gfx::Bind::RenderTarget | gfx::Bind::ShaderResource, nullptr, 0,
                  1, samples, m_resource);
    if (!m_resource || dev == nullptr)
        return;
    m_targetViews.resize(mips);
    // A view covers a single level, so each can be rendered to by itself; the index in the list is
    // the level number.
    for (uint32_t i = 0; i < mips; ++i) {
        gfx::TargetViewDesc target;
        target.format = m_format;
        target.kind = viewKind;
        target.mipSlice = i;
        dev->createTargetView(m_resource.get(), &target, m_targetViews[i]);
    }
    createShaderView(viewKind, m_format);
}

uint64_t WinDX11TextureData::getMemorySize() const
{
    // Block formats store one row of blocks for several pixel rows, so the height is divided by
    // the block height.
    const uint64_t rows = uint64_t(m_texture.getHeight()) / blockHeight(m_texture.getFormat());
    const uint64_t bytes = bytesForPixels(m_texture.getFormat(), uint64_t(m_texture.getWidth())) * rows;
    // Adds a third for the smaller levels, since 1 + 1/4 + 1/16 and so on approaches 4/3. It is an
    // estimate, added even for a single level: 256 by 256 at 4 bytes gives 262144, reported as
    // 349437.
    return uint64_t(double(bytes) * 1.333);
}

TextureLevel* WinDX11TextureData::getLevel0()
{
    waitLoaded();
    return &m_level0;
}

TextureLevel* WinDX11TextureData::getLevel(int32_t level)
{
    waitLoaded();
    // The list is filled only from a linked texture in CPU storage. Otherwise level 0 is the
    // single record there is, and other levels give null.
    if (level >= 0 && size_t(level) < m_levels.size())
        return &m_levels[size_t(level)];
    return level == 0 ? &m_level0 : nullptr;
}

void WinDX11TextureData::setPalette(TexturePalette* palette)
{
    // Device data has no colour table; the palette given over is freed.
    delete palette;
}

bool WinDX11TextureData::hasAlpha() const
{
    return isAlphaCode(m_texture.getFormat());
}

gfx::ShaderView* WinDX11TextureData::getShaderView() const
{
    // Waiting may block the caller until the worker is done; the result is still null when the
    // load produced no view.
    waitLoaded();
    return m_shaderView.get();
}

gfx::TargetView* WinDX11TextureData::getCurrentTargetView() const
{
    // Does not wait, so the load must have ended before. An index outside the list gives null.
    if (m_currentTarget < 0 || size_t(m_currentTarget) >= m_targetViews.size())
        return nullptr;
    return m_targetViews[size_t(m_currentTarget)].get();
}

uint8_t* WinDX11TextureData::lockLevel(int32_t level, uint32_t* pitch, uint32_t flags)
{
    waitLoaded();
    uint32_t rowPitch = 0;
    uint8_t* pixels = nullptr;
    // CPU textures map the device resource itself, and the row pitch is the one the device
    // reports, which may be larger than the width needs. Image textures get a system buffer that
    // unlockLevel uploads. In other cases, or on failure, the result is null with a pitch of 0.
    if (m_texture.getStorage() == TextureStorageCpu) {
        gfx::Context* ctx = context();
        gfx::MappedSubresource mapped;
        if (m_resource && ctx != nullptr && level >= 0 &&
            ctx->map(m_resource.get(), uint32_t(level),
                     (flags & kLockRead) ? gfx::MapKind::Read : gfx::MapKind::WriteDiscard, mapped) == gfx::Result::Ok) {
            rowPitch = mapped.rowPitch;
            pixels = static_cast<uint8_t*>(mapped.data);
        }
    } else if (m_texture.getStorage() == TextureStorageFile && level >= 0 && level < 32) {
        const uint32_t width = uint32_t(m_texture.getWidth());
        const uint32_t height = uint32_t(m_texture.getHeight());
        // The buffer is sized for level 0 and shared by all levels, and a second lock before the
        // unlock gets the same memory. It starts as zeros, not as the texture's present pixels,
        // and the unlock sends the whole level, so the caller must fill all of it.
        if (m_cpuBuffer.empty()) {
            // Room for the rows the pitch promises also in formats wider than 4 bytes a pixel.
            const size_t bytes = std::max<size_t>(size_t(width) * height * 4, size_t(levelPitch(width)) * height);
            m_cpuBuffer.assign(bytes, 0);
            m_level0 = {m_cpuBuffer.data(), width, width * height};
        }
        rowPitch = levelPitch(width) >> level;
        pixels = m_cpuBuffer.data();
    }
    if (pitch != nullptr)
        *pitch = rowPitch;
    return pixels;
}

void WinDX11TextureData::unlockLevel(int32_t level)
{
    gfx::Context* ctx = context();
    if (level < 0)
        return;
    if (m_texture.getStorage() == TextureStorageCpu) {
        if (m_resource && ctx != nullptr)
            ctx->unmap(m_resource.get(), uint32_t(level));
        return;
    }
    // An empty buffer means no lock came before, so there is nothing to send.
    if (m_texture.getStorage() != TextureStorageFile || m_cpuBuffer.empty())
        return;
    // A level the resource does not have is not uploaded, but the buffer is released all the same.
    if (m_resource && ctx != nullptr && uint32_t(level) < m_resource->desc().mipLevels) {
        thread::LockGuard guard(&uploadMutex());
        const uint32_t pitch = levelPitch(uint32_t(m_texture.getWidth())) >> level;
        ctx->update(m_resource.get(), uint32_t(level), nullptr, m_cpuBuffer.data(), pitch,
                    uint32_t(m_texture.getHeight()) * pitch);
    }
    m_cpuBuffer.clear();
    m_cpuBuffer.shrink_to_fit();
    // This record pointed into the buffer just released, so it is emptied with it.
    m_level0 = {};
}

void WinDX11TextureData::updateRegion(const Rect* rect)
{
    waitLoaded();
    gfx::Context* ctx = context();
    if (!m_resource || ctx == nullptr)
        return;
    const uint32_t pixelBytes = uint32_t(bytesForPixels(m_pixelCode, 1));
    const uint32_t b = blockHeight(m_pixelCode);
    uint32_t pitch = levelPitch(uint32_t(m_texture.getWidth()));
    // No rectangle, or one with neither width nor height, means whole levels.
    const bool useBox = rect != nullptr && (rect->m_right != rect->m_left || rect->m_bottom != rect->m_top);
    gfx::Box box;
    if (useBox)
        box = {uint32_t(rect->m_left), uint32_t(rect->m_top), 0, uint32_t(rect->m_right), uint32_t(rect->m_bottom), 1};
    const size_t levels = m_levels.empty() ? 1 : m_levels.size();
    // Memory and device may hold different numbers of levels; only those present in both are sent.
    const uint32_t mips = std::min<uint32_t>(uint32_t(levels), m_resource->desc().mipLevels);
    for (uint32_t i = 0; i < mips; ++i) {
        const TextureLevel& level = m_levels.empty() ? m_level0 : m_levels[i];
        if (level.m_pixels != nullptr) {
            const uint8_t* source = level.m_pixels;
            // The device expects the pointer at the box's first pixel. With 4 bytes a pixel, width
            // 256 and a box from 64, 32, level 0 starts at 256 + 1024 * 32 = 33024 and level 1,
            // from 32, 16 with pitch 512, at 8320.
            if (useBox)
                source += size_t(box.left) * pixelBytes + size_t(pitch) * (box.top / b);
            ctx->update(m_resource.get(), i, useBox ? &box : nullptr, source, pitch, 0);
        }
        // Box and pitch are halved even when a level was skipped for lack of pixels, so that they
        // still fit the next one.
        box = {box.left / 2, box.top / 2, 0, box.right / 2, box.bottom / 2, 1};
        pitch /= 2;
    }
}

} // namespace kz::graphics
