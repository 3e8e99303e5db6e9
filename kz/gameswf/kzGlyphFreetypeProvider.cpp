/*
 * Turns a character code and a font name into a distance bitmap with its bounds and advance, and
 * gives the kerning of a pair. A request resolves the name to a file through the font registry,
 * opens that file as a FreeType face if it is not open yet, and then renders the glyph or takes it
 * from the face's map. Faces, their glyph maps and the font buffers share one recursive lock,
 * which the public calls hold while they call each other. FreeType's objects must be closed in
 * order: faces, then the buffers they read, then the library.
 */
#include "kz/gameswf/kzGlyphFreetypeProvider.h"

#include "kz/base/kzTime.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/gameswf/kzMenuDistanceField.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cassert>
#include <cstdio>

namespace gameswf {

namespace {

// Metrics come in 1/64 pixel of the 256-pixel rendering; the padding of 32 pixels on every side
// is 2048 of them.
constexpr float kHalfPadding26_6 = 2048.0f;
constexpr float kPadding26_6 = 4096.0f;
// FreeType's advance is in 1/64 pixel, so an em of 256 pixels is 16384 units, and dividing by 16
// makes it 1024. An advance of 128 pixels is 8192 units and comes out as 512, half an em.
constexpr float kAdvanceDivisor = 16.0f;
constexpr float kKerningDivisor = 64.0f;

// The whole file through the engine's file manager; null when it cannot be opened or read.
std::unique_ptr<uint8_t[]> readFontFile(const kz::String& name, uint32_t& size)
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (files == nullptr)
        return nullptr;
    std::unique_ptr<kz::file::File> file(files->openFile(name, kz::file::FILE_MODE_READ, false));
    if (file == nullptr)
        return nullptr;
    size = file->getSize();
    if (size == 0)
        return nullptr;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    if (file->read(bytes.get(), size) != size)
        return nullptr;
    return bytes;
}

// Whether a one-bit rendering has any pixel set: an empty outline may still come as one blank pixel.
bool hasSetBit(const FT_Bitmap& bitmap)
{
    const int rowBytes = (static_cast<int>(bitmap.width) + 7) / 8;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* bits = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        for (int i = 0; i < rowBytes; ++i) {
            // Bits past the width in the last byte are not pixels.
            const int left = static_cast<int>(bitmap.width) - i * 8;
            // With a width of 10 the second byte has 2 pixels left, so the mask is 0xFF << 6 cut
            // to a byte, 0xC0.
            const unsigned mask = left >= 8 ? 0xFFu : (0xFFu << (8 - left)) & 0xFFu;
            if ((bits[i] & mask) != 0)
                return true;
        }
    }
    return false;
}

} // namespace

face_entity::face_entity(FT_FaceRec_* f) : face(f) { assert(face && "face"); }

// Must run before FT_Done_FreeType, which closes the faces still open in the library; closing one
// after that would free it twice.
face_entity::~face_entity()
{
    glyphs.clear();
    FT_Done_Face(face);
}

glyph_freetype_provider::glyph_freetype_provider(FT_LibraryRec_* library, std::function<uint64_t()> clock_ms)
    : m_library(library), m_clock_ms(clock_ms ? std::move(clock_ms) : std::function<uint64_t()>(kz::time::getMilliseconds))
{
}

std::unique_ptr<glyph_freetype_provider> glyph_freetype_provider::create(std::function<uint64_t()> clock_ms)
{
    FT_Library library = nullptr;
    const FT_Error error = FT_Init_FreeType(&library);
    if (error != 0) {
        std::fprintf(stderr, "FreeType provider: can't init FreeType!  error = %d\n", error);
        return nullptr;
    }
    return std::unique_ptr<glyph_freetype_provider>(new glyph_freetype_provider(library, std::move(clock_ms)));
}

std::unique_ptr<glyph_freetype_provider> create_glyph_provider() { return glyph_freetype_provider::create(); }

glyph_freetype_provider::~glyph_freetype_provider()
{
    // The faces go first because they read from the buffers and belong to the library.
    clear_faces();
    m_buffers.clear();
    const FT_Error error = FT_Done_FreeType(m_library);
    if (error != 0)
        std::fprintf(stderr, "FreeType provider: can't close FreeType!  error = %d\n", error);
    m_library = nullptr;
}

void glyph_freetype_provider::clear_faces()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The buffers stay until the provider ends, since a caller may still hold a face returned by
    // get_face.
    m_faces.clear();
}

void glyph_freetype_provider::purge_idle_glyphs()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint64_t now = m_clock_ms();
    for (auto& [name, face] : m_faces) {
        // The entry that get_face leaves for a name without a font has no face.
        if (face == nullptr)
            continue;
        // A glyph last used at 1000 ms stays at 6000 ms, where it has been idle for exactly the
        // limit, and goes at 6001 ms. The map's reference is the one dropped here; a bitmap handed
        // out by get_glyph has its own.
        for (auto it = face->glyphs.begin(); it != face->glyphs.end();)
            it = now - it->second->last_use > kIdleMs ? face->glyphs.erase(it) : std::next(it);
    }
}

size_t glyph_freetype_provider::glyph_count()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    size_t count = 0;
    for (auto& [name, face] : m_faces)
        count += face != nullptr ? face->glyphs.size() : 0;
    return count;
}

std::shared_ptr<face_entity> glyph_freetype_provider::get_face(const char* font, bool bold, bool italic)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    kz::String file_name;
    if (!kz::findFontMapping(font, file_name)) {
        // The empty name records that some name had no font.
        m_faces.emplace(std::string(), nullptr);
        return nullptr;
    }
    // Faces are keyed by file, not by font name, so names that map to the same file share one face
    // and its glyphs.
    const std::string key(file_name.getData());
    const auto found = m_faces.find(key);
    if (found != m_faces.end())
        return found->second;
    // A file that cannot be read leaves no entry behind, so the next request for it tries again.
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = readFontFile(file_name, size);
    if (bytes == nullptr)
        return nullptr;
    // The face reads from the buffer for as long as it lives.
    const uint8_t* data = bytes.get();
    m_buffers.push_back(std::move(bytes));
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(m_library, data, static_cast<FT_Long>(size), 0, &face) != 0 || face == nullptr)
        return nullptr;
    if (bold)
        face->style_flags |= FT_STYLE_FLAG_BOLD;
    if (italic)
        face->style_flags |= FT_STYLE_FLAG_ITALIC;
    auto entity = std::make_shared<face_entity>(face);
    m_faces.emplace(key, entity);
    return entity;
}

std::shared_ptr<glyph_entity> glyph_freetype_provider::render_glyph(face_entity& face, uint32_t code)
{
    FT_Face f = face.face;
    // The size is state of the face, and the metrics read below are scaled by it.
    if (FT_Set_Pixel_Sizes(f, kRenderPixels, kRenderPixels) != 0)
        return nullptr;
    // A code the font lacks still loads, as the font's missing-glyph shape, because FreeType maps
    // it to glyph index 0.
    if (FT_Load_Char(f, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
        return nullptr;
    FT_GlyphSlot slot = f->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return nullptr;
    auto glyph = std::make_shared<glyph_entity>();
    glyph->advance = static_cast<float>(slot->metrics.horiAdvance) / kAdvanceDivisor;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int width = static_cast<int>(bitmap.width), height = static_cast<int>(bitmap.rows);
    // A glyph without pixels (the space) has no bitmap and empty bounds; its advance stands.
    if (width == 0 || height == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.pitch <= 0 || !hasSetBit(bitmap))
        return glyph;
    const kz::MenuDistanceField::Bitmap field = kz::MenuDistanceField::build(bitmap.buffer, bitmap.pitch, width, height);
    render_handler* handler = get_render_handler();
    // Failing here, rather than returning a glyph without a bitmap, keeps get_glyph from storing
    // it, so the glyph is rendered again once there is a handler.
    if (handler == nullptr)
        return nullptr;
    glyph->bitmap = bitmap_ref(handler->create_bitmap_info_alpha(field.width, field.height, field.bytes.data()));
    const FT_Glyph_Metrics& m = slot->metrics;
    // The glyph's origin as a fraction of the padded bitmap. With a left bearing of 2 pixels (128
    // units) and a width of 100 pixels (6400), the result is 1920 / 10496, about 0.18: the origin
    // lies 30 pixels into 164.
    glyph->bounds[0] = -(static_cast<float>(m.horiBearingX) - kHalfPadding26_6) / (static_cast<float>(m.width) + kPadding26_6);
    glyph->bounds[1] = 1.0f;
    glyph->bounds[2] = (static_cast<float>(m.horiBearingY) + kHalfPadding26_6) / (static_cast<float>(m.height) + kPadding26_6);
    glyph->bounds[3] = 1.0f;
    return glyph;
}

bitmap_info* glyph_freetype_provider::get_glyph(uint32_t code, const char* font, bool bold, bool italic, float* bounds, float* advance)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const std::shared_ptr<face_entity> face = get_face(font, bold, italic);
    // The glyph map has 16-bit keys, so a larger code would be cut down and find another
    // character's glyph.
    if (face == nullptr || code > 0xFFFF)
        return nullptr;
    // The lookup adds an empty slot on a miss, and render_glyph's result fills it through the
    // reference.
    std::shared_ptr<glyph_entity>& slot = face->glyphs[static_cast<uint16_t>(code)];
    if (slot == nullptr) {
        slot = render_glyph(*face, code);
        if (slot == nullptr) {
            // No empty slot may stay in the map: purge_idle_glyphs reads the last use of each
            // glyph without a null check.
            face->glyphs.erase(static_cast<uint16_t>(code));
            return nullptr;
        }
    }
    glyph_entity& glyph = *slot;
    // Bounds and advance are written even when the glyph has no bitmap, so a null result for a
    // space still comes with its advance.
    if (bounds != nullptr)
        std::copy(glyph.bounds, glyph.bounds + 4, bounds);
    if (advance != nullptr)
        *advance = glyph.advance;
    glyph.last_use = m_clock_ms();
    bitmap_info* out = glyph.bitmap.get();
    // The caller receives a reference of its own and has to drop it; the bitmap then survives a
    // purge of the glyph.
    if (out != nullptr)
        out->add_ref();
    return out;
}

float glyph_freetype_provider::get_kerning(uint32_t code_a, uint32_t code_b, const char* font, bool bold, bool italic)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const std::shared_ptr<face_entity> face = get_face(font, bold, italic);
    if (face == nullptr)
        return 0.0f;
    // Kerning is scaled to the face's current size, so the size is set here as well; the result is
    // in pixels of the 256-pixel rendering.
    if (FT_Set_Pixel_Sizes(face->face, kRenderPixels, kRenderPixels) != 0)
        return 0.0f;
    // The pair as it stands in the text: code_a on the left.
    const FT_UInt left = FT_Get_Char_Index(face->face, code_a);
    const FT_UInt right = FT_Get_Char_Index(face->face, code_b);
    FT_Vector delta{0, 0};
    if (FT_Get_Kerning(face->face, left, right, FT_KERNING_DEFAULT, &delta) != 0)
        return 0.0f;
    return static_cast<float>(delta.x) / kKerningDivisor;
}

} // namespace gameswf
