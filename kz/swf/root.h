#pragma once

#include "kz/swf/as_value.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace gameswf {

class action_block;
class as_environment;
class as_object;
class display_traversal;
class input_dispatch;
class player;
class sprite_instance;
struct movie_definition;
struct swf_sprite;

enum prototype_kind {
    PROTO_OBJECT,
    PROTO_FUNCTION,
    PROTO_ARRAY,
    PROTO_STRING,
    PROTO_NUMBER,
    PROTO_BOOLEAN,
    PROTO_COUNT,
};

// One movie: user data, its _global with the builtins, an environment, and the root object,
// which is the root clip when the movie has a definition. The movie clock moves only by
// advance(); the timeline moves one frame per 1/rate seconds of it.
class root {
public:
    explicit root(player* owner, std::shared_ptr<const movie_definition> definition = nullptr);
    ~root();
    root(const root&) = delete;
    root& operator=(const root&) = delete;

    void add_ref() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the root.
    void drop_ref();

    void set_userdata(void* data) { m_userdata = data; }
    void* get_userdata() const { return m_userdata; }
    player* get_player() const { return m_player; }
    as_environment* get_environment() const { return m_env.get(); }
    as_object* get_root_object() const { return m_root_object.to_object(); }
    as_object* get_global() const { return m_global.to_object(); }
    as_object* get_prototype(prototype_kind kind) const { return m_prototypes[kind].to_object(); }
    void set_prototype(prototype_kind kind, as_object* proto);
    void set_global(as_object* global);

    // Runs a block's top-level actions with the root object as target and `this`.
    bool run(const std::shared_ptr<const action_block>& block);
    // Moves the movie clock and runs the frames that fall due (at most kMaxFramesPerAdvance; a
    // longer stall drops the rest), then the interval timers, then collects garbage.
    void advance(float seconds);
    static constexpr int kMaxFramesPerAdvance = 8;

    // The display side: the definition, the root clip (null without a definition) and the
    // prototype every clip starts from.
    const std::shared_ptr<const movie_definition>& get_definition() const { return m_definition; }
    sprite_instance* get_root_clip() const;
    as_object* get_clip_prototype() const { return m_clip_proto.to_object(); }
    void set_clip_prototype(as_object* proto) { m_clip_proto = as_value(proto); }
    as_object* get_text_field_prototype() const { return m_text_field_proto.to_object(); }
    void set_text_field_prototype(as_object* proto) { m_text_field_proto = as_value(proto); }
    // Runs the root clip's first frame and its onLoad (once, from the player).
    void start();
    // A symbol a clip can be made of: a sprite of this movie's definition or of one it imports.
    struct symbol {
        std::shared_ptr<const movie_definition> definition;
        const swf_sprite* sprite = nullptr;
    };
    // By name: this movie's exports, then its imports, then the external import table (read from
    // "ExternalSwfAssets.swf" once, the first time one of its names is asked for).
    bool find_symbol(std::string_view name, symbol& out);
    // An imported character by the id the importing movie gave it.
    bool find_imported(int id, symbol& out);
    // A sprite's DoInitAction blocks, the first time they are asked for.
    void run_init_actions(int sprite_id);
    // A block with `target` as target and `this`, inside the running entry.
    void run_block_on(const std::shared_ptr<const action_block>& block, as_object* target);

    // Pointer state in movie twips.
    float mouse_x_twips() const { return m_mouse_x; }
    float mouse_y_twips() const { return m_mouse_y; }
    // The pointer in viewport pixels, the button bits and the wheel (already divided by 40).
    void notify_mouse_state(int x, int y, int buttons, int wheel);
    // A key code 0..255 going down or up, from a player's controller.
    void notify_key_event(int player_index, int code, bool down, int controller);
    input_dispatch& input() { return *m_input; }
    // 0 plain, 1 hand over the active clip; a pending Mouse.show (2) or Mouse.hide (3) first.
    int take_cursor_kind();

    // Hands the frame to the render handler (begin_display with the viewport and the visible
    // rectangle, the display list in depth order, the cursor, end_display) and returns the texture
    // the handler reports; without a handler nothing is drawn. `keep_background` keeps the
    // background's alpha (else clears it).
    void* display(bool keep_background);

    // Fits the movie's frame into the viewport, keeping its aspect and centring it; on a change
    // the root clip gets "frameOffsetX"/"frameOffsetY" (movie pixels) and
    // "MenuManager.onScreenResolutionChange" is called.
    void set_display_viewport(int x, int y, int width, int height);
    struct viewport {
        int x = 0, y = 0, width = 0, height = 0;
        float scale = 0;       // viewport pixels per twip
        float pixel_scale = 0; // viewport pixels per movie pixel
        float offset_x = 0, offset_y = 0;
        float visible_width = 0, visible_height = 0; // twips
    };
    const viewport& get_viewport() const { return m_viewport; }
    // Milliseconds of movie time.
    int get_timer() const { return m_time_ms < 2147483647.0 ? static_cast<int>(m_time_ms) : 2147483647; }

    // Math.random's generator, seeded per root.
    void set_random_seed(uint32_t seed) { m_random = seed != 0 ? seed : 0x9E3779B9u; }
    // A float in [0, 1).
    float next_random();

    // Looks the dotted path up as a member of the root object, else as a variable path; calls it
    // with the root object as `this` and the arguments (argument 0 first). Undefined for a
    // path that resolves to nothing.
    as_value call_function(std::string_view path, const as_value* args, int count);

    int add_interval(const as_value& function, const as_value& this_value, float period_ms, std::vector<as_value> args);
    bool clear_interval(int id);

private:
    struct interval {
        int id;
        as_value function;
        as_value this_value;
        std::vector<as_value> args;
        double period_ms;
        double due_ms;
    };

    player* m_player;
    std::shared_ptr<const movie_definition> m_definition;
    as_value m_clip_proto;
    as_value m_text_field_proto;
    std::vector<int> m_inited_sprites;
    struct imported {
        symbol what;
        std::string name;
    };
    std::vector<std::pair<int, imported>> m_imports;
    bool m_external_resolved = false;
    void import_assets(const std::string& url, const std::vector<struct swf_asset>& assets);
    void resolve_external_imports();
    double m_frame_time_ms = 0;
    float m_mouse_x = 0, m_mouse_y = 0;
    std::unique_ptr<input_dispatch> m_input;
    std::unique_ptr<display_traversal> m_traversal;
    viewport m_viewport;
    std::atomic<int> m_refs{1};
    void* m_userdata = nullptr;
    std::unique_ptr<as_environment> m_env;
    as_value m_global;
    as_value m_root_object;
    as_value m_prototypes[PROTO_COUNT];
    std::vector<interval> m_intervals;
    int m_next_interval = 1;
    double m_time_ms = 0;
    uint32_t m_random = 0x9E3779B9u;
};

} // namespace gameswf
