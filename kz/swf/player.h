#pragma once

#include "kz/swf/as_value.h"
#include "kz/swf/fn_call.h"
#include "kz/swf/player_lock.h"
#include "kz/swf/render/bitmap_info.h"
#include "kz/swf/script_limits.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace gameswf {

class action_block;
class as_array;
class as_environment;
class as_object;
class root;
struct movie_definition;

// State shared by the movies it plays: the heap of script objects with its collector, the
// script budgets, and the lock every entry from outside takes.
class player {
public:
    player();
    ~player();
    player(const player&) = delete;
    player& operator=(const player&) = delete;

    // Objects of the most recently entered (else created) root's prototypes.
    as_object* create_object();
    as_array* create_array();
    // A movie with its own _global and environment; count 1, released with drop_ref().
    root* create_root();
    // A movie instance of a definition: its root clip has run its first frame and onLoad, and
    // the definition's script limits apply to this player's entries.
    root* create_root(std::shared_ptr<const movie_definition> definition);

    void set_base_url(std::string_view url) { m_base_url = url; }
    const std::string& get_base_url() const { return m_base_url; }

    // A movie definition read through the host's file opener; with `use_cache` (or the cache
    // switched on) the definition of that name is kept and reused. Null when the file cannot be
    // read or is refused.
    std::shared_ptr<const movie_definition> create_movie(const std::string& name, bool use_cache);
    bool get_use_cache() const { return m_use_cache; }
    void set_use_cache(bool use) { m_use_cache = use; }
    // Images loaded into clips, by lower-case file name.
    bitmap_ref library_find(const std::string& key) const;
    // Keeps the first entry of a key.
    void library_add(const std::string& key, const bitmap_ref& bitmap);

    script_limits& limits() { return m_limits; }

    // Frees every object that no value held in C++ reaches. Returns the number freed.
    int collect_garbage();
    int object_count() const { return static_cast<int>(m_heap.size()); }

    // This player's object for a native (one per native).
    as_value native_value(as_c_function_ptr function);

    // Calls `function` with `this` and the arguments (argument 0 first), on the function's movie
    // environment or this player's own; undefined when it is not a function.
    as_value call_method(const as_value& function, const as_value& this_value, std::initializer_list<as_value> args = {});
    as_value call_method(const as_value& function, const as_value& this_value, const as_value* args, int count);

    player_lock& lock() { return m_lock; }

    // The root whose code runs now, else the last one created.
    root* current_root() const;
    void set_current_root(root* movie) { m_current_root = movie; }
    root* current_root_raw() const { return m_current_root; }
    as_environment* host_environment() { return m_host_env.get(); }

    // Script budgets of the current entry.
    // Counts one action; false once the entry is aborted.
    bool count_action() { return ++m_actions <= m_limits.max_actions || over_actions(); }
    bool aborted() const { return m_aborted; }
    // Aborts the running entry (the first reason is kept).
    void abort_entry(const char* reason);
    // Logs the abort once, with the block, action offset and (when the block carries its lines)
    // source line where the interpreter saw it.
    void report_abort(const action_block& block, int offset);
    bool enter_call();
    void leave_call() { --m_depth; }
    // The registers of running code, one window per call, opened and closed in call order
    // (a closed window's registers are cleared).
    int open_registers(int count);
    void close_registers(int base);
    as_value& register_at(int index) { return m_registers[static_cast<size_t>(index)]; }
    int call_depth() const { return m_depth; }
    void begin_entry();
    void end_entry();
    // Refuses an allocation over the budget with a log line.
    bool allow_elements(int64_t count);
    bool allow_text(int64_t bytes);

    // Value counts of objects (see as_value).
    void register_object(as_object* object);

    // trace(): logged at info level and handed to the handler (tools and tests print them).
    using trace_handler = void (*)(const char* text, void* context);
    void set_trace_handler(trace_handler handler, void* context)
    {
        m_trace = handler;
        m_trace_context = context;
    }
    void trace(const std::string& text);

    // Aborted entries since the player was made.
    int aborted_entries() const { return m_aborted_entries; }

private:
    friend class root;
    bool over_actions();
    void free_objects(std::vector<as_object*>& garbage);
    void forget_root(root* movie);

    player_lock m_lock;
    std::vector<as_object*> m_heap;
    std::unordered_map<as_c_function_ptr, as_value> m_natives;
    std::unique_ptr<as_environment> m_host_env;
    std::vector<root*> m_roots;
    root* m_current_root = nullptr;
    std::string m_base_url;
    bool m_use_cache = false;
    std::map<std::string, std::shared_ptr<const movie_definition>> m_movie_cache;
    std::map<std::string, bitmap_ref> m_library;
    script_limits m_limits;
    int64_t m_actions = 0;
    int m_depth = 0;
    std::vector<as_value> m_registers;
    int m_register_top = 0;
    int m_entries = 0;
    bool m_aborted = false;
    bool m_abort_logged = false;
    const char* m_abort_reason = "";
    int m_aborted_entries = 0;
    trace_handler m_trace = nullptr;
    void* m_trace_context = nullptr;
};

// Holds the player's lock for a scope.
class player_guard {
public:
    explicit player_guard(player* owner) : m_player(owner) { m_player->lock().lock(); }
    ~player_guard() { m_player->lock().unlock(); }
    player_guard(const player_guard&) = delete;
    player_guard& operator=(const player_guard&) = delete;

private:
    player* m_player;
};

// One entry into script from outside: the budgets count from its start.
class script_entry {
public:
    explicit script_entry(player* owner) : m_guard(owner), m_player(owner) { m_player->begin_entry(); }
    ~script_entry() { m_player->end_entry(); }

private:
    player_guard m_guard;
    player* m_player;
};

} // namespace gameswf
