#pragma once

#include "platform/sqbind/sqBindTypes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

// Member variables of bound classes, read and written through the class's "_get" and "_set", and
// constants, resolved through the root table's delegate.
namespace sqbind {

enum class Access : std::uint8_t { ReadWrite, ReadOnly, Constant };

constexpr const char* kConstantWrite = "setVar(): Cannot write to constant: ";
constexpr const char* kMaskTooLong = "RegisterInstanceVarArgs: typeMask string too long.";
// "_set" takes a number, a bool, a string or an instance.
constexpr const char* kSetMask = "xsn|b|s|x";

// How one member variable is read and written: the member pointer's bytes follow the record.
struct MemberRecord {
    std::int32_t (*m_get)(sqvm::Vm& vm, void* object, const void* member);
    void (*m_set)(sqvm::Vm& vm, void* object, const void* member, std::int32_t valueIndex);
    void* m_tag;
    Access m_access;
};

// The value at index as a member of type V: numbers convert (integers truncate toward zero), any
// other accepted value gives zero; a bool member takes the truth.
template <typename V> V memberValue(sqvm::Vm& vm, std::int32_t index) {
    const sqvm::Value& v = vm.slot(index);
    if constexpr (std::is_same_v<V, bool>) {
        return v.truth();
    } else if constexpr (std::is_floating_point_v<V>) {
        return v.isNumber() ? static_cast<V>(v.toFloat()) : V(0);
    } else {
        return v.isNumber() ? static_cast<V>(v.toInt()) : V(0);
    }
}

template <typename T, typename V> struct MemberAccess {
    static_assert(std::is_arithmetic_v<V>, "member variables are numbers or bools");
    static V T::*pointer(const void* member) {
        V T::*p = nullptr;
        std::memcpy(&p, member, sizeof p);
        return p;
    }
    static std::int32_t get(sqvm::Vm& vm, void* object, const void* member) {
        Result<V>::push(vm, static_cast<T*>(object)->*pointer(member));
        return 1;
    }
    static void set(sqvm::Vm& vm, void* object, const void* member, std::int32_t valueIndex) {
        static_cast<T*>(object)->*pointer(member) = memberValue<V>(vm, valueIndex);
    }
};

// Adds the member to the variable table of the class held by target, creating the class's "_get"
// and "_set" (over the variables of its bound bases too) on first use.
bool addMemberVariable(sqvm::Vm& vm, const sqvm::Handle& target, const char* name, const MemberRecord& record, const void* member,
                       std::size_t size);

// A constant read through the root table's delegate; writing it ends the run.
bool bindConstant(sqvm::Vm& vm, const char* name, std::int32_t value);
bool bindConstant(sqvm::Vm& vm, const char* name, float value);

} // namespace sqbind
