/*
 * Creates script objects and movies for one player, runs calls from the host into script under
 * budgets, and frees objects that are no longer reachable. A host call enters through
 * script_entry, which takes the lock and opens an entry; the counters then abort that entry when a
 * limit is passed, and the outermost end_entry clears the abort. The collector works on m_heap,
 * between entries, by comparing each object's count with the references found inside the heap.
 */
#include "kz/swf/player.h"

#include "kz/swf/as_array.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/as_function.h"
#include "kz/swf/as_object.h"
#include "kz/swf/builtin_tables.h"
#include "kz/swf/host_services.h"
#include "kz/swf/root.h"
#include "kz/swf/swf/movie_definition.h"
#include "kz/swf/swf/swf_reader.h"
#include "kz/swf/vm/action_block.h"
#include "kz/swf/vm/interpreter.h"

#include "kz/base/kzLogSink.h"

#include <algorithm>

namespace gameswf {

namespace {

// The object a value refers to, directly or as a property; null for a plain value. Both collector
// passes use it, so they follow the same references.
as_object* held_object(const as_value& value)
{
    as_object* object = value.to_object();
    return object != nullptr ? object : value.property_object();
}

} // namespace

player::player()
{
    builtin_tables::acquire();
    m_host_env = std::make_unique<as_environment>(this, nullptr);
}

player::~player()
{
    {
        player_guard guard(this);
        // The loop relies on a root's deletion taking it out of m_roots, which is what forget_root
        // is for; without that it would not end.
        while (!m_roots.empty()) {
            KZ_LOG_WARNING("menu player destroyed with a movie still referenced\n");
            delete m_roots.back();
        }
        // The natives and the host environment can hold values that count heap objects, so they go
        // before the heap is freed.
        m_natives.clear();
        m_host_env.reset();
        std::vector<as_object*> all;
        // Emptying m_heap first leaves no list of objects that are about to be deleted.
        all.swap(m_heap);
        free_objects(all);
    }
    builtin_tables::release();
}

as_object* player::create_object()
{
    player_guard guard(this);
    as_object* object = new as_object(this);
    if (root* movie = current_root())
        object->set_proto(movie->get_prototype(PROTO_OBJECT));
    return object;
}

as_array* player::create_array()
{
    player_guard guard(this);
    as_array* array = new as_array(this);
    if (root* movie = current_root())
        array->set_proto(movie->get_prototype(PROTO_ARRAY));
    return array;
}

root* player::create_root()
{
    player_guard guard(this);
    root* movie = new root(this);
    return movie;
}

root* player::create_root(std::shared_ptr<const movie_definition> definition)
{
    if (!definition)
        return create_root();
    root* movie = nullptr;
    {
        player_guard guard(this);
        // The limits belong to the player, so they also change for movies it already plays.
        definition->apply_limits(m_limits);
        movie = new root(this, std::move(definition));
    }
    // The guard above has gone out of scope by now, so start() does not run under it.
    movie->start();
    return movie;
}

std::shared_ptr<const movie_definition> player::create_movie(const std::string& name, bool use_cache)
{
    const bool cached = use_cache || m_use_cache;
    if (cached) {
        const auto it = m_movie_cache.find(name);
        if (it != m_movie_cache.end())
            return it->second;
    }
    const host_services& host = get_host_services();
    std::vector<uint8_t> bytes;
    if (host.open_file == nullptr || !host.open_file(name.c_str(), bytes)) {
        KZ_LOG_WARNING("movie '%s' cannot be read\n", name.c_str());
        return nullptr;
    }
    std::shared_ptr<const movie_definition> definition = swf_reader::read(bytes.data(), bytes.size(), name);
    // A failed read is not cached, so the next request for the name tries the file again.
    if (definition && cached)
        m_movie_cache[name] = definition;
    return definition;
}

bitmap_ref player::library_find(const std::string& key) const
{
    const auto it = m_library.find(key);
    return it != m_library.end() ? it->second : bitmap_ref();
}

void player::library_add(const std::string& key, const bitmap_ref& bitmap)
{
    m_library.emplace(key, bitmap);
}

void player::forget_root(root* movie)
{
    m_roots.erase(std::remove(m_roots.begin(), m_roots.end(), movie), m_roots.end());
    // current_root() would otherwise go on returning a root that is gone; after this it falls back
    // to the newest one left.
    if (m_current_root == movie)
        m_current_root = nullptr;
}

root* player::current_root() const
{
    if (m_current_root != nullptr)
        return m_current_root;
    return m_roots.empty() ? nullptr : m_roots.back();
}

void player::register_object(as_object* object)
{
    m_heap.push_back(object);
}

as_value player::native_value(as_c_function_ptr function)
{
    if (function == nullptr)
        return as_value();
    auto it = m_natives.find(function);
    // The map's own value holds a count from outside the heap, so the collector treats the
    // function object as reachable for as long as the entry exists.
    if (it == m_natives.end())
        it = m_natives.emplace(function, as_value(new as_c_function(this, function))).first;
    return it->second;
}

as_value player::call_method(const as_value& function, const as_value& this_value, std::initializer_list<as_value> args)
{
    return call_method(function, this_value, args.begin(), static_cast<int>(args.size()));
}

as_value player::call_method(const as_value& function, const as_value& this_value, const as_value* args, int count)
{
    as_function* callee = function.to_function();
    if (callee == nullptr || count < 0)
        return as_value();
    // A call made from within a running entry shares its budgets, so once that entry is aborted a
    // nested call returns undefined at once.
    script_entry entry(this);
    if (m_aborted)
        return as_value();
    as_environment* env = m_host_env.get();
    if (auto* script = dynamic_cast<as_script_function*>(callee))
        env = script->get_root()->get_environment();
    else if (root* movie = current_root())
        env = movie->get_environment();
    const int base = env->size();
    // Arguments go on in reverse so that argument 0 ends on top: three arguments are pushed as
    // args[2], args[1], args[0], and the top index passed to the callee points at args[0].
    for (int i = count - 1; i >= 0; --i)
        env->push(args[i]);
    // The script may overwrite the variable that `function` refers to; this copy keeps the callee
    // alive until the call returns.
    const as_value keep_alive = function;
    as_value result = callee->call(this_value, env, count, env->get_top_index());
    // Drops the arguments and whatever else lies above the level found on entry.
    env->truncate(base);
    return result;
}

void player::begin_entry()
{
    // Only the outermost entry resets the budgets. When script calls the host and the host calls
    // script again, m_entries goes from 1 to 2 and the counts carry on, so nesting gains no fresh
    // budget.
    if (m_entries++ == 0) {
        m_actions = 0;
        m_depth = 0;
        m_aborted = false;
    }
}

void player::end_entry()
{
    // The abort stays in force until the outermost entry ends, so all nested calls unwind. If
    // report_abort has not logged it with a position, it is logged here without one.
    if (--m_entries == 0 && m_aborted) {
        if (!m_abort_logged)
            KZ_LOG_ERROR("script aborted: %s exceeded\n", m_abort_reason);
        ++m_aborted_entries;
        m_aborted = false;
    }
}

// Returns false in all cases, because count_action uses it as the right side of its ||. With a
// budget of 100, action 100 still passes and action 101 lands here.
bool player::over_actions()
{
    if (!m_aborted)
        abort_entry("action budget");
    return false;
}

void player::abort_entry(const char* reason)
{
    if (m_aborted)
        return;
    m_aborted = true;
    // Just the pointer is kept, so the text must outlive the entry; the callers here pass string
    // literals.
    m_abort_reason = reason;
    m_abort_logged = false;
}

void player::report_abort(const action_block& block, int offset)
{
    if (!m_aborted || m_abort_logged)
        return;
    m_abort_logged = true;
    const std::string source = block.lines().position_of(offset);
    KZ_LOG_ERROR("script aborted: %s exceeded in block '%s' at offset %d%s%s\n", m_abort_reason, block.label().c_str(), offset,
                 source.empty() ? "" : ", ", source.c_str());
}

int player::open_registers(int count)
{
    const int base = m_register_top;
    m_register_top += count;
    // Growth at least doubles the storage: with 8 registers, a top of 6 and a count of 4, the top
    // becomes 10 and the size 16. Resizing can move the registers, so a reference from register_at
    // must not be held across this call.
    if (m_registers.size() < static_cast<size_t>(m_register_top))
        m_registers.resize(std::max(static_cast<size_t>(m_register_top), m_registers.size() * 2));
    return base;
}

void player::close_registers(int base)
{
    // Clearing from the top down releases what the closed window's values held, so stale registers
    // keep no objects alive.
    while (m_register_top > base)
        m_registers[static_cast<size_t>(--m_register_top)] = as_value();
}

bool player::enter_call()
{
    if (m_aborted)
        return false;
    // A refused call takes its count back, so leave_call belongs only to a call that got true.
    // With a limit of 64, the call at depth 65 aborts the entry.
    if (++m_depth > m_limits.max_recursion) {
        --m_depth;
        abort_entry("recursion budget");
        return false;
    }
    return true;
}

bool player::allow_elements(int64_t count)
{
    // A count equal to the budget passes. A refusal is logged but does not abort the entry; the
    // caller has to act on the result.
    if (count <= m_limits.max_elements)
        return true;
    KZ_LOG_ERROR("script refused an array of %lld elements (budget %d)\n", static_cast<long long>(count), m_limits.max_elements);
    return false;
}

bool player::allow_text(int64_t bytes)
{
    if (bytes <= m_limits.max_text_bytes)
        return true;
    KZ_LOG_ERROR("script refused a text of %lld bytes (budget %d)\n", static_cast<long long>(bytes), m_limits.max_text_bytes);
    return false;
}

void player::trace(const std::string& text)
{
    KZ_LOG_INFO("trace: %s\n", text.c_str());
    if (m_trace != nullptr)
        m_trace(text.c_str(), m_trace_context);
}

int player::collect_garbage()
{
    player_guard guard(this);
    // Values in the interpreter's C++ frames are counted, but raw pointers may be held between
    // them: collect only between entries.
    if (m_entries > 0)
        return 0;
    // The collector works on a copy of each count, so the real counts stay intact.
    for (as_object* object : m_heap) {
        object->m_gc_refs = object->m_refs;
        object->m_marked = false;
    }
    // Takes away one for each reference held inside the heap; what remains comes from C++. If A
    // and B refer to each other and C++ holds A, their counts of 2 and 1 become 1 and 0: A is a
    // root, and B is saved later through A. Without the C++ value both reach 0 and are freed as a
    // cycle.
    for (as_object* object : m_heap) {
        object->visit_values(
            [](const as_value& value, void*) {
                if (as_object* held = held_object(value))
                    --held->m_gc_refs;
            },
            nullptr);
    }
    // Objects with counts from outside the heap are the roots.
    std::vector<as_object*> work;
    for (as_object* object : m_heap) {
        if (object->m_gc_refs > 0) {
            object->m_marked = true;
            work.push_back(object);
        }
    }
    // Marks on discovery rather than on removal from the list, so an object is queued once even in
    // a cycle. The explicit list avoids deep recursion on long chains.
    while (!work.empty()) {
        as_object* object = work.back();
        work.pop_back();
        object->visit_values(
            [](const as_value& value, void* context) {
                as_object* held = held_object(value);
                if (held != nullptr && !held->m_marked) {
                    held->m_marked = true;
                    static_cast<std::vector<as_object*>*>(context)->push_back(held);
                }
            },
            &work);
    }
    std::vector<as_object*> garbage;
    std::vector<as_object*> live;
    live.reserve(m_heap.size());
    for (as_object* object : m_heap)
        (object->m_marked ? live : garbage).push_back(object);
    // The heap lists just the survivors before anything is deleted.
    m_heap.swap(live);
    free_objects(garbage);
    return static_cast<int>(garbage.size());
}

void player::free_objects(std::vector<as_object*>& garbage)
{
    // Every value first, while all the objects they count on still exist.
    for (as_object* object : garbage)
        object->clear_values();
    for (as_object* object : garbage)
        delete object;
}

} // namespace gameswf
