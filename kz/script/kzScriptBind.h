#pragma once

#include "platform/sqbind/sqBindClass.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace kz {
class HashKey;
class String;
}

// What the engine's script interface adds to the binding layer: calls that may refuse with a
// script error after their arguments were checked (a size over the memory cap, an index out of
// range, a text too long), and constructors made by a factory function that may refuse the same way.
namespace kz::script {

constexpr const char* kIndexOutOfRange = "index out of range";
constexpr const char* kTextTooLong = "String too long";

// What a native object made for a script holds of the machine's memory cap beside its instance, and
// the release hook that gives it back: nothing for most classes. A String, bound as the engine's
// own type, is charged for its text through MemoryCharge while an instance holds it.
template <typename T> struct Charged {
    static constexpr bool kCharged = false;
    static bool charge(const T&) { return true; }
    static std::int32_t release(void* object, std::int32_t size) { return sqbind::releaseObject<T>(object, size); }
};
template <> struct Charged<kz::String> {
    static constexpr bool kCharged = true;
    static bool charge(const kz::String& text);
    static std::int32_t release(void* object, std::int32_t size);
};
// A HashKey that keeps its name holds a copy of it.
template <> struct Charged<kz::HashKey> {
    static constexpr bool kCharged = true;
    static bool charge(const kz::HashKey& key);
    static std::int32_t release(void* object, std::int32_t size);
};

// Charges the value of R an instance on top of the stack holds: 1 (one result), or, with the
// instance popped, the script error of a refused charge.
template <typename R> std::int32_t chargePushed(sqvm::Vm& vm) {
    if constexpr (Charged<R>::kCharged) {
        const R* pushed = static_cast<const R*>(sqbind::nativeObject(vm, -1, sqbind::tagOf<R>()));
        if (!pushed || !Charged<R>::charge(*pushed)) {
            vm.pop(1);
            return vm.throwError(sqbind::kNoMemory);
        }
    }
    return 1;
}

// A call of a bound class C that answers null, or the script error to raise. out is pushed as
// the result unless R is void; a std::string result is a script string.
template <typename C, typename R, typename... A> struct RefusableFunction {
    using Type = const char* (*)(C&, R&, A...);
};
template <typename C, typename... A> struct RefusableFunction<C, void, A...> {
    using Type = const char* (*)(C&, A...);
};

template <typename C, typename R, typename... A> struct Refusable {
    using Function = typename RefusableFunction<C, R, A...>::Type;
    using Glue = sqbind::Glue<void, A...>;

    static std::int32_t run(sqvm::Vm& vm, Function function, const char* noInstance, bool abort) {
        C* self = static_cast<C*>(sqbind::nativeObject(vm, 1, sqbind::tagOf<C>()));
        if (!self) return abort ? vm.abortRun(noInstance) : vm.throwError(noInstance);
        const char* failure = nullptr;
        if constexpr (std::is_void_v<R>) {
            const std::int32_t checked = Glue::call(vm, 2, sqbind::argumentCount(vm), [&](auto&&... a) {
                failure = function(*self, std::forward<decltype(a)>(a)...);
            });
            if (checked < 0) return checked;
            return failure ? vm.throwError(failure) : 0;
        } else {
            std::remove_cv_t<R> out{};
            const std::int32_t checked = Glue::call(vm, 2, sqbind::argumentCount(vm), [&](auto&&... a) {
                failure = function(*self, out, std::forward<decltype(a)>(a)...);
            });
            if (checked < 0) return checked;
            if (failure) return vm.throwError(failure);
            if constexpr (std::is_same_v<R, std::string>) {
                vm.pushString(out);
            } else if (!sqbind::ResultOf<R>::push(vm, out)) {
                return vm.abortRun(sqbind::resultFailureText<R>());
            }
            return chargePushed<R>(vm);
        }
    }

    static Function stored(const void* bytes) {
        Function function = nullptr;
        std::memcpy(&function, bytes, sizeof function);
        return function;
    }

    static std::int32_t thunk(sqvm::Vm& vm) {
        Function function = nullptr;
        sqbind::readCallable(vm, &function, sizeof function);
        return run(vm, function, sqbind::kInvalidInstance, false);
    }
    static std::int32_t score(sqvm::Vm& vm, const void*) { return Glue::score(vm, 2); }
    static std::int32_t call(sqvm::Vm& vm, const void* callable) {
        return run(vm, stored(callable), sqbind::kBadInstanceArgument, true);
    }
    static constexpr sqbind::Candidate kCandidate{score, call};
};

// A constructor candidate that builds the native object through make: null and the object in out,
// or the script error to raise (nothing is kept then).
template <typename T, typename... A> struct Factory {
    using Function = const char* (*)(T*& out, A...);
    using Glue = sqbind::Glue<void, A...>;

    static std::int32_t score(sqvm::Vm& vm, const void*) { return Glue::score(vm, 2); }
    static std::int32_t call(sqvm::Vm& vm, const void* callable) {
        if (!sqbind::nearestTagIs(vm, 1, sqbind::tagOf<T>())) return vm.abortRun(sqbind::kBadInstanceArgument);
        void* existing = nullptr;
        if (vm.getInstanceUserPointer(1, existing) && existing) return 0;
        Function make = nullptr;
        std::memcpy(&make, callable, sizeof make);
        const char* failure = nullptr;
        T* made = nullptr;
        const std::int32_t checked = Glue::call(vm, 2, sqbind::argumentCount(vm), [&](auto&&... a) {
            failure = make(made, std::forward<decltype(a)>(a)...);
        });
        if (checked < 0) return checked;
        if (failure || !Charged<T>::charge(*made)) {
            delete made;
            return vm.throwError(failure ? failure : sqbind::kNoMemory);
        }
        return sqbind::adoptObject(vm, made, Charged<T>::release);
    }
    static constexpr sqbind::Candidate kCandidate{score, call};
};

// The bound class registered as name, for adding members beside its ClassDef; a null handle when
// the class is not in the root table.
inline sqvm::Handle classHandle(sqvm::Vm& vm, const char* name) {
    sqvm::Handle handle;
    if (!sqbind::pushRootSlot(vm, name)) return handle;
    vm.getStackObject(-1, handle);
    vm.pop(1);
    return handle;
}

// Registration of refusable members on the class named className.
class Members {
public:
    Members(sqvm::Vm& vm, const char* className) : m_vm(vm), m_name(className), m_class(classHandle(vm, className)) {}

    template <typename C, typename R, typename... A> Members& method(const char* name, typename Refusable<C, R, A...>::Function function) {
        sqbind::addNative(m_vm, m_class, name, Refusable<C, R, A...>::thunk, &function, sizeof function);
        return *this;
    }
    template <typename C, typename R, typename... A> Members& overload(const char* name, typename Refusable<C, R, A...>::Function function) {
        sqbind::addCandidate(m_vm, m_class, name, static_cast<std::int32_t>(sizeof...(A)), Refusable<C, R, A...>::kCandidate, &function,
                             sizeof function);
        return *this;
    }
    // An operator of one operand, forwarded like the binding layer's own operators.
    template <typename C, typename R, typename A> Members& op(const char* metamethod, typename Refusable<C, R, A>::Function function) {
        const std::string forwarded = std::string("overloaded") + metamethod;
        overload<C, R, A>(forwarded.c_str(), function);
        if (m_class.m_type != sqvm::Type::Null) sqbind::installForwarder(m_vm, m_name, metamethod, forwarded);
        return *this;
    }
    template <typename T, typename... A> Members& constructor(typename Factory<T, A...>::Function make) {
        sqbind::addCandidate(m_vm, m_class, "constructor", static_cast<std::int32_t>(sizeof...(A)), Factory<T, A...>::kCandidate, &make,
                             sizeof make);
        return *this;
    }

private:
    sqvm::Vm& m_vm;
    std::string m_name;
    sqvm::Handle m_class;
};

// Pushes a new instance of the class named className holding object, which the instance owns (a
// result made for the script, such as a read buffer). False, object deleted, when the class is gone.
template <typename T> bool pushOwned(sqvm::Vm& vm, const char* className, T* object) {
    if (!sqbind::pushReferenceInstance(vm, className, sqbind::tagOf<T>(), object)) {
        delete object;
        return false;
    }
    vm.setReleaseHook(-1, Charged<T>::release);
    return true;
}

// Whether a script may hold bytes more: the machine's cap, after a collection when over it.
// Sizes scripts ask for are refused here, before they reach the engine's allocator.
inline bool fitsMemoryCap(sqvm::Vm& vm, std::size_t bytes) {
    const std::size_t cap = vm.memoryCap();
    if (bytes <= cap && vm.memoryUsed() <= cap - bytes) return true;
    vm.collectGarbage();
    return bytes <= cap && vm.memoryUsed() <= cap - bytes;
}

} // namespace kz::script
