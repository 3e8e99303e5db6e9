#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// The script machine's value: a type and a 32-bit payload or an object reference. Copies hold a
// reference, so a Value anywhere (stack, table, C++ local) keeps its object alive; the cycle
// collector counts those references instead of scanning roots.
namespace sqvm {

class Vm;

// Reference-counted kinds sit between String and Blob so that one range test says "holds a
// reference".
enum class Type : std::uint8_t {
    Null,
    Integer,
    Float,
    Bool,
    UserPointer,
    String,
    Table,
    Array,
    Closure,
    NativeClosure,
    Class,
    Instance,
    Blob,
};

struct Object {
    Object(Vm& vm, Type type) : m_vm(&vm), m_type(type) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Vm* m_vm;
    std::uint32_t m_refs = 0;
    Type m_type;
    // Collector bookkeeping; strings are leaves and stay off the collector's list.
    bool m_marked = false;
    std::uint32_t m_gcRefs = 0;
    Object* m_gcPrev = nullptr;
    Object* m_gcNext = nullptr;
};

void releaseObject(Object* object);

// The interpreter's loop is too large for the compiler's own inlining budget, and these run on
// nearly every instruction.
#define SQ_ALWAYS_INLINE __attribute__((always_inline)) inline

struct Value {
    Type m_type = Type::Null;
    union {
        std::int32_t m_int;
        float m_float;
        bool m_bool;
        void* m_pointer;
        Object* m_object;
    };

    Value() : m_object(nullptr) {}
    static Value integer(std::int32_t i) { Value v; v.m_type = Type::Integer; v.m_object = nullptr; v.m_int = i; return v; }
    static Value real(float f) { Value v; v.m_type = Type::Float; v.m_object = nullptr; v.m_float = f; return v; }
    static Value boolean(bool b) { Value v; v.m_type = Type::Bool; v.m_object = nullptr; v.m_bool = b; return v; }
    static Value userPointer(void* p) { Value v; v.m_type = Type::UserPointer; v.m_pointer = p; return v; }
    explicit Value(Object* o) : m_type(o->m_type), m_object(o) { ++o->m_refs; }

    SQ_ALWAYS_INLINE Value(const Value& other) : m_type(other.m_type), m_object(other.m_object) {
        if (isRef()) ++m_object->m_refs;
    }
    SQ_ALWAYS_INLINE Value(Value&& other) noexcept : m_type(other.m_type), m_object(other.m_object) {
        other.m_type = Type::Null;
        other.m_object = nullptr;
    }
    // Assignments take the new value first and drop the old one last: releasing the old object may
    // run code that reads this value, which must by then hold the new one.
    SQ_ALWAYS_INLINE Value& operator=(const Value& other) {
        Type type = other.m_type;
        Object* object = other.m_object;
        if (type >= Type::String) ++object->m_refs;
        drop(type, object);
        return *this;
    }
    SQ_ALWAYS_INLINE Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Type type = other.m_type;
            Object* object = other.m_object;
            other.m_type = Type::Null;
            other.m_object = nullptr;
            drop(type, object);
        }
        return *this;
    }
    SQ_ALWAYS_INLINE void reset() { drop(Type::Null, nullptr); }
    SQ_ALWAYS_INLINE ~Value() {
        if (isRef() && --m_object->m_refs == 0) releaseObject(m_object);
    }

    bool isRef() const { return m_type >= Type::String; }
    bool isNull() const { return m_type == Type::Null; }
    bool isNumber() const { return m_type == Type::Integer || m_type == Type::Float; }
    // Truth is the 32-bit payload: 0, 0.0, false and null are false; every object is true.
    bool truth() const {
        switch (m_type) {
        case Type::Null: return false;
        case Type::Integer: return m_int != 0;
        case Type::Float: return m_int != 0; // the bits: -0.0 is true
        case Type::Bool: return m_bool;
        case Type::UserPointer: return m_pointer != nullptr;
        default: return true;
        }
    }
    float toFloat() const { return m_type == Type::Integer ? static_cast<float>(m_int) : m_float; }
    std::int32_t toInt() const;
    template <typename T> T* as() const { return static_cast<T*>(m_object); }

private:
    SQ_ALWAYS_INLINE void drop(Type type, Object* object) {
        Type oldType = m_type;
        Object* oldObject = m_object;
        m_type = type;
        m_object = object;
        if (oldType >= Type::String && --oldObject->m_refs == 0) releaseObject(oldObject);
    }
};

// Float to integer: saturating, NaN gives 0.
std::int32_t floatToInt(float f);

// Identity for keys: same kind and payload, strings by content, objects by address (defined with
// the objects).
bool rawEqual(const Value& a, const Value& b);
std::uint32_t hashValue(const Value& v);

// The name typeof gives.
const char* typeName(Type type);

} // namespace sqvm
