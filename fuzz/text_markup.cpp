// Menu text fields: the input is the text of an HTML multiline field with a cursor inside it,
// laid out by the engine's text field hooks (markup, references, wrapping, alignment, inline
// images), then again as a password field and as plain text. Glyphs come from a provider that
// makes every glyph half an em wide, so layout stays the only work; an image "src" beginning with
// "i" names a texture (of 32 x 16 pixels), with its ".tex" file when it ends in "t".
#include "kz/gameswf/kzTextFieldLayout.h"
#include "tests/kz/swf/display/FakeRenderHandler.h"

#include "kz/base/kzLogSink.h"

#include "kz/swf/display/edit_text_character.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/host_services.h"
#include "kz/swf/player.h"
#include "kz/swf/render/render_handler.h"
#include "kz/swf/root.h"
#include "kz/swf/swf/movie_definition.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

class fuzz_glyph_bitmap : public gameswf::bitmap_info {
public:
    int get_width() const override { return 4; }
    int get_height() const override { return 4; }
};

class half_em_provider : public gameswf::glyph_provider {
public:
    void clear_faces() override {}
    void purge_idle_glyphs() override {}
    gameswf::bitmap_info* get_glyph(uint32_t code, const char*, bool, bool, float*, float* advance) override
    {
        if (advance != nullptr)
            *advance = code % 7 == 0 ? 0.0f : 512.0f;
        return code % 5 == 0 ? nullptr : new fuzz_glyph_bitmap;
    }
    float get_kerning(uint32_t a, uint32_t b, const char*, bool, bool) override { return (a + b) % 3 == 0 ? -12.8f : 0.0f; }
};

bool image_file_exists(const char* name)
{
    const std::string text(name);
    return text.size() > 5 && text[0] == 'i' && text[text.size() - 5] == 't';
}

void* image_texture(const char* name, uint32_t, bool)
{
    static int texture = 0;
    return name[0] == 'i' || name[0] == 'I' ? &texture : nullptr;
}

struct text_markup_world {
    text_markup_world()
    {
        kz::setLogSink(quiet);
        gameswf::set_glyph_provider(&glyphs);
        gameswf::host_services services;
        services.file_exists = image_file_exists;
        services.get_texture = image_texture;
        gameswf::set_host_services(services);
        gameswf::set_render_handler(&handler);
        auto definition = std::make_shared<gameswf::movie_definition>();
        definition->x_max = 1280 * 20;
        definition->y_max = 720 * 20;
        definition->frames.resize(1);
        definition->frame_count = 1;
        owner = std::make_unique<gameswf::player>();
        movie = owner->create_root(std::move(definition));
    }
    half_em_provider glyphs;
    gameswf::test::fake_render_handler handler;
    std::unique_ptr<gameswf::player> owner;
    gameswf::root* movie = nullptr;
};

void check_layout(const gameswf::edit_text_character& field)
{
    size_t images = 0;
    for (const gameswf::edit_text_character::run& r : field.runs) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width))
            std::abort();
        if (r.image != nullptr && (images >= field.inline_images.size() || field.inline_images[images++].to_object() != r.image))
            std::abort();
    }
    if (images != field.inline_images.size())
        std::abort();
    if (field.overflow < 0 || !std::isfinite(field.text_height) || !std::isfinite(field.text_width))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static text_markup_world world;
    if (size < 1)
        return 0;
    {
        auto* field = new gameswf::edit_text_character(world.movie, world.movie->get_root_clip(), 200.0f + data[0], 120.0f);
        const gameswf::as_value holder(static_cast<gameswf::as_object*>(field));
        field->html = true;
        field->multiline = true;
        field->cursor = data[0] * 3;
        field->format.align = data[0] % 4 == 0 ? "center" : data[0] % 4 == 1 ? "right" : "left";
        field->text() = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
        kz::formatTextField(*field);
        check_layout(*field);
        field->password = true;
        kz::formatTextField(*field);
        check_layout(*field);
        field->html = false;
        kz::formatTextField(*field);
        check_layout(*field);
    }
    // The field is no longer held: the player's collector frees it.
    world.owner->collect_garbage();
    return 0;
}
