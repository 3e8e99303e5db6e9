#pragma once

#include "platform/swf/as_value.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace gameswf {

class action_block;
class as_environment;
class as_object;
class player;

enum prototype_kind {
    PROTO_OBJECT,
    PROTO_FUNCTION,
    PROTO_ARRAY,
    PROTO_STRING,
    PROTO_NUMBER,
    PROTO_BOOLEAN,
    PROTO_COUNT,
};

// One movie: user data, its _global with the builtins, an environment, and the root object
// (the display classes make it the root clip). The movie clock moves only by advance().
class root {
public:
    explicit root(player* owner);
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
    // Moves the movie clock, runs the interval timers that fall due, then collects garbage.
    void advance(float seconds);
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
