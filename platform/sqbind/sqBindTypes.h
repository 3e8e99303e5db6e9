#pragma once

#include "platform/sqbind/sqBindCore.h"

#include <cstdint>
#include <string>
#include <type_traits>

// How each native parameter and result kind crosses into and out of the script machine. Engine
// types that travel by value (a string class, say) specialise ClassIdentity and are then handled
// as bound classes; a type with its own script form specialises Arg and Result.
namespace sqbind {

// The identity of a bound native class: its tag is the address of its TypeInfo, and the script name
// it was registered under is looked up by results by copy and by reference on every return.
template <typename T> struct ClassIdentity {
    static TypeInfo& info() {
        static TypeInfo unique;
        return unique;
    }
    static void* tag() { return &info(); }
    static std::string& name() {
        static std::string registered;
        return registered;
    }
};

template <typename T> void* tagOf() { return ClassIdentity<std::remove_cv_t<T>>::tag(); }

template <typename P, typename Enable = void> struct Arg;

template <typename P> struct Arg<P, std::enable_if_t<std::is_integral_v<P> && !std::is_same_v<P, bool>>> {
    static bool fits(sqvm::Vm& vm, std::int32_t i) { return vm.getType(i) == sqvm::Type::Integer; }
    static std::int32_t score(sqvm::Vm& vm, std::int32_t i) { return fits(vm, i) ? 0 : -1; }
    static bool read(sqvm::Vm& vm, std::int32_t i, P& out) {
        std::int32_t v = 0;
        if (!vm.getInteger(i, v)) return false;
        out = static_cast<P>(v);
        return true;
    }
};

template <> struct Arg<float> {
    static bool fits(sqvm::Vm& vm, std::int32_t i) { return vm.getType(i) == sqvm::Type::Float; }
    static std::int32_t score(sqvm::Vm& vm, std::int32_t i) { return fits(vm, i) ? 0 : -1; }
    static bool read(sqvm::Vm& vm, std::int32_t i, float& out) { return vm.getFloat(i, out); }
};

// Any value is a bool by its truth; an instance only fits when the score is asked.
template <> struct Arg<bool> {
    static bool fits(sqvm::Vm&, std::int32_t) { return true; }
    static std::int32_t score(sqvm::Vm& vm, std::int32_t i) { return vm.getType(i) == sqvm::Type::Instance ? -1 : 0; }
    static bool read(sqvm::Vm& vm, std::int32_t i, bool& out) {
        out = vm.getTruth(i);
        return true;
    }
};

template <> struct Arg<const char*> {
    static bool fits(sqvm::Vm& vm, std::int32_t i) { return vm.getType(i) == sqvm::Type::String; }
    static std::int32_t score(sqvm::Vm& vm, std::int32_t i) { return fits(vm, i) ? 0 : -1; }
    static bool read(sqvm::Vm& vm, std::int32_t i, const char*& out) {
        if (!fits(vm, i)) return false;
        out = vm.slot(i).as<sqvm::String>()->c_str();
        return true;
    }
};

template <> struct Arg<void*> {
    static bool fits(sqvm::Vm& vm, std::int32_t i) { return vm.getType(i) == sqvm::Type::UserPointer; }
    static std::int32_t score(sqvm::Vm& vm, std::int32_t i) { return fits(vm, i) ? 0 : -1; }
    static bool read(sqvm::Vm& vm, std::int32_t i, void*& out) { return vm.getUserPointer(i, out); }
};

// A bound class by reference or by value: the native object inside the argument's instance.
template <typename C> struct Arg<C, std::enable_if_t<std::is_class_v<C>>> {
    static bool fits(sqvm::Vm& vm, std::int32_t i) { return isInstanceOf(vm, i, tagOf<C>()); }
    static std::int32_t score(sqvm::Vm& vm, std::int32_t i) { return classDistance(vm, i, tagOf<C>()); }
    static bool read(sqvm::Vm& vm, std::int32_t i, C*& out) {
        out = static_cast<C*>(nativeObject(vm, i, tagOf<C>()));
        return out != nullptr;
    }
};

template <typename C> struct Arg<C*, std::enable_if_t<std::is_class_v<C>>> {
    static bool fits(sqvm::Vm& vm, std::int32_t i) { return vm.getType(i) == sqvm::Type::Null || Arg<C>::fits(vm, i); }
    static std::int32_t score(sqvm::Vm& vm, std::int32_t i) { return vm.getType(i) == sqvm::Type::Null ? 0 : Arg<C>::score(vm, i); }
    static bool read(sqvm::Vm& vm, std::int32_t i, C*& out) {
        if (vm.getType(i) == sqvm::Type::Null) {
            out = nullptr;
            return true;
        }
        return Arg<C>::read(vm, i, out);
    }
};

// Traits that read a parameter into a value of their own (a handle, say) instead of pointing at
// the native object inside an instance.
template <typename T> concept ReadsByValue = requires { typename T::ReadByValue; };

// The storage a parameter is read into and how the native function receives it.
template <typename P> struct ArgSlot {
    using Bare = std::remove_cv_t<std::remove_reference_t<P>>;
    using Traits = Arg<Bare>;
    static constexpr bool kIsObject = std::is_class_v<Bare> && !ReadsByValue<Traits>;
    using Stored = std::conditional_t<kIsObject, Bare*, Bare>;
    Stored m_value{};
    bool read(sqvm::Vm& vm, std::int32_t i) { return Traits::read(vm, i, m_value); }
    decltype(auto) get() {
        if constexpr (kIsObject) {
            return static_cast<P>(*m_value);
        } else {
            return static_cast<Bare>(m_value);
        }
    }
};

// Pushing a native result. Each returns false for a binding failure after which the call aborts
// with failureText.
template <typename R, typename Enable = void> struct Result;

template <typename R> struct Result<R, std::enable_if_t<std::is_integral_v<R> && !std::is_same_v<R, bool>>> {
    static bool push(sqvm::Vm& vm, R v) {
        vm.pushInteger(static_cast<std::int32_t>(v));
        return true;
    }
};

template <> struct Result<float> {
    static bool push(sqvm::Vm& vm, float v) {
        vm.pushFloat(v);
        return true;
    }
};

template <> struct Result<bool> {
    static bool push(sqvm::Vm& vm, bool v) {
        vm.pushBool(v);
        return true;
    }
};

template <> struct Result<const char*> {
    static bool push(sqvm::Vm& vm, const char* v) {
        if (v) {
            vm.pushString(v);
        } else {
            vm.pushNull();
        }
        return true;
    }
};

template <> struct Result<void*> {
    static bool push(sqvm::Vm& vm, void* v) {
        vm.pushUserPointer(v);
        return true;
    }
};

// A value of a bound class: a new script-owned instance made by the class's constructor, the one
// the root table holds under the class's name at the return.
template <typename C> struct Result<C, std::enable_if_t<std::is_class_v<C>>> {
    static constexpr const char* failureText = kNoCopy;
    static bool push(sqvm::Vm& vm, const C& v) {
        void* object = nullptr;
        if (!pushDefaultInstance(vm, ClassIdentity<C>::name(), tagOf<C>(), object)) return false;
        *static_cast<C*>(object) = v;
        return true;
    }
};

// A pointer to an engine object: a reference instance without release hook.
template <typename C> struct Result<C*, std::enable_if_t<std::is_class_v<C>>> {
    static constexpr const char* failureText = kNoReference;
    static bool push(sqvm::Vm& vm, C* v) {
        if (!v) {
            vm.pushNull();
            return true;
        }
        using Object = std::remove_cv_t<C>;
        return pushReferenceInstance(vm, ClassIdentity<Object>::name(), tagOf<Object>(), const_cast<Object*>(v));
    }
};

template <typename R> using ResultOf = Result<std::remove_cv_t<std::remove_reference_t<R>>>;

template <typename R> constexpr const char* resultFailureText() {
    using Bare = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (std::is_class_v<std::remove_cv_t<std::remove_pointer_t<Bare>>>) {
        return ResultOf<R>::failureText;
    } else {
        return kTypeError;
    }
}

} // namespace sqbind
