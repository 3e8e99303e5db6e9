#include "kz/graphics/sw/kzPaletteConverter.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTexturePalette.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/graphics/sw/kzNeuQuant.h"
#include "kz/graphics/sw/kzPixelCursor.h"
#include "kz/graphics/sw/kzTextureBlocks.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace kz::graphics {

using namespace level_access;

namespace {

// Palette entries of this format have one alpha bit, so palette formats without alpha bits of
// their own keep entry 0 for transparent black.
constexpr int32_t kOneBitAlphaEntries = 15;
constexpr uint32_t kAlphaIndexFormat = code(kz::graphics::PixelFormat::Palette5A3);
// Below this alpha a pixel takes the transparent entry.
constexpr float kTransparentBelow = 127.0f;
// The share of a pixel's error that diffusion passes on.
constexpr float kDiffusedError = 1.5f;

uint32_t packColour(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    return red | green << 8 | blue << 16 | alpha << 24;
}

// A buffer pixel (bytes blue, green, red, alpha) as a packed colour.
uint32_t packBuffered(const uint8_t* q)
{
    return packColour(q[2], q[1], q[0], q[3]);
}

uint32_t toChannel(float value)
{
    return uint32_t(std::clamp(int32_t(value), 0, 255));
}

// Alpha as format 17 stores it: truncated, clamped, in steps of 32.
uint32_t alphaStep(float alpha)
{
    return toChannel(alpha) & ~31u;
}

// The image's colours in order of first appearance after transparent black, while they fit.
class ExactColours {
public:
    explicit ExactColours(uint32_t room) : m_room(room) { add(0); }

    // False once a colour finds the list full.
    bool add(uint32_t colour)
    {
        if (m_positions.count(colour) != 0)
            return true;
        if (m_colours.size() >= m_room)
            return false;
        m_positions.emplace(colour, uint32_t(m_colours.size()));
        m_colours.push_back(colour);
        return true;
    }
    uint32_t indexOf(uint32_t colour) const
    {
        const auto found = m_positions.find(colour);
        return found != m_positions.end() ? found->second : 0;
    }
    const std::vector<uint32_t>& colours() const { return m_colours; }

private:
    uint32_t m_room;
    std::vector<uint32_t> m_colours;
    std::unordered_map<uint32_t, uint32_t> m_positions;
};

// A level's share of the byte buffer.
struct BufferedLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t offset = 0;
};

// Maps the pixels of the levels to palette indices once the palette is chosen.
class LevelMapper {
public:
    LevelMapper(Texture& source, Texture& target, TexturePalette& palette, const NeuQuant& quantiser,
                const ExactColours* exact, bool dither, bool reserved)
        : m_source(source), m_target(target), m_palette(palette), m_quantiser(quantiser), m_exact(exact),
          m_dither(dither), m_reserved(reserved), m_format(target.getFormat())
    {
    }

    void map(int32_t level, const BufferedLevel& part, const uint8_t* buffer)
    {
        const uint64_t w = part.width;
        const uint64_t h = part.height;
        uint8_t* out = pixelsOfLevel(m_target, level);
        if (out == nullptr || w == 0 || h == 0)
            return;
        const uint64_t fit = pixelsThatFit(m_source, level);
        const PixelCursor reader(pixelsOfLevel(m_source, level), m_source.getFormat(), &m_source);
        const PixelCursor writer(out, m_format, &m_target);
        // One spare row takes what the last pixel passes on to the next.
        std::vector<float> diffused(size_t(w * (h + 1) * 4), 0.0f);
        for (uint64_t p = 0; p < w * h; ++p) {
            float* f = &diffused[size_t(4 * p)];
            const uint8_t* q = buffer + 4 * p;
            if (m_format == kAlphaIndexFormat) {
                uint32_t rgba[4];
                readSource(reader, fit, p, rgba);
                std::copy(rgba, rgba + 4, f);
            } else {
                f[0] = q[2];
                f[1] = q[1];
                f[2] = q[0];
                f[3] = q[3];
            }
        }
        for (uint64_t y = 0; y < h; ++y) {
            for (uint64_t x = 0; x < w; ++x) {
                const uint64_t p = y * w + x;
                float* f = &diffused[size_t(4 * p)];
                uint32_t index = 0;
                if (m_exact != nullptr) {
                    index = m_exact->indexOf(packBuffered(buffer + 4 * p));
                } else {
                    const uint32_t found = uint32_t(m_quantiser.search(int32_t(roundChannel(f[2])), int32_t(roundChannel(f[1])),
                                                                       int32_t(roundChannel(f[0])), int32_t(roundChannel(f[3]))));
                    index = !m_reserved ? found : f[3] < kTransparentBelow ? 0 : found + 1;
                    if (m_dither)
                        diffuse(reader, fit, diffused, index, x, y, w, h);
                }
                const uint32_t stored = m_format == kAlphaIndexFormat ? alphaStep(f[3]) + index : index;
                writer.at(int32_t(p)).writePacked(stored);
            }
        }
    }

private:
    static uint32_t roundChannel(float value) { return toChannel(value + 0.5f); }

    void readSource(const PixelCursor& reader, uint64_t fit, uint64_t p, uint32_t rgba[4]) const
    {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
        if (p < fit)
            reader.at(int32_t(p)).read8(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

    // Passes 1.5 x the error between the source pixel and its entry on to the neighbours not yet
    // mapped: 7/16 to the next pixel in memory, and, above the last two rows, 5/16 below, 1/16 below
    // right (but from the last two of a row) and 3/16 below left (but from the first).
    void diffuse(const PixelCursor& reader, uint64_t fit, std::vector<float>& diffused, uint32_t index, uint64_t x,
                 uint64_t y, uint64_t w, uint64_t h) const
    {
        const uint64_t p = y * w + x;
        uint32_t source[4];
        readSource(reader, fit, p, source);
        uint32_t entry[4] = {0, 0, 0, 0};
        m_palette.cursor().at(int32_t(index)).read8(entry[0], entry[1], entry[2], entry[3]);
        if (m_format == kAlphaIndexFormat)
            entry[3] = alphaStep(diffused[size_t(4 * p + 3)]);
        float error[4];
        for (int k = 0; k < 4; ++k)
            error[k] = (float(source[k]) - float(entry[k])) * kDiffusedError;
        const auto spread = [&](uint64_t to, float share) {
            for (int k = 0; k < 4; ++k)
                diffused[size_t(4 * to + uint64_t(k))] += error[k] * share;
        };
        spread(p + 1, 7.0f / 16.0f);
        if (y + 2 >= h)
            return;
        spread(p + w, 5.0f / 16.0f);
        if (x + 2 < w)
            spread(p + w + 1, 1.0f / 16.0f);
        if (x > 0)
            spread(p + w - 1, 3.0f / 16.0f);
    }

    Texture& m_source;
    Texture& m_target;
    TexturePalette& m_palette;
    const NeuQuant& m_quantiser;
    const ExactColours* m_exact;
    bool m_dither;
    bool m_reserved;
    uint32_t m_format;
};

// The source itself with a reference added, or a format-2 copy of block and JPEG levels, whose
// pixels have no single-pixel read.
Texture* readablePixels(Texture& source)
{
    const uint32_t format = source.getFormat();
    if (blocks::isBlockFormat(format) || format == TextureConverter::kJpegFormat)
        return TextureConverter().convert(source, 2, false);
    source.addRef(); // the caller's reference
    return &source;
}

} // namespace

int32_t PaletteConverter::indexBits(uint32_t format)
{
    switch (format) {
    case code(PixelFormat::Palette8):
        return 8;
    case code(PixelFormat::Palette4):
        return 4;
    case code(PixelFormat::Palette2):
        return 2;
    case kAlphaIndexFormat:
        return 5;
    default:
        return 0;
    }
}

int32_t PaletteConverter::learningCycles(float scale, int32_t entries)
{
    const float base = entries < 17 ? 16.0f : entries < 65 ? 32.0f : 128.0f;
    const float cycles = scale * base;
    // A scale of zero, below or not a number would leave learning with no cycle to count by.
    if (!(cycles >= 1.0f))
        return 1;
    return cycles >= float(1 << 30) ? 1 << 30 : int32_t(cycles);
}

bool PaletteConverter::holdsColours(int32_t paletteFormat)
{
    switch (paletteFormat) {
    case code(PixelFormat::Bgr8):
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::B5G6R5):
    case code(PixelFormat::Bgra4):
    case code(PixelFormat::Bgr5A1):
    case code(PixelFormat::Rgba8):
    case code(PixelFormat::Rgb8):
    case code(PixelFormat::R5G6B5):
    case code(PixelFormat::Rgba4):
    case code(PixelFormat::Rgb5A1):
        return true;
    default:
        return false;
    }
}

Texture* PaletteConverter::convert(Texture& source, uint32_t format) const
{
    const int32_t bits = indexBits(format);
    if (bits == 0) {
        KZ_LOG_ERROR("Pixel format %u is not a palette format\n", format);
        return nullptr;
    }
    if (!holdsColours(m_paletteFormat)) {
        KZ_LOG_ERROR("Palette entries of pixel format %d cannot hold colours\n", m_paletteFormat);
        return nullptr;
    }
    if (source.getData() == nullptr) {
        KZ_LOG_ERROR("Texture \"%s\" has no pixels to convert\n", source.getName().getData());
        return nullptr;
    }
    const Ref<Texture> pixels = Ref<Texture>::adopt(readablePixels(source));
    if (pixels == nullptr)
        return nullptr;
    const bool alphaIndex = format == kAlphaIndexFormat;
    const int32_t levels = levelsOf(*pixels);

    // Every level's pixels, bytes blue, green, red, alpha, one after another: one palette serves
    // them all, so it is chosen from them all.
    std::vector<BufferedLevel> parts(static_cast<size_t>(levels));
    std::vector<uint8_t> buffer;
    for (int32_t level = 0; level < levels; ++level) {
        BufferedLevel& part = parts[size_t(level)];
        part.width = sideOfLevel(pixels->getWidth(), level);
        part.height = sideOfLevel(pixels->getHeight(), level);
        part.offset = buffer.size();
        const uint64_t count = uint64_t(part.width) * part.height;
        buffer.resize(size_t(part.offset + 4 * count), 0);
        uint8_t* from = pixelsOfLevel(*pixels, level);
        if (from == nullptr)
            continue;
        const PixelCursor reader(from, pixels->getFormat(), pixels.get());
        const uint64_t fit = std::min(count, pixelsThatFit(*pixels, level));
        for (uint64_t p = 0; p < fit; ++p) {
            uint32_t red = 0, green = 0, blue = 0, alpha = 0;
            reader.at(int32_t(p)).read8(red, green, blue, alpha);
            if (m_paletteFormat == kOneBitAlphaEntries && alpha == 0)
                red = green = blue = 0;
            uint8_t* q = &buffer[size_t(part.offset + 4 * p)];
            q[0] = uint8_t(blue);
            q[1] = uint8_t(green);
            q[2] = uint8_t(red);
            q[3] = alphaIndex ? 255 : uint8_t(alpha);
        }
    }

    const int32_t entries = 1 << bits;
    ExactColours exact{uint32_t(entries)};
    bool exactMode = !m_dither;
    for (size_t q = 0; exactMode && q < buffer.size(); q += 4)
        exactMode = exact.add(packBuffered(&buffer[q]));

    auto* target = new Texture(TextureStorageCpu, "", TextureType2D, source.getWidth(), source.getHeight(), 1, format,
                               nullptr, 0, levels);
    auto& data = *new TextureDataSWRaw(*target);
    data.setPaletteConverted(true);
    auto* palette = new TexturePalette(entries, m_paletteFormat);
    data.setPalette(palette);

    const bool reserved = m_paletteFormat == kOneBitAlphaEntries && !alphaIndex;
    const int32_t first = reserved ? 1 : 0;
    if (reserved)
        palette->cursor().write8(0, 0, 0, 0);
    NeuQuant quantiser(entries - first, buffer.data(), buffer.size(), 1);
    quantiser.learn(learningCycles(m_learningScale, entries));
    quantiser.unbias();
    for (int32_t i = 0; i < quantiser.getNeuronCount(); ++i)
        palette->cursor().at(first + i).write8(uint32_t(quantiser.getChannel(i, 2)), uint32_t(quantiser.getChannel(i, 1)),
                                               uint32_t(quantiser.getChannel(i, 0)), uint32_t(quantiser.getChannel(i, 3)));
    if (exactMode) {
        const std::vector<uint32_t>& colours = exact.colours();
        for (size_t i = 0; i < colours.size(); ++i)
            palette->cursor().at(int32_t(i)).write8(colours[i] & 0xFF, (colours[i] >> 8) & 0xFF, (colours[i] >> 16) & 0xFF,
                                                    colours[i] >> 24);
    }
    quantiser.buildIndex();

    LevelMapper mapper(*pixels, *target, *palette, quantiser, exactMode ? &exact : nullptr, m_dither, reserved);
    for (int32_t level = 0; level < levels; ++level) {
        const BufferedLevel& part = parts[size_t(level)];
        // Levels of 4 and 2 bits a pixel whose pixels end inside a byte get that byte as well.
        const uint64_t storedBits = alphaIndex ? 8 : uint64_t(bits);
        const uint64_t needed = (uint64_t(part.width) * part.height * storedBits + 7) / 8;
        if (bytesOfLevel(*target, level) < needed)
            data.resizeLevel(level, needed);
        mapper.map(level, part, buffer.data() + part.offset);
    }
    return target;
}

} // namespace kz::graphics
