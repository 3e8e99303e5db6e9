#pragma once

#include "kz/swf/render/bitmap_info.h"
#include "kz/swf/render/render_handler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace gameswf {

// One rendered glyph: its distance bitmap (none for a glyph without pixels, such as the space),
// its bounds as fractions of the bitmap (x min, x max, y min, y max), its advance in 1/1024 of the
// em, and when it was last asked for.
struct glyph_entity {
    bitmap_ref bitmap;
    float bounds[4] = {0, 0, 0, 0};
    float advance = 0;
    uint64_t last_use = 0;
};

// One font file opened from memory and the glyphs rendered from it, by character code.
struct face_entity {
    explicit face_entity(FT_FaceRec_* face);
    ~face_entity();
    face_entity(const face_entity&) = delete;
    face_entity& operator=(const face_entity&) = delete;

    FT_FaceRec_* face;
    std::map<uint16_t, std::shared_ptr<glyph_entity>> glyphs;
};

// The menu glyph provider: font names go through the font registry to font files, read whole
// through the engine's file manager and opened once per file for every style. Each glyph is
// rendered once, 256 pixels to the em in one bit, and kept as a distance bitmap one eighth of
// that size in the render handler's glyph atlas; glyphs idle for five seconds go at the next
// purge. Safe to call from any thread.
class glyph_freetype_provider : public glyph_provider {
public:
    static constexpr int kRenderPixels = 256;
    static constexpr uint64_t kIdleMs = 5000;

    // Null when the font library cannot start (printed to the standard error stream). The clock
    // gives milliseconds; the engine clock when none is given.
    static std::unique_ptr<glyph_freetype_provider> create(std::function<uint64_t()> clock_ms = {});
    ~glyph_freetype_provider() override;

    void clear_faces() override;
    void purge_idle_glyphs() override;
    bitmap_info* get_glyph(uint32_t code, const char* font, bool bold, bool italic, float* bounds, float* advance) override;
    float get_kerning(uint32_t code_a, uint32_t code_b, const char* font, bool bold, bool italic) override;

    // The face serving the name, opened on first use; null when no registry pattern matches or the
    // file cannot be read or opened.
    std::shared_ptr<face_entity> get_face(const char* font, bool bold, bool italic);
    size_t glyph_count();

private:
    glyph_freetype_provider(FT_LibraryRec_* library, std::function<uint64_t()> clock_ms);
    std::shared_ptr<glyph_entity> render_glyph(face_entity& face, uint32_t code);

    FT_LibraryRec_* m_library;
    std::function<uint64_t()> m_clock_ms;
    // Faces and font buffers; glyph maps are touched only under the same lock.
    std::recursive_mutex m_lock;
    std::map<std::string, std::shared_ptr<face_entity>> m_faces;
    std::vector<std::unique_ptr<uint8_t[]>> m_buffers;
};

// The host's start-up: the provider, or null (printed) when the font library cannot start.
std::unique_ptr<glyph_freetype_provider> create_glyph_provider();

} // namespace gameswf
