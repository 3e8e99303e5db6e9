/*
 * Implements the heap objects of the script machine and the conversions and hashing they rely on.
 * Constructors charge an object's own size to the machine and destructors give it back, while
 * growing containers keep the size of their buffers in m_charged so that both sides match. Growth
 * that can fail asks the machine first and returns false with the contents unchanged. The
 * collector walks references through forEachValue and cuts them with clearValues, after which the
 * objects can still be destroyed normally. Tables also take a new shape stamp from the machine
 * whenever their keys change, and cached entry positions are checked against it.
 */
#include "platform/sqvm/sqObjects.h"

#include "platform/sqvm/sqVm.h"

#include <cmath>
#include <cstring>

namespace sqvm {

// Deletion is left to the object's machine, so the object is not destroyed inside this call.
void releaseObject(Object* object) { object->m_vm->freeLater(object); }

std::int32_t floatToInt(float f) {
    if (std::isnan(f)) return 0;
    // Casting a float outside the int range is undefined, so both ends are clamped first.
    // 2147483647 has no exact float and the constant rounds to 2147483648, hence >= and not >.
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(f);
}

std::int32_t Value::toInt() const {
    switch (m_type) {
    case Type::Integer: return m_int;
    case Type::Float: return floatToInt(m_float);
    case Type::Bool: return m_bool ? 1 : 0;
    default: return 0;
    }
}

const char* typeName(Type type) {
    switch (type) {
    case Type::Null: return "null";
    case Type::Integer: return "integer";
    case Type::Float: return "float";
    case Type::Bool: return "bool";
    case Type::UserPointer: return "userpointer";
    case Type::String: return "string";
    case Type::Table: return "table";
    case Type::Array: return "array";
    case Type::Closure: case Type::NativeClosure: return "function";
    case Type::Class: return "class";
    case Type::Instance: return "instance";
    case Type::Blob: return "blob";
    }
    return "unknown";
}

// FNV-1a in 32 bits. The cast to unsigned char keeps bytes above 127 from being sign-extended, so
// the hash does not depend on the signedness of char.
std::uint32_t hashBytes(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

String::String(Vm& vm, std::string_view first, std::string_view second)
    : Object(vm, Type::String), m_text(new char[first.size() + second.size() + 1]),
      m_length(static_cast<std::uint32_t>(first.size() + second.size())) {
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!first.empty()) std::memcpy(m_text.get(), first.data(), first.size());
    if (!second.empty()) std::memcpy(m_text.get() + first.size(), second.data(), second.size());
    m_text[m_length] = '\0';
    vm.charge(sizeof(String) + m_length + 1);
    vm.work(m_length);
}

// The cached value is never reset, so the text must not change once the string has been hashed.
std::uint32_t String::hash() const {
    if (!m_hashed) {
        m_hash = hashBytes(view());
        m_hashed = true;
    }
    return m_hash;
}

String::~String()
{
    // The machine's table of short strings does not own its entries, so the string has to leave it
    // before its memory goes.
    if (m_interned)
        m_vm->forgetString(this);
    m_vm->uncharge(sizeof(String) + m_length + 1);
}

GcObject::GcObject(Vm& vm, Type type) : Object(vm, type) {}

GcObject::~GcObject() { m_vm->gcUnlink(this); }

// --- Table ---------------------------------------------------------------------------------------

Table::Table(Vm& vm) : GcObject(vm, Type::Table), m_shape(vm.nextShape())
{
    vm.charge(sizeof(Table));
}

Table::~Table() {
    m_vm->uncharge(sizeof(Table) + m_charged);
}

// Linear probing from the hash's home slot. The index size is a power of two, so the mask replaces
// a modulo. A removed slot (-2) is passed over, and a free one (-1) ends the search. The loop ends
// because set keeps the entries, holes included, to at most half of the slots.
std::int32_t Table::lookup(const Value& key, std::uint32_t hash) const {
    if (m_index.empty()) return -1;
    std::size_t mask = m_index.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        std::int32_t e = m_index[i];
        if (e == -1) return -1;
        if (e >= 0 && rawEqual(m_entries[static_cast<std::size_t>(e)].m_key, key)) return e;
    }
}

const Value* Table::find(const Value& key) const {
    std::int32_t e = lookup(key, hashValue(key));
    return e < 0 ? nullptr : &m_entries[static_cast<std::size_t>(e)].m_value;
}

Value* Table::find(const Value& key) {
    std::int32_t e = lookup(key, hashValue(key));
    return e < 0 ? nullptr : &m_entries[static_cast<std::size_t>(e)].m_value;
}

// Brings the charge in line with the capacities actually held. It records memory already allocated
// and cannot refuse it, so code that grows the table tests the cap beforehand.
void Table::recharge() {
    std::size_t now = m_entries.capacity() * sizeof(Entry) + m_index.capacity() * sizeof(std::int32_t);
    if (now > m_charged) m_vm->charge(now - m_charged);
    else m_vm->uncharge(m_charged - now);
    m_charged = now;
}

// Drops the holes and builds a new index with room for at least capacity entries at half load. A
// capacity of 10 needs 20 slots, which rounds up to 32 slots and 16 entries. Entry positions may
// change here.
bool Table::rebuild(std::size_t capacity) {
    std::size_t slots = 8;
    while (slots < capacity * 2) slots *= 2;
    std::size_t want = (slots / 2) * sizeof(Entry) + slots * sizeof(std::int32_t);
    if (!m_vm->work(want)) return false;
    // Tests the cap before anything is changed, then gives the amount back, since recharge at the
    // end books the real capacities.
    if (want > m_charged && !m_vm->charge(want - m_charged)) return false;
    m_vm->uncharge(want > m_charged ? want - m_charged : 0);
    std::vector<Entry> entries;
    entries.reserve(slots / 2);
    for (Entry& e : m_entries) {
        if (!e.m_key.isNull()) entries.push_back(std::move(e));
    }
    m_entries.swap(entries);
    m_index.assign(slots, -1);
    m_shape = m_vm->nextShape();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::size_t mask = slots - 1;
        // The keys are already known to be distinct, so finding a free slot is enough and no keys
        // are compared.
        std::size_t at = hashValue(m_entries[i].m_key) & mask;
        while (m_index[at] != -1) at = (at + 1) & mask;
        m_index[at] = static_cast<std::int32_t>(i);
    }
    recharge();
    return true;
}

// Replaces the value of a key in place, or appends a new entry. The key must not be null: a null
// key marks a hole, and the next rebuild would drop it.
bool Table::set(const Value& key, const Value& value) {
    std::uint32_t hash = hashValue(key);
    std::int32_t e = lookup(key, hash);
    if (e >= 0) {
        m_entries[static_cast<std::size_t>(e)].m_value = value;
        return true;
    }
    // Holes count here, but the new size comes from the live count, so a table with many removals
    // gets compacted. The first key gives 8 slots; the fifth, with 4 entries present, has 10 > 8
    // and rebuilds for 10 entries, giving 32 slots.
    if ((m_entries.size() + 1) * 2 > m_index.size()) {
        if (!rebuild(m_count + 1 > 4 ? (m_count + 1) * 2 : 4)) return false;
    }
    std::size_t mask = m_index.size() - 1;
    // The key is known to be absent, so the first free or removed slot will do.
    std::size_t at = hash & mask;
    while (m_index[at] >= 0) at = (at + 1) & mask;
    m_index[at] = static_cast<std::int32_t>(m_entries.size());
    m_entries.push_back({key, value});
    ++m_count;
    m_shape = m_vm->nextShape();
    return true;
}

// Returns false if the key is absent. old may be null when the caller does not want the value.
bool Table::remove(const Value& key, Value* old) {
    std::uint32_t hash = hashValue(key);
    if (m_index.empty()) return false;
    std::size_t mask = m_index.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        std::int32_t e = m_index[i];
        if (e == -1) return false;
        if (e >= 0 && rawEqual(m_entries[static_cast<std::size_t>(e)].m_key, key)) {
            Entry& entry = m_entries[static_cast<std::size_t>(e)];
            if (old) *old = entry.m_value;
            // Marking the slot free (-1) would end the probe too early for keys that were placed
            // beyond it.
            m_index[i] = -2;
            m_shape = m_vm->nextShape();
            // Moving the key out must leave it null, which makes the entry a hole. Both locals are
            // released at return, when index, stamp and count already agree.
            Value k = std::move(entry.m_key);
            Value v = std::move(entry.m_value);
            --m_count;
            return true;
        }
    }
}

// The entries are swapped into a local and released at the end, when the table is already empty
// and consistent. The delegate is kept.
void Table::clear() {
    std::vector<Entry> entries;
    entries.swap(m_entries);
    m_index.clear();
    m_index.shrink_to_fit();
    m_count = 0;
    m_shape = m_vm->nextShape();
    recharge();
}

// To iterate, start at 0 and continue from the returned position plus one.
std::int32_t Table::nextEntry(std::uint32_t position) const {
    for (std::size_t i = position; i < m_entries.size(); ++i) {
        if (!m_entries[i].m_key.isNull()) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Holes and an unset delegate are passed on too, so visit must accept null values.
void Table::forEachValue(void (*visit)(const Value&, void*), void* context) const {
    for (const Entry& e : m_entries) {
        visit(e.m_key, context);
        visit(e.m_value, context);
    }
    visit(m_delegate, context);
}

// --- Array ---------------------------------------------------------------------------------------

Array::Array(Vm& vm) : GcObject(vm, Type::Array) { vm.charge(sizeof(Array)); }

Array::~Array() { m_vm->uncharge(sizeof(Array) + m_charged); }

void Array::recharge() {
    std::size_t now = m_items.capacity() * sizeof(Value);
    if (now > m_charged) m_vm->charge(now - m_charged);
    else m_vm->uncharge(m_charged - now);
    m_charged = now;
}

// Doubles the capacity when full, starting at 4. Going from 4 to 8 tests the cap for 4 more
// values, gives them back and lets recharge book the real capacity.
bool Array::append(const Value& v) {
    if (m_items.size() == m_items.capacity()) {
        std::size_t grow = (m_items.capacity() ? m_items.capacity() : 4) * sizeof(Value);
        if (!m_vm->charge(grow)) return false;
        m_vm->uncharge(grow);
        m_items.reserve(m_items.capacity() ? m_items.capacity() * 2 : 4);
        recharge();
    }
    m_items.push_back(v);
    return true;
}

// Growth adds null values and counts as work; shrinking costs none and leaves the capacity, and
// with it the charge, as it was.
bool Array::resize(std::size_t n) {
    if (!m_vm->work(n > m_items.size() ? (n - m_items.size()) * sizeof(Value) : 0)) return false;
    if (n > m_items.capacity()) {
        std::size_t grow = (n - m_items.capacity()) * sizeof(Value);
        if (!m_vm->charge(grow)) return false;
        m_vm->uncharge(grow);
    }
    m_items.resize(n);
    recharge();
    return true;
}

void Array::forEachValue(void (*visit)(const Value&, void*), void* context) const {
    for (const Value& v : m_items) visit(v, context);
}

void Array::clearValues() {
    std::vector<Value> items;
    items.swap(m_items);
    recharge();
}

// --- Functions -----------------------------------------------------------------------------------

Proto::~Proto() {
    // A prototype without a machine has nothing to give back.
    if (m_vm) m_vm->uncharge(m_charged);
}

// The last change at or before pc wins, so the list must be in ascending order. With changes at 10
// and 20, pc 5 gives m_source and pc 15 the source set at 10.
const std::string& Proto::sourceAt(std::int32_t pc) const {
    const std::string* source = &m_source;
    for (const SourceChange& c : m_sourceChanges) {
        if (c.m_first <= pc) source = &c.m_source;
    }
    return *source;
}

Closure::Closure(Vm& vm, std::shared_ptr<const Proto> proto) : GcObject(vm, Type::Closure), m_proto(std::move(proto)) {
    vm.charge(sizeof(Closure));
}

// The constructor charges the object alone, so code that fills m_outers must charge its capacity
// for this sum to balance.
Closure::~Closure() { m_vm->uncharge(sizeof(Closure) + m_outers.capacity() * sizeof(Value)); }

void Closure::forEachValue(void (*visit)(const Value&, void*), void* context) const {
    for (const Value& v : m_outers) visit(v, context);
    visit(m_ownerClass, context);
}

void Closure::clearValues() {
    // The capacity stays (and stays charged) until the closure goes.
    for (Value& v : m_outers) v = Value();
    m_ownerClass = Value();
}

NativeClosure::NativeClosure(Vm& vm, NativeFunction function) : GcObject(vm, Type::NativeClosure), m_function(function) {
    vm.charge(sizeof(NativeClosure));
}

NativeClosure::~NativeClosure() { m_vm->uncharge(sizeof(NativeClosure)); }

void NativeClosure::forEachValue(void (*visit)(const Value&, void*), void* context) const {
    for (const Value& v : m_outers) visit(v, context);
}

// --- Classes -------------------------------------------------------------------------------------

Class::Class(Vm& vm) : GcObject(vm, Type::Class) { vm.charge(sizeof(Class)); }

Class::~Class() { m_vm->uncharge(sizeof(Class)); }

void Class::forEachValue(void (*visit)(const Value&, void*), void* context) const {
    visit(m_base, context);
    visit(m_members, context);
}

void Class::clearValues() {
    m_base = Value();
    m_members = Value();
}

// The nearest class wins, so a member hides one of the same name in a base. Every class on the way
// must have its members table set.
const Value* Class::find(const Value& key) const {
    for (const Class* c = this; c; c = c->m_base.isNull() ? nullptr : c->m_base.as<Class>()) {
        if (const Value* v = c->m_members.as<Table>()->find(key)) return v;
    }
    return nullptr;
}

// The positions index the table's m_entries directly and hold while its stamp stays the same. The
// returned list is rewritten by a later call that finds a new stamp.
const std::vector<std::int32_t>& Class::fieldEntries()
{
    const Table* members = m_members.as<Table>();
    if (m_fieldShape == members->m_shape)
        return m_fieldEntries;
    m_fieldEntries.clear();
    for (std::size_t i = 0; i < members->m_entries.size(); ++i) {
        const Table::Entry& e = members->m_entries[i];
        if (!e.m_key.isNull() && e.m_value.m_type != Type::Closure && e.m_value.m_type != Type::NativeClosure)
            m_fieldEntries.push_back(static_cast<std::int32_t>(i));
    }
    m_fieldShape = members->m_shape;
    return m_fieldEntries;
}

// The hook is copied from the class, so it can still run after clearValues has dropped m_class.
Instance::Instance(Vm& vm, Class* cls) : GcObject(vm, Type::Instance), m_class(cls), m_hook(cls->m_hook) {
    vm.charge(sizeof(Instance));
}

Instance::~Instance() {
    runHook();
    m_vm->uncharge(sizeof(Instance));
}

void Instance::runHook() {
    if (m_hookDone) return;
    // Set before the call, so a hook that gets back here does not run a second time.
    m_hookDone = true;
    if (m_hook) m_hook(m_userPointer, 0);
}

void Instance::forEachValue(void (*visit)(const Value&, void*), void* context) const {
    visit(m_class, context);
    visit(m_fields, context);
}

void Instance::clearValues() {
    m_class = Value();
    m_fields = Value();
}

Blob::Blob(Vm& vm) : GcObject(vm, Type::Blob) { vm.charge(sizeof(Blob)); }

Blob::~Blob() { m_vm->uncharge(sizeof(Blob) + m_charged); }

// Charges exact byte counts: from 100 to 160 adds 60, from 100 to 40 gives 60 back. A refusal
// leaves the bytes, the position and the charge untouched.
bool Blob::resize(std::size_t n) {
    if (!m_vm->work(n > m_bytes.size() ? n - m_bytes.size() : 0)) return false;
    if (n > m_charged) {
        if (!m_vm->charge(n - m_charged)) return false;
    } else {
        m_vm->uncharge(m_charged - n);
    }
    m_charged = n;
    m_bytes.resize(n);
    // The charge follows n and not the capacity, so spare capacity is asked to be released.
    m_bytes.shrink_to_fit();
    // Keeps the position within the data after shrinking; being equal to the size means the end.
    if (m_position > n) m_position = n;
    return true;
}

} // namespace sqvm
