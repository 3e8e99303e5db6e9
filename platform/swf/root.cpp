#include "platform/swf/root.h"

#include "platform/swf/as_environment.h"
#include "platform/swf/as_function.h"
#include "platform/swf/as_object.h"
#include "platform/swf/player.h"
#include "platform/swf/vm/builtins.h"
#include "platform/swf/vm/interpreter.h"

#include <algorithm>

namespace gameswf {

root::root(player* owner) : m_player(owner)
{
    m_env = std::make_unique<as_environment>(owner, this);
    m_player->m_roots.push_back(this);
    install_globals(this);
    as_object* root_object = new as_object(owner);
    root_object->set_proto(get_prototype(PROTO_OBJECT));
    m_root_object = as_value(root_object);
    m_env->set_target(root_object);
}

root::~root()
{
    m_player->forget_root(this);
    m_intervals.clear();
    m_env.reset();
    m_global = as_value();
    m_root_object = as_value();
    for (as_value& proto : m_prototypes)
        proto = as_value();
}

void root::drop_ref()
{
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
    return static_cast<float>(m_random >> 8) / 16777216.0f;
}

namespace {

// Makes `movie` the player's current root for a scope.
class current_root_scope {
public:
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
    const int base = m_env->size();
    const bool ok = execute_block(this, block, get_root_object());
    m_env->truncate(base);
    return ok;
}

void root::advance(float seconds)
{
    {
        script_entry entry(m_player);
        current_root_scope scope(m_player, this);
        if (seconds > 0)
            m_time_ms += static_cast<double>(seconds) * 1000.0;
        // Callbacks may add or clear intervals: walk by id.
        std::vector<int> ids;
        for (const interval& timer : m_intervals)
            ids.push_back(timer.id);
        for (int id : ids) {
            auto it = std::find_if(m_intervals.begin(), m_intervals.end(), [id](const interval& t) { return t.id == id; });
            if (it == m_intervals.end() || it->due_ms > m_time_ms)
                continue;
            // Fires once per advance; missed periods are skipped, not caught up.
            it->due_ms += it->period_ms;
            if (it->due_ms <= m_time_ms)
                it->due_ms = m_time_ms + it->period_ms;
            const as_value function = it->function;
            const as_value this_value = it->this_value;
            const std::vector<as_value> args = it->args;
            m_player->call_method(function, this_value, args.data(), static_cast<int>(args.size()));
        }
    }
    m_player->collect_garbage();
}

int root::add_interval(const as_value& function, const as_value& this_value, float period_ms, std::vector<as_value> args)
{
    if (!function.is_function())
        return 0;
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
    if (!root_object->get_member(path, &function))
        get_variable_path(this, path, &function);
    if (function.is_undefined())
        return as_value();
    count = std::max(count, 0);
    for (int i = count - 1; i >= 0; --i)
        m_env->push(args[i]);
    m_env->set_target(root_object);
    as_value result;
    if (as_function* callee = function.to_function())
        result = callee->call(as_value(root_object), m_env.get(), count, m_env->get_top_index());
    m_env->drop(count);
    return result;
}

} // namespace gameswf
