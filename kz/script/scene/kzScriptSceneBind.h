#pragma once

#include "kz/script/kzScriptBind.h"
#include "kz/script/scene/kzScriptObjectRef.h"
#include "platform/sqbind/sqBindClass.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace kz::graphics::engine {
class SerializedObject;
struct AnimationValueLink;
} // namespace kz::graphics::engine

// How the scene group's engine objects cross: every object a script receives comes in a checked
// cell (ObjectRef), methods reach the object through it, and a function may refuse with a script
// error after its arguments were checked.
namespace kz::script {

// Results: which cell, holding what, an engine object comes back in.
template <typename RefT, ObjectRef::Hold H> struct RefResult {
    void* m_object = nullptr;
};
using SceneObjectResult = RefResult<BaseObjectRef, ObjectRef::Hold::Nothing>;
using HeldObjectResult = RefResult<BaseObjectRef, ObjectRef::Hold::Reference>;
using HeldSerializedResult = RefResult<SerializedObjectRef, ObjectRef::Hold::Reference>;
using GraphicsViewResult = RefResult<GraphicsObjectRef, ObjectRef::Hold::Nothing>;
using PhysicsViewResult = RefResult<PhysicsObjectRef, ObjectRef::Hold::Nothing>;
using OctreeItemResult = RefResult<OctreeItemRef, ObjectRef::Hold::Nothing>;
using OctreeResult = RefResult<OctreeRef, ObjectRef::Hold::Nothing>;
// A link the script instance owns and frees.
struct OwnedLinkResult {
    graphics::engine::AnimationValueLink* m_link = nullptr;
};

// A new reference instance over object (null: null); false (nothing pushed, the cell let go of
// what it held) when the class is missing.
template <typename RefT> bool pushRef(sqvm::Vm& vm, void* object, ObjectRef::Hold hold, void (*destroy)(void*) = nullptr)
{
    if (object == nullptr) {
        vm.pushNull();
        return true;
    }
    auto* cell = new RefT();
    cell->watch(object, hold, destroy);
    if (!sqbind::pushReferenceInstance(vm, sqbind::ClassIdentity<RefT>::name(), sqbind::tagOf<RefT>(), cell)) {
        ObjectRef::releaseHook(cell, 0);
        return false;
    }
    vm.setReleaseHook(-1, ObjectRef::releaseHook);
    return true;
}

// A refusal raised from inside a bound scene function: the call's thunk raises it as a script
// error once the function returns. Scripts run on one thread at a time.
void refuse(const char* text);
const char* takeRefusal();

// A checked method of the class of cell RefT: the object the cell still holds, or "Invalid Instance
// Type"; then the arguments as the binding checks them.
template <typename RefT, typename R, typename... A> struct RefMethod {
    using Object = std::remove_pointer_t<decltype(std::declval<RefT&>().get())>;
    using Function = R (*)(Object&, A...);

    static std::int32_t thunk(sqvm::Vm& vm)
    {
        Function function = nullptr;
        sqbind::readCallable(vm, &function, sizeof function);
        RefT* cell = static_cast<RefT*>(sqbind::nativeObject(vm, 1, sqbind::tagOf<RefT>()));
        Object* object = cell != nullptr ? cell->get() : nullptr;
        if (object == nullptr)
            return vm.throwError(sqbind::kInvalidInstance);
        takeRefusal();
        const std::int32_t done = sqbind::Glue<R, A...>::call(vm, 2, sqbind::argumentCount(vm), [&](auto&&... a) -> decltype(auto) {
            return function(*object, std::forward<decltype(a)>(a)...);
        });
        return finish(vm, done);
    }

    static std::int32_t finish(sqvm::Vm& vm, std::int32_t done)
    {
        const char* refusal = takeRefusal();
        if (done < 0 || refusal == nullptr)
            return done;
        vm.pop(done);
        return vm.throwError(refusal);
    }
};

// A member bound with the object as its first parameter: `this` is checked as that parameter
// ("Incorrect function argument" for another class), null passes as a null object, and a cell
// whose object has gone is refused.
template <typename RefT, typename R, typename... A> struct RefFirst {
    using Object = typename RefMethod<RefT, R, A...>::Object;
    using Function = R (*)(RefT* cell, Object* object, A...);

    static std::int32_t thunk(sqvm::Vm& vm)
    {
        Function function = nullptr;
        sqbind::readCallable(vm, &function, sizeof function);
        RefT* cell = nullptr;
        Object* object = nullptr;
        if (vm.getType(1) != sqvm::Type::Null) {
            if (!sqbind::isInstanceOf(vm, 1, sqbind::tagOf<RefT>()))
                return vm.throwError(sqbind::kBadArgument);
            cell = static_cast<RefT*>(sqbind::nativeObject(vm, 1, sqbind::tagOf<RefT>()));
            object = cell != nullptr ? cell->get() : nullptr;
            if (object == nullptr)
                return vm.throwError(sqbind::kInvalidInstance);
        }
        takeRefusal();
        const std::int32_t done = sqbind::Glue<R, A...>::call(vm, 2, sqbind::argumentCount(vm), [&](auto&&... a) -> decltype(auto) {
            return function(cell, object, std::forward<decltype(a)>(a)...);
        });
        return RefMethod<RefT, R, A...>::finish(vm, done);
    }
};

// A global function that may refuse.
template <typename R, typename... A> struct SceneFunction {
    using Function = R (*)(A...);
    static std::int32_t thunk(sqvm::Vm& vm)
    {
        Function function = nullptr;
        sqbind::readCallable(vm, &function, sizeof function);
        takeRefusal();
        const std::int32_t done = sqbind::Glue<R, A...>::call(vm, 2, sqbind::argumentCount(vm), [&](auto&&... a) -> decltype(auto) {
            return function(std::forward<decltype(a)>(a)...);
        });
        return RefMethod<BaseObjectRef, R, A...>::finish(vm, done);
    }
};

// Members of the class of cell RefT, registered in the order given.
template <typename RefT> class RefMembers {
public:
    RefMembers(sqvm::Vm& vm, const char* className) : m_vm(vm), m_class(classHandle(vm, className)) {}

    template <typename R, typename... A> RefMembers& method(const char* name, R (*function)(typename RefMethod<RefT, R, A...>::Object&, A...))
    {
        sqbind::addNative(m_vm, m_class, name, RefMethod<RefT, R, A...>::thunk, &function, sizeof function);
        return *this;
    }
    template <typename R, typename... A> RefMembers& first(const char* name, R (*function)(RefT*, typename RefFirst<RefT, R, A...>::Object*, A...))
    {
        sqbind::addNative(m_vm, m_class, name, RefFirst<RefT, R, A...>::thunk, &function, sizeof function);
        return *this;
    }

private:
    sqvm::Vm& m_vm;
    sqvm::Handle m_class;
};

// The object behind an argument cell, null for null; a cell whose object has gone refuses the call.
template <typename RefT> auto* argumentObject(RefT* cell)
{
    auto* object = cell != nullptr ? cell->get() : nullptr;
    if (cell != nullptr && object == nullptr)
        refuse(sqbind::kInvalidInstance);
    return object;
}

template <typename F> sqvm::NativeFunction functionThunkOf(F*);
template <typename R, typename... A> sqvm::NativeFunction functionThunkOf(R (*)(A...)) { return SceneFunction<R, A...>::thunk; }

// A global function of the root table.
template <typename F> void addFunction(sqvm::Vm& vm, const char* name, F function)
{
    sqvm::Handle root;
    vm.pushRootTable();
    vm.getStackObject(-1, root);
    sqbind::addNative(vm, root, name, functionThunkOf(function), &function, sizeof function);
    vm.pop(1);
}

} // namespace kz::script

namespace sqbind {

template <typename RefT, kz::script::ObjectRef::Hold H> struct RefPusher {
    static constexpr const char* failureText = kNoReference;
    static bool push(sqvm::Vm& vm, const kz::script::RefResult<RefT, H>& result) { return kz::script::pushRef<RefT>(vm, result.m_object, H); }
};
template <> struct Result<kz::script::SceneObjectResult> : RefPusher<kz::script::BaseObjectRef, kz::script::ObjectRef::Hold::Nothing> {};
template <> struct Result<kz::script::HeldObjectResult> : RefPusher<kz::script::BaseObjectRef, kz::script::ObjectRef::Hold::Reference> {};
template <> struct Result<kz::script::HeldSerializedResult> : RefPusher<kz::script::SerializedObjectRef, kz::script::ObjectRef::Hold::Reference> {};
template <> struct Result<kz::script::GraphicsViewResult> : RefPusher<kz::script::GraphicsObjectRef, kz::script::ObjectRef::Hold::Nothing> {};
template <> struct Result<kz::script::PhysicsViewResult> : RefPusher<kz::script::PhysicsObjectRef, kz::script::ObjectRef::Hold::Nothing> {};
template <> struct Result<kz::script::OctreeItemResult> : RefPusher<kz::script::OctreeItemRef, kz::script::ObjectRef::Hold::Nothing> {};
template <> struct Result<kz::script::OctreeResult> : RefPusher<kz::script::OctreeRef, kz::script::ObjectRef::Hold::Nothing> {};
template <> struct Result<kz::script::OwnedLinkResult> {
    static constexpr const char* failureText = kNoReference;
    static bool push(sqvm::Vm& vm, const kz::script::OwnedLinkResult& result);
};

} // namespace sqbind
