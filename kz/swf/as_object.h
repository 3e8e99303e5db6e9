#pragma once

#include "kz/swf/as_string.h"
#include "kz/swf/as_value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gameswf {

class player;

// Where an action last found a member: the layout stamp of the object that held it and the
// member's slot there (0: nothing remembered). Each object's layout has a stamp of its own that no
// other object or layout ever gets, so a remembered slot is used only on the very object and table
// it was found in. Relaxed atomic: actions of a block shared between players on two threads may
// remember at once, and either slot is then a sound one.
using member_cache = std::atomic<uint64_t>;

enum member_flag : uint8_t {
    DONT_ENUM = 1,
    DONT_DELETE = 2,
    READ_ONLY = 4,
};

// Names ignore ASCII case: the key of the member index.
std::string fold_name(std::string_view name);
inline char fold_char(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Whether `name` is `folded` (a name in lower case) but for ASCII case.
bool name_is(std::string_view name, std::string_view folded);

// A name as the tables key it, folded only when it has an upper-case letter: most names are
// looked up as they are, without a copy.
class folded_name {
public:
    explicit folded_name(std::string_view name);
    folded_name(const folded_name&) = delete;
    folded_name& operator=(const folded_name&) = delete;
    std::string_view view() const { return m_view; }

private:
    std::string m_folded;
    std::string_view m_view;
};

// Hash and equality of the member tables, both blind to ASCII case, so that a table is searched
// by the name as the script wrote it, without folding a copy first.
struct name_hash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const
    {
        // FNV-1a: names are short, and this runs on every member access.
        uint64_t hash = 14695981039346656037ull;
        for (const char c : name)
            hash = (hash ^ static_cast<unsigned char>(fold_char(c))) * 1099511628211ull;
        return static_cast<size_t>(hash);
    }
};
struct name_equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (fold_char(a[i]) != fold_char(b[i]))
                return false;
        }
        return true;
    }
};

// A script object of a player's heap: an insertion-ordered member table with a case-folded
// index, a prototype, watchers and getter/setter members. Objects are freed only by the player's
// collector (or with the player).
class as_object {
public:
    explicit as_object(player* owner);
    virtual ~as_object();
    as_object(const as_object&) = delete;
    as_object& operator=(const as_object&) = delete;

    player* get_player() const { return m_player; }

    // The look-up scripts see: for plain objects and functions the builtin table of objects
    // first, then own members, then the prototype chain. A getter member answers through its
    // getter. A miss returns false and leaves `out` as it was.
    virtual bool get_member(std::string_view name, as_value* out);
    // Adds or replaces in place; a setter found on the object or its prototype chain is called
    // instead, and a watcher of the name decides the stored value. False when the member is
    // read-only.
    virtual bool set_member(std::string_view name, const as_value& value);

    // Own members only, the raw slot (a getter/setter pair stays a PROPERTY value).
    bool get_own_member(std::string_view name, as_value* out) const;
    bool has_own_member(std::string_view name) const { return find(name) >= 0; }
    // Own member stored as given, bypassing setters and watchers (builtin set-up).
    void init_member(std::string_view name, const as_value& value, uint8_t flags = 0);
    bool delete_member(std::string_view name);
    void set_member_flags(std::string_view name, uint8_t flags);

    int member_count() const { return static_cast<int>(m_members.size()); }
    const std::string& member_name(int index) const { return m_members[index].name; }
    const as_value& member_value(int index) const { return m_members[index].value; }
    uint8_t member_flags(int index) const { return m_members[index].flags; }
    // Every own member copied into `target` (added or replaced there), in table order.
    void copy_members_to(as_object* target) const;

    // The member `cache` remembers, when it remembers this object's present table and `name`
    // (its case ignored) is the member's: read, or written as set_member would write it (no
    // setter, watcher, read-only flag or function on the way). False leaves everything as it was:
    // the caller takes the full look-up. With `fixed_name` the caller uses `cache` with no other
    // name than this one (a name in the action itself), so that a remembered slot, which only this
    // name filled, is taken without comparing the names.
    GAMESWF_ALWAYS_INLINE bool read_cached(std::string_view name, const member_cache& cache, as_value* out, bool fixed_name = false) const
    {
        const member* m = cached_member(name, cache, fixed_name);
        if (m == nullptr)
            return false;
        *out = m->value;
        return true;
    }
    GAMESWF_ALWAYS_INLINE bool write_cached(std::string_view name, const member_cache& cache, const as_value& value)
    {
        if (m_watchers || value.is_function())
            return false;
        const member* m = cached_member(name, cache, false);
        if (m == nullptr || (m->flags & READ_ONLY) != 0)
            return false;
        m_members[static_cast<size_t>(m - m_members.data())].value = value;
        return true;
    }
    // Remembers the own member `name` in `cache` when this object's look-up of the name answers
    // with that member (see own_member_answers) and it is a plain value.
    void remember(std::string_view name, member_cache& cache) const;

    as_object* get_proto() const { return m_proto.to_object(); }
    void set_proto(as_object* proto) { m_proto = as_value(proto); }

    bool watch(std::string_view name, const as_value& callback, const as_value& user_data);
    bool unwatch(std::string_view name);
    bool add_property(std::string_view name, const as_value& getter, const as_value& setter);

    virtual bool is_array() const { return false; }
    virtual bool is_function() const { return false; }
    // Sprite instances and display characters: answered by the display classes.
    virtual bool is_clip() const { return false; }
    virtual bool is_character() const { return false; }
    virtual const char* type_name() const { return "object"; }
    // The text and number of the object when a script converts it (through toString/valueOf).
    virtual std::string to_string();
    virtual float to_number();
    // Whether `proto` is on this object's prototype chain.
    bool has_proto(const as_object* proto) const;

    // Every value the object holds, for the collector.
    virtual void visit_values(void (*visit)(const as_value&, void*), void* context) const;
    // Drops every held value (the collector's first step before freeing garbage).
    virtual void clear_values();

    // Counts of values that refer to this object (see as_value).
    void add_ref_count() { ++m_refs; }
    void drop_ref_count() { --m_refs; }
    int ref_count() const { return m_refs; }

protected:
    // Whether get_member and set_member of `name` on this object take its own member, when it has
    // one, before anything else. As built, only for plain objects: a kind with look-ups of its own
    // answers for them.
    virtual bool own_member_answers(std::string_view name) const;
    // Own members, then the prototype chain, without builtin tables.
    bool get_member_default(std::string_view name, as_value* out);
    // Reads a found slot, calling the getter of a pair.
    bool read_slot(const as_value& slot, as_value* out);

private:
    friend class player;
    struct member {
        std::string name;
        as_value value;
        uint8_t flags = 0;
        size_t hash = 0; // name_hash of the name
    };
    // Tables up to this size are searched in order by hash; larger ones keep an index.
    static constexpr size_t kScannedMembers = 8;
    struct watcher {
        as_value callback;
        as_value user_data;
    };

    int find(std::string_view name) const;
    // A slot keeps its member's name while the layout stamp stays: the names are compared only
    // for a cache that more than one name may have filled.
    GAMESWF_ALWAYS_INLINE const member* cached_member(std::string_view name, const member_cache& cache, bool fixed_name) const
    {
        const uint64_t key = cache.load(std::memory_order_relaxed);
        if ((key >> kSlotBits) != m_layout)
            return nullptr;
        const member& m = m_members[static_cast<size_t>(key & kSlotMask)];
        if (m.value.is_property() || (!fixed_name && !name_equal{}(m.name, name)))
            return nullptr;
        return &m;
    }
    // A new layout stamp: the table gained or lost a member.
    void new_layout();
    void store(std::string_view name, const as_value& value);
    void rebuild_index();

    static constexpr int kSlotBits = 16;
    static constexpr uint64_t kSlotMask = (uint64_t{1} << kSlotBits) - 1;

    player* m_player;
    // The stamp of the member table's present layout (never 0).
    uint64_t m_layout = 0;
    std::vector<member> m_members;
    // Only while the table has more than kScannedMembers members.
    std::unordered_map<std::string, int, name_hash, name_equal> m_index;
    as_value m_proto;
    std::unique_ptr<std::unordered_map<std::string, watcher, name_hash, name_equal>> m_watchers;
    int m_refs = 0;
    // The collector's working fields.
    int m_gc_refs = 0;
    bool m_marked = false;
};

// The getter/setter pair of a member made by addProperty.
class as_property : public as_object {
public:
    as_property(player* owner, const as_value& getter, const as_value& setter)
        : as_object(owner), m_getter(getter), m_setter(setter)
    {
    }
    const as_value& getter() const { return m_getter; }
    const as_value& setter() const { return m_setter; }
    const char* type_name() const override { return "object"; }
    void visit_values(void (*visit)(const as_value&, void*), void* context) const override;
    void clear_values() override;

private:
    as_value m_getter;
    as_value m_setter;
};

GAMESWF_ALWAYS_INLINE void as_value::add_count() const
{
    if (m_type == STRING)
        m_string->add_ref();
    else if (m_object != nullptr)
        m_object->add_ref_count();
}

GAMESWF_ALWAYS_INLINE void as_value::drop_count()
{
    if (m_type == STRING)
        m_string->release();
    else if (m_object != nullptr)
        m_object->drop_ref_count();
}

inline std::string_view as_value::text_view() const
{
    return m_type == STRING ? std::string_view(m_string->text()) : std::string_view();
}

} // namespace gameswf
