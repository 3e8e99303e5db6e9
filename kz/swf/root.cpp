/*
 * Runs one movie: it owns the script environment, root object, input, timers and viewport, and
 * connects them to the player and the render handler. start loads the imports and constructs the
 * root clip; after that advance moves frames and intervals on, display draws the current state,
 * and the notify methods pass input in. The entry points that run scripts first open a
 * script_entry and make this movie the player's current root. Symbols are looked up in the movie's
 * own exports, then in its imports. A root without a definition has a plain object in place of a
 * clip, and nothing to draw.
 */
#include "kz/swf/root.h"

#include "kz/swf/as_environment.h"
#include "kz/swf/as_function.h"
#include "kz/swf/as_object.h"
#include "kz/swf/display/display_builtins.h"
#include "kz/swf/display/file_loader.h"
#include "kz/swf/display/input_dispatch.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/player.h"
#include "kz/swf/render/display_traversal.h"
#include "kz/swf/render/render_handler.h"
#include "kz/swf/swf/movie_definition.h"
#include "kz/swf/vm/builtins.h"
#include "kz/swf/vm/interpreter.h"

#include "kz/base/kzLogSink.h"

#include <algorithm>

namespace gameswf {

root::root(player* owner, std::shared_ptr<const movie_definition> definition) : m_player(owner), m_definition(std::move(definition))
{
    m_env = std::make_unique<as_environment>(owner, this);
    m_input = std::make_unique<input_dispatch>(this);
    m_player->m_roots.push_back(this);
    install_globals(this);
    install_display_globals(this);
    as_object* root_object = nullptr;
    if (m_definition) {
        root_object = new sprite_instance(this, nullptr, m_definition, &m_definition->frames, -1);
        // The pointer rests at the centre of the frame until the first input.
        m_mouse_x = static_cast<float>(m_definition->x_min + m_definition->x_max) / 2.0f;
        m_mouse_y = static_cast<float>(m_definition->y_min + m_definition->y_max) / 2.0f;
    } else {
        root_object = new as_object(owner);
        root_object->set_proto(get_prototype(PROTO_OBJECT));
    }
    m_root_object = as_value(root_object);
    m_env->set_target(root_object);
}

root::~root()
{
    m_player->forget_root(this);
    // Values are cleared in the body, so whatever their release sets off still finds the root's
    // members constructed.
    m_intervals.clear();
    m_input->clear();
    m_env.reset();
    m_global = as_value();
    m_root_object = as_value();
    m_clip_proto = as_value();
    m_text_field_proto = as_value();
    for (as_value& proto : m_prototypes)
        proto = as_value();
}

void root::drop_ref()
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference. The guard
    // spans the whole destructor and is let go after it, which is why it is built from a local
    // copy of the player pointer and not from the member that delete destroys.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        player* owner = m_player;
        player_guard guard(owner);
        delete this;
    }
}

void root::set_prototype(prototype_kind kind, as_object* proto)
{
    m_prototypes[kind] = as_value(proto);
}

void root::set_global(as_object* global)
{
    m_global = as_value(global);
}

float root::next_random()
{
    // xorshift32: small, seedable, and the same on every machine.
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    // The top 24 bits fit a float exactly, so the result runs from 0 to 16777215/16777216 and
    // never rounds up to 1. The state must not be zero, since xorshift would then stay at zero.
    return static_cast<float>(m_random >> 8) / 16777216.0f;
}

namespace {

// Rounding of float frame steps (1/60 s) must not lose a frame.
constexpr double kFrameSlackMs = 0.01;

// Makes `movie` the player's current root for a scope.
class current_root_scope {
public:
    // Remembers the root that was current, so a call nested inside another movie's script hands
    // control back to that movie.
    current_root_scope(player* owner, root* movie) : m_player(owner), m_previous(owner->current_root_raw())
    {
        m_player->set_current_root(movie);
    }
    ~current_root_scope() { m_player->set_current_root(m_previous); }

private:
    player* m_player;
    root* m_previous;
};

} // namespace

bool root::run(const std::shared_ptr<const action_block>& block)
{
    if (!block)
        return false;
    script_entry entry(m_player);
    current_root_scope scope(m_player, this);
    // The stack is cut back to this height afterwards, so values the block leaves behind do not
    // pile up between runs.
    const int base = m_env->size();
    const bool ok = execute_block(this, block, get_root_object());
    m_env->truncate(base);
    return ok;
}

sprite_instance* root::get_root_clip() const
{
    as_object* object = get_root_object();
    // The cast relies on is_clip; callers take null to mean there is no clip to advance or draw.
    return object != nullptr && object->is_clip() ? static_cast<sprite_instance*>(object) : nullptr;
}

void root::import_assets(const std::string& url, const std::vector<swf_asset>& assets)
{
    if (is_refused_url(url)) {
        KZ_LOG_WARNING("import from '%s' refused: only names inside the game's files load\n", url.c_str());
        return;
    }
    // The cache is on for the import (the source is shared by the movies that import from it);
    // the base url's form is read without it.
    const bool was_caching = m_player->get_use_cache();
    m_player->set_use_cache(true);
    std::shared_ptr<const movie_definition> source = m_player->create_movie(url, true);
    if (!source && !m_player->get_base_url().empty()) {
        m_player->set_use_cache(false);
        source = m_player->create_movie(m_player->get_base_url() + url, false);
    }
    m_player->set_use_cache(was_caching);
    if (!source)
        return;
    for (const swf_asset& asset : assets) {
        // The name links two separate numberings. If this movie imports "icon" as id 7 and the
        // source exports "icon" as id 3, sprite 3 of the source is stored under 7. Names the
        // source does not export, and exports that are not sprites, are skipped without a message.
        const auto exported = std::find_if(source->exports.begin(), source->exports.end(), [&](const swf_asset& e) { return e.name == asset.name; });
        if (exported == source->exports.end())
            continue;
        const auto sprite = std::find_if(source->sprites.begin(), source->sprites.end(), [&](const swf_sprite& s) { return s.id == exported->id; });
        if (sprite == source->sprites.end())
            continue;
        // The symbol pairs the source movie with a pointer into its sprites, which is valid only
        // while that source lives.
        m_imports.push_back({asset.id, imported{symbol{source, &*sprite}, asset.name}});
    }
}

bool root::find_imported(int id, symbol& out)
{
    // The first pass searches what is already imported; if that fails and the id belongs to the
    // external table, the table is loaded and the second pass searches again.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [imported_id, entry] : m_imports) {
            if (imported_id == id) {
                out = entry.what;
                return true;
            }
        }
        if (pass > 0 || m_external_resolved || !m_definition)
            return false;
        // An id of the external import table is resolved on its first use.
        bool external = false;
        for (const swf_import& import : m_definition->imports) {
            if (import.url == kExternalAssetsUrl)
                external = external || std::any_of(import.assets.begin(), import.assets.end(), [id](const swf_asset& a) { return a.id == id; });
        }
        if (!external)
            return false;
        resolve_external_imports();
    }
    return false;
}

void root::resolve_external_imports()
{
    // Set before the import, so the table is tried once even if loading fails or leads back here.
    m_external_resolved = true;
    std::vector<swf_asset> assets;
    for (const swf_import& import : m_definition->imports) {
        if (import.url == kExternalAssetsUrl)
            assets.insert(assets.end(), import.assets.begin(), import.assets.end());
    }
    if (!assets.empty())
        import_assets(kExternalAssetsUrl, assets);
}

bool root::find_symbol(std::string_view name, symbol& out)
{
    if (!m_definition)
        return false;
    const auto exported = std::find_if(m_definition->exports.begin(), m_definition->exports.end(),
        [&](const swf_asset& asset) { return name_equal{}(asset.name, name); });
    if (exported != m_definition->exports.end()) {
        const auto sprite = std::find_if(m_definition->sprites.begin(), m_definition->sprites.end(), [&](const swf_sprite& s) { return s.id == exported->id; });
        // An own export whose id is not a sprite ends the search; imports of the same name are not
        // tried.
        if (sprite == m_definition->sprites.end())
            return false;
        out = symbol{m_definition, &*sprite};
        return true;
    }
    // Imported names, then the external table's (which resolves it).
    for (const swf_import& import : m_definition->imports) {
        for (const swf_asset& asset : import.assets) {
            if (name_equal{}(asset.name, name))
                return find_imported(asset.id, out);
        }
    }
    return false;
}

void root::start()
{
    sprite_instance* clip = get_root_clip();
    if (clip == nullptr)
        return;
    // These imports come before the clip is constructed, so their symbols are there for its first
    // frame. The external table is left to find_imported.
    for (const swf_import& import : m_definition->imports) {
        if (import.url != kExternalAssetsUrl)
            import_assets(import.url, import.assets);
    }
    script_entry entry(m_player);
    current_root_scope scope(m_player, this);
    clip->construct_and_load(as_value());
}

void root::run_init_actions(int sprite_id)
{
    if (!m_definition || std::find(m_inited_sprites.begin(), m_inited_sprites.end(), sprite_id) != m_inited_sprites.end())
        return;
    // Recorded before the blocks run, so a block that leads back to the same sprite does not start
    // them again.
    m_inited_sprites.push_back(sprite_id);
    for (const swf_frame& frame : m_definition->frames) {
        for (const swf_actions& init : frame.init_actions) {
            if (init.sprite_id == sprite_id)
                run_block_on(init.block, get_root_object());
        }
    }
}

void root::run_block_on(const std::shared_ptr<const action_block>& block, as_object* target)
{
    // Testing for an abort on each call stops the remaining init blocks once a script is aborted.
    // Unlike run, this opens no script entry and sets no current root; both stay as the caller
    // left them.
    if (!block || m_player->aborted())
        return;
    const int base = m_env->size();
    execute_block(this, block, target);
    m_env->truncate(base);
}

void root::notify_mouse_state(int x, int y, int buttons, int wheel)
{
    if (m_viewport.scale > 0) {
        // Maps window pixels to movie twips. With 25600 visible twips across a 1920 pixel viewport
        // at x = 0 and no offset, a pixel is 13.33 twips and x = 960 becomes 12800. Before a scale
        // is known, the other branch assumes 20 twips to the pixel.
        const double twips_per_pixel_x = static_cast<double>(m_viewport.visible_width) / m_viewport.width;
        const double twips_per_pixel_y = static_cast<double>(m_viewport.visible_height) / m_viewport.height;
        m_mouse_x = static_cast<float>(m_viewport.offset_x + (x - m_viewport.x) * twips_per_pixel_x);
        m_mouse_y = static_cast<float>(m_viewport.offset_y + (y - m_viewport.y) * twips_per_pixel_y);
    } else {
        m_mouse_x = static_cast<float>(x) * 20.0f;
        m_mouse_y = static_cast<float>(y) * 20.0f;
    }
    script_entry entry(m_player);
    current_root_scope scope(m_player, this);
    m_input->notify_mouse(m_mouse_x, m_mouse_y, buttons, wheel);
}

void root::notify_key_event(int player_index, int code, bool down, int controller)
{
    script_entry entry(m_player);
    current_root_scope scope(m_player, this);
    m_input->notify_key(player_index, code, down, controller);
}

int root::take_cursor_kind()
{
    player_guard guard(m_player);
    const int request = m_input->take_cursor_request();
    // A negative request means none is pending, and the cursor then follows the input's current
    // kind.
    return request >= 0 ? request : m_input->cursor_kind();
}

void* root::display(bool keep_background)
{
    render_handler* handler = get_render_handler();
    if (handler == nullptr || !m_definition)
        return nullptr;
    const uint32_t rgb = m_definition->has_background ? m_definition->background : 0u;
    // The colour moves up to make room for alpha in the low byte: 0x336699 becomes 0x336699FF when
    // the background is kept and 0x33669900 when it is not.
    const uint32_t background = rgb << 8 | (keep_background ? 0xFFu : 0u);
    const viewport& v = m_viewport;
    handler->begin_display(background, v.x, v.y, v.width, v.height, v.offset_x, v.offset_x + v.visible_width, v.offset_y,
        v.offset_y + v.visible_height);
    {
        player_guard guard(m_player);
        if (sprite_instance* clip = get_root_clip()) {
            // Made on the first draw and kept, because it holds the meshes cached between frames.
            if (!m_traversal)
                m_traversal = std::make_unique<display_traversal>();
            m_traversal->draw(*clip, *handler);
        }
    }
    handler->set_cursor(take_cursor_kind());
    handler->end_display();
    return handler->get_frame_texture();
}

void root::set_display_viewport(int x, int y, int width, int height)
{
    // Compared before the fields are overwritten, so that setting the same rectangle again does
    // not notify the scripts.
    const bool changed = x != m_viewport.x || y != m_viewport.y || width != m_viewport.width || height != m_viewport.height;
    m_viewport.x = x;
    m_viewport.y = y;
    m_viewport.width = width;
    m_viewport.height = height;
    if (!m_definition)
        return;
    // In double: the float quotients of a float scale miss whole twips (1920 / 0.075f).
    const double frame_width = m_definition->x_max - m_definition->x_min;
    const double frame_height = m_definition->y_max - m_definition->y_min;
    if (frame_width <= 0 || frame_height <= 0 || width <= 0 || height <= 0)
        return;
    // Pixels per twip, taking the smaller ratio so the whole frame fits. A 25600 x 14400 twip
    // frame in 1920 x 1200 pixels gets min(0.0833, 0.075) = 0.075. The visible area is then 25600
    // x 16000, and offset_y is -800 twips, which centres the frame between two bands.
    const double scale = std::min(height / frame_height, width / frame_width);
    const double visible_width = width / scale;
    const double visible_height = height / scale;
    m_viewport.scale = static_cast<float>(scale);
    m_viewport.pixel_scale = static_cast<float>(scale * 20.0);
    m_viewport.visible_width = static_cast<float>(visible_width);
    m_viewport.visible_height = static_cast<float>(visible_height);
    m_viewport.offset_x = static_cast<float>((frame_width - visible_width) / 2.0);
    m_viewport.offset_y = static_cast<float>((frame_height - visible_height) / 2.0);
    sprite_instance* clip = get_root_clip();
    if (!changed || clip == nullptr)
        return;
    {
        player_guard guard(m_player);
        // Dividing by 40 halves the difference and turns twips into pixels: in the example above
        // frameOffsetY is -1600 / 40 = -40. Both members are set before the script callback below,
        // which can read them.
        clip->set_member("frameOffsetX", as_value((frame_width - visible_width) / 40.0));
        clip->set_member("frameOffsetY", as_value((frame_height - visible_height) / 40.0));
    }
    call_function("MenuManager.onScreenResolutionChange", nullptr, 0);
}

void root::advance(float seconds)
{
    {
        script_entry entry(m_player);
        current_root_scope scope(m_player, this);
        if (seconds > 0)
            m_time_ms += static_cast<double>(seconds) * 1000.0;
        if (sprite_instance* clip = get_root_clip()) {
            // A movie without a positive frame rate plays at 60 frames a second.
            const double rate = m_definition->frame_rate > 0 ? m_definition->frame_rate : 60.0;
            const double frame_ms = 1000.0 / rate;
            if (seconds > 0)
                m_frame_time_ms += static_cast<double>(seconds) * 1000.0;
            int frames = 0;
            // Time short of a frame is carried over. At 30 frames a second, a 50 ms step plays one
            // frame and keeps 16.67 ms; the next 50 ms step plays two. The slack can leave the
            // remainder slightly below zero, which the next step makes up.
            while (m_frame_time_ms + kFrameSlackMs >= frame_ms && frames < kMaxFramesPerAdvance && !m_player->aborted()) {
                m_frame_time_ms -= frame_ms;
                clip->advance_frame();
                ++frames;
            }
            // When the frame cap or an abort leaves a whole frame or more unplayed, the backlog is
            // dropped, so a long stall is not followed by a burst of fast frames.
            if (m_frame_time_ms + kFrameSlackMs >= frame_ms)
                m_frame_time_ms = 0;
        }
        // Callbacks may add or clear intervals: walk by id.
        std::vector<int> ids;
        // Intervals added by a callback are not in this list, so they wait for the next advance.
        for (const interval& timer : m_intervals)
            ids.push_back(timer.id);
        for (int id : ids) {
            auto it = std::find_if(m_intervals.begin(), m_intervals.end(), [id](const interval& t) { return t.id == id; });
            if (it == m_intervals.end() || it->due_ms > m_time_ms)
                continue;
            // Fires once per advance; missed periods are skipped, not caught up.
            it->due_ms += it->period_ms;
            // With a period of 100, due at 1000 and the time now 1250, adding one period gives
            // 1100, still past, so the next is set to 1350. A zero period comes due again on the
            // next advance.
            if (it->due_ms <= m_time_ms)
                it->due_ms = m_time_ms + it->period_ms;
            // Copied out first: the callback may clear this interval or add others, which would
            // invalidate the iterator.
            const as_value function = it->function;
            const as_value this_value = it->this_value;
            const std::vector<as_value> args = it->args;
            m_player->call_method(function, this_value, args.data(), static_cast<int>(args.size()));
        }
    }
    // Runs after the block has closed the script entry and restored the previous root.
    m_player->collect_garbage();
}

int root::add_interval(const as_value& function, const as_value& this_value, float period_ms, std::vector<as_value> args)
{
    if (!function.is_function())
        return 0;
    // Zero, negative and NaN periods all become 0.
    const double period = period_ms > 0 ? period_ms : 0.0;
    m_intervals.push_back(interval{m_next_interval, function, this_value, std::move(args), period, m_time_ms + period});
    return m_next_interval++;
}

bool root::clear_interval(int id)
{
    const auto it = std::find_if(m_intervals.begin(), m_intervals.end(), [id](const interval& t) { return t.id == id; });
    if (it == m_intervals.end())
        return false;
    m_intervals.erase(it);
    return true;
}

as_value root::call_function(std::string_view path, const as_value* args, int count)
{
    script_entry entry(m_player);
    current_root_scope scope(m_player, this);
    as_object* root_object = get_root_object();
    as_value function;
    // The whole path is first tried as a single member name, then resolved as a path such as
    // "MenuManager.onScreenResolutionChange". If neither finds a value the call returns undefined,
    // so a movie need not define the callbacks the host calls.
    if (!root_object->get_member(path, &function))
        get_variable_path(this, path, &function);
    if (function.is_undefined())
        return as_value();
    count = std::max(count, 0);
    // Pushed from last to first, which leaves args[0] on top, at the index handed to the callee.
    // With a count of zero, args is not read and may be null.
    for (int i = count - 1; i >= 0; --i)
        m_env->push(args[i]);
    m_env->set_target(root_object);
    as_value result;
    if (as_function* callee = function.to_function())
        result = callee->call(as_value(root_object), m_env.get(), count, m_env->get_top_index());
    // The arguments are dropped here even when the value found is not a function and nothing was
    // called.
    m_env->drop(count);
    return result;
}

} // namespace gameswf
