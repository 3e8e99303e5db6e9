/*
 * Implements the script object: an ordered member table searched by case-blind name, with
 * prototypes, getter/setter pairs and watchers on top. Searches go through find(), so a change of
 * the table's shape must keep m_index and the layout stamp in step with it. Reads may run a
 * getter, writes a setter or a watcher. Script run that way can alter the same table, so slots are
 * copied before it or looked up again after it.
 */
#include "kz/swf/as_object.h"

#include "kz/swf/as_function.h"
#include "kz/swf/builtin_tables.h"
#include "kz/swf/player.h"

#include <cmath>
#include <typeinfo>

namespace gameswf {

std::string fold_name(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = fold_char(c);
    return folded;
}

bool name_is(std::string_view name, std::string_view folded)
{
    if (name.size() != folded.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (fold_char(name[i]) != folded[i])
            return false;
    }
    return true;
}

// Without an upper-case letter the view points into the caller's text, which must then outlive
// this object; otherwise it points at m_folded.
folded_name::folded_name(std::string_view name) : m_view(name)
{
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') {
            m_folded = fold_name(name);
            m_view = m_folded;
            return;
        }
    }
}

namespace {
// Layout stamps of every object of the process: 48 bits, never used up.
std::atomic<uint64_t> next_layout_stamp{1};
} // namespace

as_object::as_object(player* owner) : m_player(owner)
{
    // The stamp must leave 0 before the object is used: an empty cache holds key 0, whose stamp
    // part would otherwise match and index an empty table.
    new_layout();
    if (m_player != nullptr)
        m_player->register_object(this);
}

as_object::~as_object() = default;

int as_object::find(std::string_view name) const
{
    if (m_members.size() > kScannedMembers) {
        const auto it = m_index.find(name);
        return it == m_index.end() ? -1 : it->second;
    }
    // Up to eight members, a differing hash skips the name comparison; the name is still checked
    // because two names may share a hash.
    const size_t hash = name_hash{}(name);
    for (size_t i = 0; i < m_members.size(); ++i) {
        if (m_members[i].hash == hash && name_equal{}(m_members[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

void as_object::new_layout()
{
    m_layout = next_layout_stamp.fetch_add(1, std::memory_order_relaxed);
}

void as_object::rebuild_index()
{
    m_index.clear();
    if (m_members.size() <= kScannedMembers)
        return;
    for (size_t i = 0; i < m_members.size(); ++i)
        m_index.emplace(fold_name(m_members[i].name), static_cast<int>(i));
}

void as_object::store(std::string_view name, const as_value& value)
{
    const int index = find(name);
    if (index >= 0) {
        // Replacing in place keeps the slot number, so the layout stamp and remembered slots stay
        // good; the member's flags are kept too.
        m_members[index].value = value;
        return;
    }
    m_members.push_back(member{std::string(name), value, 0, name_hash{}(name)});
    new_layout();
    // The ninth member builds the index for all nine; from the tenth on, only the new one is
    // added.
    if (m_members.size() == kScannedMembers + 1)
        rebuild_index();
    else if (m_members.size() > kScannedMembers + 1)
        m_index.emplace(fold_name(name), static_cast<int>(m_members.size()) - 1);
}

bool as_object::read_slot(const as_value& slot, as_value* out)
{
    if (as_object* pair = slot.property_object()) {
        const as_value getter = static_cast<as_property*>(pair)->getter();
        *out = m_player->call_method(getter, as_value(this));
        return true;
    }
    *out = slot;
    return true;
}

namespace {
bool is_proto_name(std::string_view name)
{
    return name_is(name, "__proto__");
}
} // namespace

bool as_object::get_member_default(std::string_view name, as_value* out)
{
    if (is_proto_name(name)) {
        *out = m_proto;
        return true;
    }
    int depth = 0;
    // The step limit ends the walk even when set_proto, which checks nothing, has closed a loop.
    for (as_object* object = this; object != nullptr && depth < 256; object = object->get_proto(), ++depth) {
        const int index = object->find(name);
        if (index >= 0) {
            const as_value& found = object->m_members[index].value;
            if (!found.is_property()) {
                *out = found;
                return true;
            }
            // Copied first: a getter may change the member table.
            const as_value slot = found;
            // Runs on the starting object, so a getter inherited from a prototype still gets this
            // object as `this`.
            return read_slot(slot, out);
        }
    }
    return false;
}

bool as_object::get_member(std::string_view name, as_value* out)
{
    if (m_player != nullptr) {
        if (const as_c_function_ptr builtin = builtin_tables::find(BUILTIN_OBJECT, name)) {
            *out = m_player->native_value(builtin);
            return true;
        }
    }
    return get_member_default(name, out);
}

bool as_object::set_member(std::string_view name, const as_value& value)
{
    if (is_proto_name(name)) {
        // A prototype chain that reaches this object again is refused.
        as_object* proto = value.to_object();
        if (proto == this || (proto != nullptr && proto->has_proto(this)))
            return false;
        m_proto = proto != nullptr ? as_value(proto) : as_value::null();
        return true;
    }
    // A getter/setter pair on the object or its prototypes takes the store.
    int own_index = -1;
    int depth = 0;
    for (as_object* object = this; object != nullptr && depth < 256; object = object->get_proto(), ++depth) {
        const int index = object->find(name);
        if (index < 0)
            continue;
        // Only the object's own flag refuses; a read-only plain member of a prototype is hidden by
        // a new own member.
        if (object == this && (m_members[index].flags & READ_ONLY) != 0)
            return false;
        if (as_object* pair = object->m_members[index].value.property_object()) {
            const as_value setter = static_cast<as_property*>(pair)->setter();
            m_player->call_method(setter, as_value(this), {value});
            return true;
        }
        if (object == this)
            own_index = index;
        // The nearest holder decides: a plain member here hides a setter further up the chain.
        break;
    }
    // A plain value over an own member, with no watcher to run: stored in its slot at once.
    if (own_index >= 0 && !m_watchers && !value.is_function()) {
        // No script has run since find(), so own_index still names the slot. Functions take the
        // long way because on_stored must see them.
        m_members[own_index].value = value;
        return true;
    }
    as_value stored = value;
    if (m_watchers) {
        const auto it = m_watchers->find(name);
        if (it != m_watchers->end()) {
            // Copied because the callback may call unwatch and destroy the entry. A member not yet
            // there hands over undefined as its old value.
            const watcher w = it->second;
            as_value old;
            get_own_member(name, &old);
            stored = m_player->call_method(w.callback, as_value(this), {as_value(name), old, value, w.user_data});
        }
    }
    if (as_function* function = stored.to_function())
        function->on_stored(this, name);
    // Looks the name up afresh, since the watcher may have added or deleted members and moved the
    // slots.
    store(name, stored);
    return true;
}

// The exact type test shuts out derived classes, which may override get_member. A name that a
// builtin also answers is refused because the builtin would win over the own member.
bool as_object::own_member_answers(std::string_view name) const
{
    // A plain object asks the object builtins first.
    return typeid(*this) == typeid(as_object) && m_player != nullptr && builtin_tables::find(BUILTIN_OBJECT, name) == nullptr;
}

void as_object::remember(std::string_view name, member_cache& cache) const
{
    // __proto__ has no slot, and a stamp of 2^48 or more would lose its top bits in the shift
    // below.
    if (is_proto_name(name) || (m_layout >> (64 - kSlotBits)) != 0)
        return;
    const int index = find(name);
    if (index < 0 || static_cast<uint64_t>(index) > kSlotMask || m_members[index].value.is_property() || !own_member_answers(name))
        return;
    // Layout 5 and slot 3 give 5 * 65536 + 3 = 327683; cached_member splits it again with
    // kSlotBits and kSlotMask.
    cache.store((m_layout << kSlotBits) | static_cast<uint64_t>(index), std::memory_order_relaxed);
}

bool as_object::get_own_member(std::string_view name, as_value* out) const
{
    const int index = find(name);
    if (index < 0)
        return false;
    *out = m_members[index].value;
    return true;
}

void as_object::init_member(std::string_view name, const as_value& value, uint8_t flags)
{
    if (as_function* function = value.to_function())
        function->on_stored(this, name);
    store(name, value);
    // store() keeps the old flags of a replaced member, so they are set afterwards in either case.
    m_members[find(name)].flags = flags;
}

bool as_object::delete_member(std::string_view name)
{
    const int index = find(name);
    if (index < 0 || (m_members[index].flags & DONT_DELETE) != 0)
        return false;
    // Later members move down one slot, so indices past the gap go stale: the new stamp drops
    // remembered slots, and the index is built anew, or left empty once eight or fewer remain.
    m_members.erase(m_members.begin() + index);
    new_layout();
    rebuild_index();
    return true;
}

void as_object::set_member_flags(std::string_view name, uint8_t flags)
{
    const int index = find(name);
    if (index >= 0)
        m_members[index].flags = flags;
}

void as_object::copy_members_to(as_object* target) const
{
    if (target == nullptr || target == this)
        return;
    // A copy first: the target's setters and watchers may change this table.
    const std::vector<member> members = m_members;
    for (const member& m : members)
        target->set_member(m.name, m.value);
}

bool as_object::watch(std::string_view name, const as_value& callback, const as_value& user_data)
{
    if (!callback.is_function())
        return false;
    if (!m_watchers)
        m_watchers = std::make_unique<std::unordered_map<std::string, watcher, name_hash, name_equal>>();
    (*m_watchers)[fold_name(name)] = watcher{callback, user_data};
    return true;
}

bool as_object::unwatch(std::string_view name)
{
    if (!m_watchers)
        return false;
    const auto it = m_watchers->find(name);
    if (it == m_watchers->end())
        return false;
    m_watchers->erase(it);
    return true;
}

bool as_object::add_property(std::string_view name, const as_value& getter, const as_value& setter)
{
    if (name.empty() || !getter.is_function() || m_player == nullptr)
        return false;
    as_property* pair = new as_property(m_player, getter, setter.is_function() ? setter : as_value::null());
    // An existing member keeps its slot and stamp here; cached_member still turns the cache down
    // because it tests for a PROPERTY value.
    store(name, as_value::property(pair));
    return true;
}

bool as_object::has_proto(const as_object* proto) const
{
    int depth = 0;
    for (const as_object* object = get_proto(); object != nullptr && depth < 256; object = object->get_proto(), ++depth) {
        if (object == proto)
            return true;
    }
    return false;
}

std::string as_object::to_string()
{
    as_value method;
    if (m_player != nullptr && get_member("toString", &method) && method.is_function()) {
        const as_value result = m_player->call_method(method, as_value(this));
        // An object result is not converted in turn, as a toString that returns its own object
        // would recurse without end.
        if (!result.is_object() && !result.is_undefined())
            return result.to_string();
    }
    return "[object Object]";
}

float as_object::to_number()
{
    as_value method;
    if (m_player != nullptr && get_member("valueOf", &method) && method.is_function()) {
        const as_value result = m_player->call_method(method, as_value(this));
        if (!result.is_object())
            return result.to_number();
    }
    return NAN;
}

// A value held by a derived class must be visited in its own override, as as_property does, and
// dropped in clear_values.
void as_object::visit_values(void (*visit)(const as_value&, void*), void* context) const
{
    for (const member& m : m_members)
        visit(m.value, context);
    visit(m_proto, context);
    if (m_watchers) {
        for (const auto& entry : *m_watchers) {
            visit(entry.second.callback, context);
            visit(entry.second.user_data, context);
        }
    }
}

void as_object::clear_values()
{
    m_members.clear();
    m_index.clear();
    // Remembered slots would otherwise index the emptied table.
    new_layout();
    m_proto = as_value();
    m_watchers.reset();
}

void as_property::visit_values(void (*visit)(const as_value&, void*), void* context) const
{
    as_object::visit_values(visit, context);
    visit(m_getter, context);
    visit(m_setter, context);
}

void as_property::clear_values()
{
    as_object::clear_values();
    m_getter = as_value();
    m_setter = as_value();
}

} // namespace gameswf
