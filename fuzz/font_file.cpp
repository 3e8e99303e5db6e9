// Menu font files on arbitrary bytes: the file, opened through the file manager's memory drive under
// the font registry's name, is read by the menu kit's glyph provider as a menu text asks for
// glyphs: the face (bold and italic as byte 0, bits 0 and 1, ask), the glyphs of 'A', the space,
// the code of bytes 1-2 (little-endian) and a code past the provider's range, each twice, and the
// kerning of pairs of them. A glyph that renders has finite bounds and advance, a second look-up
// gives the same glyph, and the provider keeps no more glyphs than codes it was asked for. The rest
// of the input is the font file. Seeds (fuzz/seeds.py): the system's sans fonts and cuts of them.

#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/gameswf/kzGlyphFreetypeProvider.h"
#include "tests/kz/swf/display/FakeRenderHandler.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void quietFontFile(int, int, int, const char*, const char*, int, const char*, va_list) {}

void checkFontFile(bool condition)
{
    if (!condition)
        std::abort();
}

struct FontFileWorld {
    kz::file::FileManager* files;
    gameswf::test::fake_render_handler handler;
    FontFileWorld() : files(kz::file::createFileManager())
    {
        kz::setLogSink(quietFontFile);
        gameswf::set_render_handler(&handler);
    }
};

// One glyph look-up; true when a bitmap came back. What a found glyph reports must be finite.
bool lookUpGlyph(gameswf::glyph_freetype_provider& provider, uint32_t code, bool bold, bool italic)
{
    float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float advance = 0.0f;
    gameswf::bitmap_info* glyph = provider.get_glyph(code, "FuzzFont", bold, italic, bounds, &advance);
    checkFontFile(std::isfinite(advance));
    if (glyph == nullptr)
        return false;
    for (const float bound : bounds)
        checkFontFile(std::isfinite(bound));
    glyph->drop_ref();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FontFileWorld world;
    (void)world;
    if (size < 3)
        return 0;
    const bool bold = (data[0] & 1) != 0;
    const bool italic = (data[0] & 2) != 0;
    const uint32_t chosen = static_cast<uint32_t>(data[1] | (data[2] << 8));
    // The file in a buffer of its own; one byte more so that an empty file is no null block.
    std::vector<uint8_t> file(data + 3, data + size);
    file.push_back(0);
    const kz::String path = kz::file::registerMemoryBlock(file.data(), static_cast<int>(size - 3));
    checkFontFile(!path.isEmpty());
    kz::clearFontMappings();
    kz::registerFontMapping("Fuzz*", path.getData());
    {
        // A provider of its own for every input: faces are kept by file name.
        std::unique_ptr<gameswf::glyph_freetype_provider> provider = gameswf::glyph_freetype_provider::create();
        checkFontFile(provider != nullptr);
        const uint32_t codes[] = {'A', ' ', chosen, 0x10000u};
        for (const uint32_t code : codes) {
            const bool first = lookUpGlyph(*provider, code, bold, italic);
            // The second look-up answers from the face's glyphs as the first did.
            checkFontFile(lookUpGlyph(*provider, code, bold, italic) == first);
            checkFontFile(code <= 0xFFFF || !first);
        }
        checkFontFile(provider->glyph_count() <= 3);
        for (const uint32_t left : codes)
            for (const uint32_t right : codes)
                checkFontFile(std::isfinite(provider->get_kerning(left, right, "FuzzFont", bold, italic)));
        provider->purge_idle_glyphs();
    }
    kz::clearFontMappings();
    kz::file::unregisterMemoryBlock(path);
    return 0;
}
