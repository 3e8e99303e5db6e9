#pragma once

#include "platform/sqbind/sqBindCall.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

// Several native functions under one script name, chosen at each call by the script types of the
// arguments. Each dispatcher closure carries its own registry (argument count -> candidates in
// registration order) as a machine value, so registries belong to their machine and go with it.
namespace sqbind {

constexpr const char* kNoMatch = "No match for given arguments";
constexpr const char* kAmbiguous = "Call of overloaded function is ambiguous";
constexpr const char* kNoMemory = "Failed to allocate memory";

// A candidate: its score for the call's arguments (-1: does not apply) and its call, both given the
// bytes of its native callable.
struct Candidate {
    std::int32_t (*m_score)(sqvm::Vm& vm, const void* callable);
    std::int32_t (*m_call)(sqvm::Vm& vm, const void* callable);
};

// Appends a candidate for count arguments to the overload set name of the class or table held by
// target, creating the set's dispatcher (replacing any other member of that name) on first use.
bool addCandidate(sqvm::Vm& vm, const sqvm::Handle& target, const char* name, std::int32_t count, const Candidate& candidate,
                  const void* callable, std::size_t size);

// Compiles and runs "<className>.<metamethod><-function(o){return this.<forwarded>(o);}".
bool installForwarder(sqvm::Vm& vm, const std::string& className, const char* metamethod, const std::string& forwarded);

template <typename M> struct MethodCandidate {
    using S = Signature<M>;
    using C = typename S::Object;
    static std::int32_t score(sqvm::Vm& vm, const void*) { return S::Glue::score(vm, 2); }
    static std::int32_t call(sqvm::Vm& vm, const void* callable) {
        M method{};
        std::memcpy(&method, callable, sizeof method);
        C* self = static_cast<C*>(nativeObject(vm, 1, tagOf<C>()));
        if (!self) return vm.abortRun(kBadInstanceArgument);
        return S::Glue::call(vm, 2, argumentCount(vm), [&](auto&&... a) -> decltype(auto) { return (self->*method)(std::forward<decltype(a)>(a)...); });
    }
    static constexpr Candidate kCandidate{score, call};
};

template <typename F> struct FunctionCandidate {
    using S = Signature<F>;
    static std::int32_t score(sqvm::Vm& vm, const void*) { return S::Glue::score(vm, 2); }
    static std::int32_t call(sqvm::Vm& vm, const void* callable) {
        F function = nullptr;
        std::memcpy(&function, callable, sizeof function);
        return S::Glue::call(vm, 2, argumentCount(vm), [&](auto&&... a) -> decltype(auto) { return function(std::forward<decltype(a)>(a)...); });
    }
    static constexpr Candidate kCandidate{score, call};
};

// Sets up the `this` instance with a native object just built (or the allocation failure).
std::int32_t adoptObject(sqvm::Vm& vm, void* object, sqvm::ReleaseHook hook);

} // namespace sqbind
