#pragma once

#include "platform/sqvm/sqValue.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

// The heap objects of the script machine. Memory they hold is charged to their machine's cap.
namespace sqvm {

struct String : Object {
    // The text is first followed by second (a join needs no intermediate copy).
    String(Vm& vm, std::string_view first, std::string_view second = {});
    ~String() override;
    std::string_view view() const { return {m_text.get(), m_length}; }
    const char* c_str() const { return m_text.get(); }
    // Taken when first needed: strings built by joins are rarely used as keys.
    std::uint32_t hash() const;

    std::unique_ptr<char[]> m_text; // NUL-terminated copy
    std::uint32_t m_length;
    mutable std::uint32_t m_hash = 0;
    mutable bool m_hashed = false;
    // Held (weakly) in its machine's table of short strings: two interned strings are equal only
    // when they are the same object.
    bool m_interned = false;
};

// Strings up to this length are interned: names and keys are short, while joins and file contents
// that are rarely compared are not worth a look-up at each creation.
constexpr std::size_t kInternedLength = 40;

std::uint32_t hashBytes(std::string_view text);

// Objects that can hold references, and so take part in cycles.
struct GcObject : Object {
    GcObject(Vm& vm, Type type);
    ~GcObject() override;
    // Calls visit for every value it holds.
    virtual void forEachValue(void (*visit)(const Value&, void*), void* context) const = 0;
    // Drops every held value (the collector breaks cycles with it).
    virtual void clearValues() = 0;
};

// Insertion-ordered hash table. Removal leaves a hole in the entry list, so iteration by position
// stays valid while a foreach changes the table.
struct Table : GcObject {
    struct Entry {
        Value m_key;
        Value m_value;
    };
    explicit Table(Vm& vm);
    ~Table() override;

    const Value* find(const Value& key) const;
    Value* find(const Value& key);
    // False when the memory cap refused the growth.
    bool set(const Value& key, const Value& value);
    bool remove(const Value& key, Value* old);
    void clear();
    std::uint32_t size() const { return m_count; }
    // The entry of the key, or -1.
    std::int32_t findEntry(const Value& key) const { return lookup(key, hashValue(key)); }
    // The next live entry at or after position, or -1.
    std::int32_t nextEntry(std::uint32_t position) const;

    void forEachValue(void (*visit)(const Value&, void*), void* context) const override;
    void clearValues() override { clear(); m_delegate = Value(); }

    std::vector<Entry> m_entries; // null key marks a hole
    std::vector<std::int32_t> m_index; // slot -> entry, -1 free, -2 removed
    std::uint32_t m_count = 0;
    std::size_t m_charged = 0;
    Value m_delegate;
    // Changes, to a value no table of the machine had before, whenever the set of keys changes
    // (and with it maybe an entry's position); a value set in place keeps it.
    std::uint64_t m_shape;

private:
    std::int32_t lookup(const Value& key, std::uint32_t hash) const;
    bool rebuild(std::size_t capacity);
    void recharge();
};

struct Array : GcObject {
    explicit Array(Vm& vm);
    ~Array() override;
    bool append(const Value& v);
    bool resize(std::size_t n);
    void recharge();
    void forEachValue(void (*visit)(const Value&, void*), void* context) const override;
    void clearValues() override;

    std::vector<Value> m_items;
    std::size_t m_charged = 0;
};

// Compiled function: stack bytecode with its constants and nested functions.
struct Instruction {
    std::uint8_t m_op;
    std::int32_t m_a;
    std::int32_t m_b;
};

struct LocalInfo {
    std::string m_name;
    std::int32_t m_slot;
    std::int32_t m_start; // first instruction where it is live
    std::int32_t m_end;   // one past the last
};

struct OuterInfo {
    bool m_fromLocal; // else from the enclosing function's outers
    std::int32_t m_index;
};

struct Proto {
    std::string m_name;
    std::string m_source;
    std::vector<Instruction> m_code;
    std::vector<std::int32_t> m_lines;
    std::vector<Value> m_constants;
    std::vector<std::shared_ptr<Proto>> m_children;
    std::vector<OuterInfo> m_outers;
    std::vector<LocalInfo> m_locals;
    // `#sourceinfo` inside the function: from instruction m_first on, the source is m_source.
    struct SourceChange {
        std::int32_t m_first;
        std::string m_source;
    };
    std::vector<SourceChange> m_sourceChanges;
    const std::string& sourceAt(std::int32_t pc) const;
    std::int32_t m_params = 0; // not counting this
    std::int32_t m_slots = 0;  // this, parameters and locals
    std::int32_t m_maxStack = 0;
    Vm* m_vm = nullptr;
    std::size_t m_charged = 0;
    // A global read by name from a table `this` that does not have it: where the root table had
    // it while neither it nor the tables' default delegate changed their keys. One per constant.
    struct GlobalCache {
        const Table* m_root = nullptr;
        std::uint64_t m_rootShape = 0;
        const Table* m_delegate = nullptr;
        std::uint64_t m_delegateShape = 0;
        std::int32_t m_entry = -1;
    };
    mutable std::vector<GlobalCache> m_globalCaches;
    ~Proto();
};

struct Class;

struct Closure : GcObject {
    Closure(Vm& vm, std::shared_ptr<const Proto> proto);
    ~Closure() override;
    void forEachValue(void (*visit)(const Value&, void*), void* context) const override;
    void clearValues() override;

    std::shared_ptr<const Proto> m_proto;
    std::vector<Value> m_outers;
    Value m_ownerClass; // the class a method was defined in, for `base`
};

using NativeFunction = std::int32_t (*)(Vm& vm);

struct NativeClosure : GcObject {
    NativeClosure(Vm& vm, NativeFunction function);
    ~NativeClosure() override;
    void forEachValue(void (*visit)(const Value&, void*), void* context) const override;
    void clearValues() override { m_outers.clear(); }

    NativeFunction m_function;
    std::vector<Value> m_outers;
    std::string m_name;
    // Parameter check: count (0 none, >0 exact, <0 at least -count) and one mask per position.
    std::int32_t m_paramCount = 0;
    std::vector<std::uint32_t> m_typeMasks;
};

using ReleaseHook = std::int32_t (*)(void* userPointer, std::int32_t size);

struct Class : GcObject {
    explicit Class(Vm& vm);
    ~Class() override;
    void forEachValue(void (*visit)(const Value&, void*), void* context) const override;
    void clearValues() override;
    // Looks the key up in this class and its bases.
    const Value* find(const Value& key) const;

    Value m_base;
    Value m_members; // a Table: methods, fields' defaults, metamethods
    void* m_typeTag = nullptr;
    ReleaseHook m_hook = nullptr;
    bool m_locked = false;
    // The positions in the members table's entries of the members each instance gets a copy of
    // (anything but a method), in the table's order. Taken again whenever the table's layout stamp
    // is not the one they were taken at; the first instantiation locks the class, so that after it
    // no script changes its members.
    const std::vector<std::int32_t>& fieldEntries();
    std::vector<std::int32_t> m_fieldEntries;
    std::uint64_t m_fieldShape = 0; // no table has stamp 0
};

struct Instance : GcObject {
    Instance(Vm& vm, Class* cls);
    ~Instance() override;
    void forEachValue(void (*visit)(const Value&, void*), void* context) const override;
    void clearValues() override;
    // Runs the release hook once.
    void runHook();

    Value m_class;
    Value m_fields; // a Table
    void* m_userPointer = nullptr;
    ReleaseHook m_hook = nullptr;
    bool m_hookDone = false;
};

struct Blob : GcObject {
    explicit Blob(Vm& vm);
    ~Blob() override;
    bool resize(std::size_t n);
    void forEachValue(void (*)(const Value&, void*), void*) const override {}
    void clearValues() override {}

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
    std::size_t m_charged = 0;
};

// Inline: every table lookup goes through these.
inline bool rawEqual(const Value& a, const Value& b) {
    if (a.m_type != b.m_type) return false;
    switch (a.m_type) {
    case Type::Null: return true;
    case Type::Integer: return a.m_int == b.m_int;
    case Type::Float: return a.m_float == b.m_float;
    case Type::Bool: return a.m_bool == b.m_bool;
    case Type::UserPointer: return a.m_pointer == b.m_pointer;
    case Type::String: {
        const String* x = a.as<String>();
        const String* y = b.as<String>();
        if (x == y)
            return true;
        if (x->m_interned && y->m_interned)
            return false;
        return x->m_length == y->m_length && x->hash() == y->hash() && x->view() == y->view();
    }
    default: return a.m_object == b.m_object;
    }
}

inline std::uint32_t hashValue(const Value& v) {
    switch (v.m_type) {
    case Type::Integer: return static_cast<std::uint32_t>(v.m_int) * 2654435761u;
    case Type::Float: {
        std::uint32_t bits;
        std::memcpy(&bits, &v.m_float, sizeof bits);
        return bits * 2654435761u;
    }
    case Type::Bool: return v.m_bool ? 1u : 2u;
    case Type::String: return v.as<String>()->hash();
    case Type::Null: return 0;
    default: {
        auto p = reinterpret_cast<std::uintptr_t>(v.m_pointer);
        return static_cast<std::uint32_t>((p >> 4) ^ (p >> 32)) * 2654435761u;
    }
    }
}

} // namespace sqvm
