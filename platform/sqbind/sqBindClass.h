#pragma once

#include "platform/sqbind/sqBindCall.h"
#include "platform/sqbind/sqBindMember.h"
#include "platform/sqbind/sqBindOverload.h"

#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

// Registering a native class T for scripts: the class under its script name, its default or
// registered constructors, methods (plain, instance-first, overloaded, variable-argument),
// operators and member variables; and global functions. A class whose named base is not in the
// root table is not created, and everything registered through its ClassDef afterwards is dropped.
namespace sqbind {

template <typename T> std::int32_t releaseObject(void* object, std::int32_t) {
    delete static_cast<T*>(object);
    return 0;
}

template <typename T> std::int32_t defaultConstructor(sqvm::Vm& vm) {
    // Only an instance of this class (or of a script class extending it) may receive a T.
    if (!nearestTagIs(vm, 1, tagOf<T>())) return vm.throwError(kInvalidInstance);
    void* existing = nullptr;
    // A second constructor call on one instance (a script class calling its base's) keeps the first.
    if (vm.getInstanceUserPointer(1, existing) && existing) return 0;
    T* object = new T();
    vm.setInstanceUserPointer(1, object);
    vm.setReleaseHook(1, releaseObject<T>);
    return 0;
}

// A registered constructor of T from arguments A; `this` is the new instance.
template <typename T, typename... A> struct ConstructorCandidate {
    using Glue = sqbind::Glue<void, A...>;
    static std::int32_t score(sqvm::Vm& vm, const void*) { return Glue::score(vm, 2); }
    static std::int32_t call(sqvm::Vm& vm, const void*) {
        if (!nearestTagIs(vm, 1, tagOf<T>())) return vm.abortRun(kBadInstanceArgument);
        void* existing = nullptr;
        if (vm.getInstanceUserPointer(1, existing) && existing) return 0;
        std::int32_t adopted = 0;
        const std::int32_t checked = Glue::call(vm, 2, argumentCount(vm), [&](auto&&... a) {
            adopted = adoptObject(vm, new (std::nothrow) T(std::forward<decltype(a)>(a)...), releaseObject<T>);
        });
        return checked < 0 ? checked : adopted;
    }
    static constexpr Candidate kCandidate{score, call};
};

constexpr std::size_t kMaxVarArgsMask = 62;

// A native closure for a method that reads its own arguments (the outer is gone when it runs).
template <typename T> std::int32_t varArgsThunk(sqvm::Vm& vm) {
    std::int32_t (T::*method)(sqvm::Vm&) = nullptr;
    readCallable(vm, &method, sizeof method);
    vm.pop(1);
    T* self = static_cast<T*>(nativeObject(vm, 1, tagOf<T>()));
    if (!self) return vm.throwError(kInvalidInstance);
    return (self->*method)(vm);
}

// Base is the native class of the bound base, when the base is bound as such (void: none).
template <typename T, typename Base = void> class ClassDef {
public:
    // constructible false: the class gets no constructor (scripts only receive its objects).
    ClassDef(sqvm::Vm& vm, const char* name, const char* baseName = nullptr, bool constructible = true) : m_vm(vm) {
        ClassIdentity<T>::name() = name;
        if constexpr (!std::is_void_v<Base>) {
            static_assert(std::is_base_of_v<Base, T>, "the bound base must be a base of the class");
            ClassIdentity<T>::info().m_toBase = [](void* object) -> void* { return static_cast<Base*>(static_cast<T*>(object)); };
        }
        m_name = name;
        if (!registerClass(vm, name, baseName, tagOf<T>(), m_class)) return;
        if constexpr (std::is_default_constructible_v<T>) {
            if (constructible) {
                NativeFunction ctor = defaultConstructor<T>;
                addNative(vm, m_class, "constructor", ctor, &ctor, sizeof ctor);
            }
        }
    }
    ~ClassDef() {
        if (m_class.m_type != sqvm::Type::Null) m_vm.release(m_class);
    }
    ClassDef(const ClassDef&) = delete;
    ClassDef& operator=(const ClassDef&) = delete;

    bool valid() const { return m_class.m_type != sqvm::Type::Null; }

    // A member function of T (or of a base of T bound as such); no parameter count check.
    template <typename M> ClassDef& method(const char* name, M member) {
        static_assert(std::is_member_function_pointer_v<M>, "method takes a member function");
        addNative(m_vm, m_class, name, methodThunk<M>, &member, sizeof member);
        return *this;
    }

    // A function whose first parameter is the `this` object.
    template <typename R, typename... A> ClassDef& methodInstanceFirst(const char* name, R (*function)(T*, A...)) {
        addNative(m_vm, m_class, name, instanceFirstThunk<T, R, A...>, &function, sizeof function);
        return *this;
    }

    // A member variable (a number or a bool) read and written by its script name.
    template <typename V> ClassDef& var(const char* name, V T::*member, Access access = Access::ReadWrite) {
        const MemberRecord record{MemberAccess<T, V>::get, MemberAccess<T, V>::set, tagOf<T>(), access};
        addMemberVariable(m_vm, m_class, name, record, &member, sizeof member);
        return *this;
    }

    // A method reading its own arguments, returning how many values it pushed. mask "*": nothing
    // checked; another mask: `this` as an instance, then the mask; none: only `this`. A mask over
    // 62 characters is refused (lastError).
    ClassDef& varArgs(const char* name, std::int32_t (T::*method)(sqvm::Vm&), const char* mask = nullptr) {
        std::string full = "x";
        if (mask && mask[0] == '*') {
            full = mask;
        } else if (mask) {
            if (std::char_traits<char>::length(mask) > kMaxVarArgsMask) {
                m_lastError = kMaskTooLong;
                return *this;
            }
            full += mask;
        }
        addNative(m_vm, m_class, name, varArgsThunk<T>, &method, sizeof method, full.c_str());
        return *this;
    }

    // The text of the last refused registration, empty when none was.
    const std::string& lastError() const { return m_lastError; }

    // A constructor candidate taking A; the first one replaces the default constructor.
    template <typename... A> ClassDef& constructor() {
        addCandidate(m_vm, m_class, "constructor", static_cast<std::int32_t>(sizeof...(A)), ConstructorCandidate<T, A...>::kCandidate, nullptr, 0);
        return *this;
    }

    // A member function as one candidate of the overload set name.
    template <typename M> ClassDef& overload(const char* name, M member) {
        static_assert(std::is_member_function_pointer_v<M>, "overload takes a member function");
        addCandidate(m_vm, m_class, name, Signature<M>::Glue::kArity, MethodCandidate<M>::kCandidate, &member, sizeof member);
        return *this;
    }

    // An operator ("_add", "_sub", "_mul", "_div", "_cmp") of one operand: a candidate of
    // "overloaded" + metamethod, which the metamethod calls on its own `this`.
    template <typename M> ClassDef& op(const char* metamethod, M member) {
        const std::string forwarded = std::string("overloaded") + metamethod;
        overload(forwarded.c_str(), member);
        if (valid()) installForwarder(m_vm, m_name, metamethod, forwarded);
        return *this;
    }

private:
    using NativeFunction = sqvm::NativeFunction;
    sqvm::Vm& m_vm;
    sqvm::Handle m_class;
    std::string m_name;
    std::string m_lastError;
};

// A global function in the root table; arguments count from the first after `this`.
template <typename F> bool registerFunction(sqvm::Vm& vm, const char* name, F function) {
    static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>, "registerFunction takes a function");
    sqvm::Handle root;
    vm.pushRootTable();
    vm.getStackObject(-1, root);
    const bool ok = addNative(vm, root, name, functionThunk<F>, &function, sizeof function);
    vm.pop(1);
    return ok;
}

// One candidate of the global overload set name.
template <typename F> bool registerGlobalOverload(sqvm::Vm& vm, const char* name, F function) {
    sqvm::Handle root;
    vm.pushRootTable();
    vm.getStackObject(-1, root);
    const bool ok = addCandidate(vm, root, name, Signature<F>::Glue::kArity, FunctionCandidate<F>::kCandidate, &function, sizeof function);
    vm.pop(1);
    return ok;
}

} // namespace sqbind
