#pragma once

#include "platform/sqbind/sqBindTypes.h"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

// The call glue: every argument is checked before any is read, then read, the native function runs
// and its result is pushed. Check failures are script errors; failures after the checks passed end
// the run (no script can catch them).
namespace sqbind {

template <typename P> using Bare = std::remove_cv_t<std::remove_reference_t<P>>;

template <typename... A, std::size_t... I>
bool argumentsFit(sqvm::Vm& vm, std::int32_t first, std::index_sequence<I...>) {
    return (Arg<Bare<A>>::fits(vm, first + static_cast<std::int32_t>(I)) && ...);
}

// The candidate's score for the given arguments: the sum of theirs, -1 when one does not apply.
template <typename... A, std::size_t... I>
std::int32_t argumentsScore(sqvm::Vm& vm, std::int32_t first, std::index_sequence<I...>) {
    const std::int32_t scores[] = {Arg<Bare<A>>::score(vm, first + static_cast<std::int32_t>(I))..., 0};
    std::int32_t total = 0;
    for (std::int32_t s : scores) {
        if (s < 0) return -1;
        total += s;
    }
    return total;
}

template <typename S> const char* readArgument(sqvm::Vm& vm, std::int32_t index, S& slot) {
    if (slot.read(vm, index)) return nullptr;
    return S::kIsObject ? kBadInstanceArgument : kTypeError;
}

// The failure text of the first argument that cannot be read, or null.
template <typename Slots, std::size_t... I>
const char* readArguments(sqvm::Vm& vm, std::int32_t first, Slots& slots, std::index_sequence<I...>) {
    const char* failure = nullptr;
    if ((((failure = readArgument(vm, first + static_cast<std::int32_t>(I), std::get<I>(slots))) == nullptr) && ...)) return nullptr;
    return failure;
}

template <typename R, typename... A> struct Glue {
    static constexpr std::int32_t kArity = static_cast<std::int32_t>(sizeof...(A));
    using Indices = std::index_sequence_for<A...>;

    static bool fits(sqvm::Vm& vm, std::int32_t first, std::int32_t given) {
        return given >= kArity && argumentsFit<A...>(vm, first, Indices());
    }
    static std::int32_t score(sqvm::Vm& vm, std::int32_t first) { return argumentsScore<A...>(vm, first, Indices()); }

    // Checks, then calls invoke with the converted arguments; returns what the native closure returns.
    template <typename Invoke> static std::int32_t call(sqvm::Vm& vm, std::int32_t first, std::int32_t given, Invoke&& invoke) {
        if (!fits(vm, first, given)) return vm.throwError(kBadArgument);
        return callChecked(vm, first, invoke, Indices());
    }

    template <typename Invoke, std::size_t... I>
    static std::int32_t callChecked(sqvm::Vm& vm, std::int32_t first, Invoke& invoke, std::index_sequence<I...>) {
        std::tuple<ArgSlot<A>...> slots;
        if (const char* failure = readArguments(vm, first, slots, Indices())) return vm.abortRun(failure);
        if constexpr (std::is_void_v<R>) {
            invoke(std::get<I>(slots).get()...);
            return 0;
        } else {
            decltype(auto) result = invoke(std::get<I>(slots).get()...);
            if (!ResultOf<R>::push(vm, result)) return vm.abortRun(resultFailureText<R>());
            return 1;
        }
    }
};

// What a native callable takes and gives.
template <typename F> struct Signature;
template <typename R, typename... A> struct Signature<R (*)(A...)> {
    using Glue = sqbind::Glue<R, A...>;
};
template <typename C, typename R, typename... A> struct Signature<R (C::*)(A...)> {
    using Object = C;
    using Glue = sqbind::Glue<R, A...>;
};
template <typename C, typename R, typename... A> struct Signature<R (C::*)(A...) const> {
    using Object = C;
    using Glue = sqbind::Glue<R, A...>;
};

// A native closure for the member function M of its class: `this` must hold the class's object.
template <typename M> std::int32_t methodThunk(sqvm::Vm& vm) {
    M method{};
    readCallable(vm, &method, sizeof method);
    using S = Signature<M>;
    using C = typename S::Object;
    C* self = static_cast<C*>(nativeObject(vm, 1, tagOf<C>()));
    if (!self) return vm.throwError(kInvalidInstance);
    return S::Glue::call(vm, 2, argumentCount(vm), [&](auto&&... a) -> decltype(auto) { return (self->*method)(std::forward<decltype(a)>(a)...); });
}

// A native closure for a function whose first parameter is the `this` object.
template <typename C, typename R, typename... A> std::int32_t instanceFirstThunk(sqvm::Vm& vm) {
    R (*function)(C*, A...) = nullptr;
    readCallable(vm, &function, sizeof function);
    C* self = static_cast<C*>(nativeObject(vm, 1, tagOf<C>()));
    if (!self) return vm.throwError(kInvalidInstance);
    return Glue<R, A...>::call(vm, 2, argumentCount(vm), [&](auto&&... a) -> decltype(auto) { return function(self, std::forward<decltype(a)>(a)...); });
}

// A native closure for a global function: arguments after `this` (the root table).
template <typename F> std::int32_t functionThunk(sqvm::Vm& vm) {
    F function = nullptr;
    readCallable(vm, &function, sizeof function);
    return Signature<F>::Glue::call(vm, 2, argumentCount(vm), [&](auto&&... a) -> decltype(auto) { return function(std::forward<decltype(a)>(a)...); });
}

} // namespace sqbind
