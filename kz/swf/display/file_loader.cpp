/*
 * Carries out a clip's load and unload requests: it finds the target clip, checks the url, and
 * picks a loader by the file's suffix. A movie takes the target's place in its parent, while an
 * image becomes the content of the target itself. Images are looked up in the player's library
 * before the engine's textures or the file are tried. Files and textures come through host
 * functions that may be absent, which counts as not found. The target is changed only once the new
 * content is ready.
 */
#include "kz/swf/display/file_loader.h"

#include "kz/swf/display/bitmap_character.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/host_services.h"
#include "kz/swf/player.h"
#include "kz/swf/render/jpeg_decoder.h"
#include "kz/swf/render/render_handler.h"
#include "kz/swf/root.h"
#include "kz/swf/vm/interpreter.h"

#include "kz/base/kzLogSink.h"

#include <string>

namespace gameswf {

namespace {

// Texture flags of menu images (the texture manager's).
constexpr uint32_t kMenuTextureFlags = 0x4000;
constexpr const char* kFallbackImage = "images\\error.png.tex";

enum class file_kind { movie, jpeg, model, text, image };

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = fold_char(c);
    return out;
}

// The length test keeps the subtraction from wrapping, which holds for suffixes of up to five
// characters. It also asks for something before a four-character suffix: "a.swf" is a movie, a
// bare ".swf" is not.
bool ends_with(const std::string& lowered, std::string_view suffix)
{
    return lowered.size() >= 5 && lowered.compare(lowered.size() - suffix.size(), suffix.size(), suffix) == 0;
}

file_kind kind_of(const std::string& name)
{
    const std::string lowered = lower(name);
    if (ends_with(lowered, ".swf"))
        return file_kind::movie;
    if (ends_with(lowered, ".jpg"))
        return file_kind::jpeg;
    if (ends_with(lowered, ".3ds"))
        return file_kind::model;
    if (ends_with(lowered, ".txt"))
        return file_kind::text;
    // Names with another suffix or none, such as "a.png", count as engine images.
    return file_kind::image;
}

} // namespace

// Looks at the name as the movie gave it, before the base url goes in front. An empty name passes
// because the loader treats it as an unload.
bool is_refused_url(std::string_view url)
{
    if (url.empty())
        return false;
    const std::string lowered = lower(url);
    if (lowered.find("://") != std::string::npos || lowered.rfind("http:", 0) == 0 || lowered.rfind("https:", 0) == 0)
        return true;
    // A colon in second place catches drive names with or without a slash, "c:\a" as well as
    // "c:a".
    if (url[0] == '/' || url[0] == '\\' || (url.size() > 1 && url[1] == ':'))
        return true;
    // Compares whole path parts, split at either slash: "a/../b" is refused, while "a..b/c" passes
    // because no part is exactly "..".
    size_t start = 0;
    while (start <= url.size()) {
        size_t stop = url.find_first_of("/\\", start);
        if (stop == std::string_view::npos)
            stop = url.size();
        if (url.substr(start, stop - start) == "..")
            return true;
        start = stop + 1;
    }
    return false;
}

namespace {

// Answers null when the path leads to nothing or to an object that is not a clip; the is_clip test
// must come before the cast.
sprite_instance* find_clip(root* movie, std::string_view path)
{
    as_value found;
    if (path.empty() || path == "_root" || path == "_level0" || path == "/")
        found = as_value(movie->get_root_object());
    else
        get_variable_path(movie, path, &found);
    as_object* object = found.to_object();
    return object != nullptr && object->is_clip() ? static_cast<sprite_instance*>(object) : nullptr;
}

// Makes a bitmap over an engine texture. The bitmap takes the texture's reference over; only
// when no bitmap is made does the reference go back.
bitmap_ref bitmap_over_texture(void* texture)
{
    render_handler* handler = get_render_handler();
    bitmap_ref bitmap(handler != nullptr ? handler->create_bitmap_info_texture(texture) : nullptr);
    // A null handler ends up here too, so the texture reference is given back in that case as
    // well.
    const auto release = get_host_services().release_texture;
    if (!bitmap && release != nullptr)
        release(texture);
    return bitmap;
}

// The caller owns the reference it gets and passes it on to bitmap_over_texture, which keeps it or
// gives it back.
void* take_texture(const std::string& name, bool wait)
{
    const host_services& host = get_host_services();
    return host.get_texture != nullptr ? host.get_texture(name.c_str(), kMenuTextureFlags, wait) : nullptr;
}

bool file_exists(const std::string& name)
{
    const host_services& host = get_host_services();
    return host.file_exists != nullptr && host.file_exists(name.c_str());
}

// The texture is sought under the lowercased key, the plain file under the name as given:
// "Menu/A.png" tries "menu/a.png.tex", then "Menu/A.png". A ".tex" that exists but yields no
// texture also goes on to the plain file.
bitmap_ref engine_image(const std::string& resolved, const std::string& key)
{
    const std::string tex = key + ".tex";
    if (file_exists(tex)) {
        if (void* texture = take_texture(tex, true))
            return bitmap_over_texture(texture);
    }
    KZ_LOG_WARNING("Can't find .Tex file for %s\n", resolved.c_str());
    std::string name = resolved;
    if (!file_exists(resolved)) {
        KZ_LOG_WARNING("WARNING! Can't find ANY file for %s\n", resolved.c_str());
        name = kFallbackImage;
    }
    // The fallback name is used without the base url and without a check that it exists. If it
    // gives no texture either, the empty result makes the load fail.
    void* texture = take_texture(name, false);
    return texture != nullptr ? bitmap_over_texture(texture) : bitmap_ref();
}

bitmap_ref jpeg_image(const std::string& resolved, const std::string& key)
{
    // Unlike engine_image, this asks for the texture without checking for the file first, and a
    // null answer leads on to decoding.
    if (void* texture = take_texture(key + ".tex", false))
        return bitmap_over_texture(texture);
    const host_services& host = get_host_services();
    std::vector<uint8_t> bytes;
    image_rgb image;
    render_handler* handler = get_render_handler();
    // The order matters: the opener must exist before it is called, and the bytes must be read
    // before they are decoded.
    if (host.open_file == nullptr || !host.open_file(resolved.c_str(), bytes) || !decode_jpeg(bytes.data(), bytes.size(), image) ||
        handler == nullptr)
        return bitmap_ref();
    return bitmap_ref(handler->create_bitmap_info_rgb(image));
}

// The clip shows the image as its only content.
void show_bitmap(sprite_instance* target, const bitmap_ref& bitmap)
{
    // Takes the first child each time because removal changes the list.
    while (target->child_count() > 0)
        target->remove_child(target->child_at(0));
    target->clear_drawing();
    auto* image = new bitmap_character(target->get_root(), target, bitmap);
    // Holds the new character until the clip has taken it as a child.
    const as_value keep(static_cast<as_object*>(image));
    target->place_child(image, 0);
}

// The library is searched in every cache mode, but only kLibraryCacheMode adds to it. On failure
// the target keeps its old content, since show_bitmap runs only with a bitmap in hand.
bool load_image(root* movie, sprite_instance* target, const std::string& resolved, file_kind kind, int cache_mode)
{
    player* owner = movie->get_player();
    const std::string key = lower(resolved);
    bitmap_ref bitmap = owner->library_find(key);
    if (!bitmap) {
        bitmap = kind == file_kind::jpeg ? jpeg_image(resolved, key) : engine_image(resolved, key);
        if (!bitmap)
            return false;
        if (cache_mode == kLibraryCacheMode)
            owner->library_add(key, bitmap);
    }
    show_bitmap(target, bitmap);
    return true;
}

bool load_movie(root* movie, sprite_instance* target, const std::string& resolved, int cache_mode)
{
    sprite_instance* parent = target->get_parent();
    // The new clip is placed in the target's parent, so a clip without one has nowhere to be
    // replaced.
    if (parent == nullptr) {
        KZ_LOG_WARNING("%s: a movie cannot replace the root clip\n", resolved.c_str());
        return false;
    }
    const std::shared_ptr<const movie_definition> definition = movie->get_player()->create_movie(resolved, cache_mode == kLibraryCacheMode);
    if (!definition || definition->frames.empty())
        return false;
    // The clip gets a pointer into the definition's frames along with the shared definition that
    // owns them.
    auto* clip = new sprite_instance(movie, parent, definition, &definition->frames, -1);
    const as_value keep(static_cast<as_object*>(clip));
    // Name and transform are copied before the clip is placed, and construct_and_load comes last,
    // so the movie's start-up finds the clip named and in its parent.
    clip->set_name(target->get_name());
    clip->copy_transform(*target);
    if (!parent->place_child(clip, target->get_depth()))
        return false;
    clip->construct_and_load(as_value());
    return true;
}

} // namespace

bool load_file_into_clip(root* movie, std::string_view url, std::string_view target_path, int cache_mode)
{
    sprite_instance* target = find_clip(movie, target_path);
    if (target == nullptr)
        return false;
    // Removing or replacing the target can drop its parent's hold on it; this value holds it until
    // the function returns.
    const as_value keep(static_cast<as_object*>(target));
    if (url.empty()) {
        if (sprite_instance* parent = target->get_parent()) {
            parent->remove_child(target);
        } else {
            // The root clip has no parent to remove it, so it is emptied and stays.
            while (target->child_count() > 0)
                target->remove_child(target->child_at(0));
            target->clear_drawing();
        }
        return true;
    }
    // Checked before the base url is added, because a base that is itself absolute would make
    // every name fail.
    if (is_refused_url(url)) {
        KZ_LOG_WARNING("load of '%.*s' refused: only names inside the game's files load\n", static_cast<int>(url.size()), url.data());
        return false;
    }
    const std::string resolved = movie->get_player()->get_base_url() + std::string(url);
    switch (kind_of(resolved)) {
    case file_kind::movie:
        return load_movie(movie, target, resolved, cache_mode);
    // Success means only that the file could be read; the target stays as it is.
    case file_kind::text: {
        std::vector<uint8_t> bytes;
        const host_services& host = get_host_services();
        return host.open_file != nullptr && host.open_file(resolved.c_str(), bytes);
    }
    case file_kind::model:
        return false;
    case file_kind::jpeg:
    case file_kind::image:
        return load_image(movie, target, resolved, kind_of(resolved), cache_mode);
    }
    return false;
}

} // namespace gameswf
