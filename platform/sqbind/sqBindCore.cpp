/*
 * Registers native classes and closures with the script machine, and walks an instance's class
 * chain to find the native object behind it. A tag is the address of a bound class's TypeInfo;
 * registerClass puts it on the class, and the instance lookups compare it while climbing the
 * bases. A class must go through registerClass before members are added, because addNative and
 * createFunction return false on the null handle a failed registration leaves. Callables travel as
 * raw bytes in a string: addNative packs them into the closure's outer, and readCallable unpacks
 * them when the closure runs.
 */
#include "platform/sqbind/sqBindCore.h"

#include <cstring>
#include <string_view>

namespace sqbind {

bool isInstanceOf(sqvm::Vm& vm, std::int32_t index, void* tag) {
    void* ignored = nullptr;
    return vm.getInstanceUserPointer(index, ignored, tag);
}

// For an instance of a script class extending bound B, which extends bound A, B's tag gives 1 and
// A's gives 2. A tag on the instance's own class gives 0.
std::int32_t classDistance(sqvm::Vm& vm, std::int32_t index, void* tag) {
    if (vm.getType(index) != sqvm::Type::Instance) return -1;
    const sqvm::Value* c = &vm.slot(index).as<sqvm::Instance>()->m_class;
    for (std::int32_t steps = 0; c->m_type == sqvm::Type::Class; ++steps) {
        if (c->as<sqvm::Class>()->m_typeTag == tag) return steps;
        c = &c->as<sqvm::Class>()->m_base;
    }
    return -1;
}

bool nearestTagIs(sqvm::Vm& vm, std::int32_t index, void* tag) {
    if (vm.getType(index) != sqvm::Type::Instance) return false;
    const sqvm::Value* c = &vm.slot(index).as<sqvm::Instance>()->m_class;
    while (c->m_type == sqvm::Type::Class) {
        // The first tag met decides, and untagged script classes are skipped. With a script class
        // extending B, which extends A, the answer is true for B and false for A, so A's
        // constructor cannot store an A where nativeObject would read a B.
        if (void* own = c->as<sqvm::Class>()->m_typeTag) return own == tag;
        c = &c->as<sqvm::Class>()->m_base;
    }
    return false;
}

void* nativeObject(sqvm::Vm& vm, std::int32_t index, void* tag) {
    if (vm.getType(index) != sqvm::Type::Instance) return nullptr;
    const sqvm::Instance* instance = vm.slot(index).as<sqvm::Instance>();
    void* object = instance->m_userPointer;
    void* current = nullptr;
    for (const sqvm::Value* c = &instance->m_class; c->m_type == sqvm::Type::Class && object; c = &c->as<sqvm::Class>()->m_base) {
        void* classTag = c->as<sqvm::Class>()->m_typeTag;
        if (!classTag) continue;
        // The stored pointer already has the type of the nearest tagged class, so the first tag
        // needs no cast and each later one casts from the tagged class before it. The cast can
        // change the address under multiple inheritance. A class without m_toBase makes object
        // null, which ends the loop with no result.
        if (current) {
            const TypeInfo* info = static_cast<const TypeInfo*>(current);
            object = info->m_toBase ? info->m_toBase(object) : nullptr;
        }
        current = classTag;
        if (current == tag) return object;
    }
    return nullptr;
}

bool pushRootSlot(sqvm::Vm& vm, const std::string& name) {
    vm.pushRootTable();
    vm.pushString(name);
    if (!vm.rawGet(-2)) {
        vm.pop(1);
        return false;
    }
    vm.remove(-2);
    return true;
}

bool pushDefaultInstance(sqvm::Vm& vm, const std::string& name, void* tag, void*& out) {
    if (!vm.pushRootSlot(tag, name))
        return false;
    if (vm.getType(-1) != sqvm::Type::Class) {
        vm.pop(1);
        return false;
    }
    vm.pushRootTable();
    if (!vm.call(1, true, false)) return false;
    // An instance can exist without a native object, for example when its class was registered as
    // not constructible; that counts as failure here.
    out = nativeObject(vm, -1, tag);
    if (!out) {
        vm.pop(1);
        return false;
    }
    return true;
}

bool pushReferenceInstance(sqvm::Vm& vm, const std::string& name, void* tag, void* object) {
    if (!vm.pushRootSlot(tag, name))
        return false;
    void* classTag = nullptr;
    bool made = vm.getType(-1) == sqvm::Type::Class && vm.getTypeTag(-1, classTag) && classTag == tag && vm.createInstance(-1);
    if (!made) {
        vm.pop(1);
        return false;
    }
    vm.remove(-2);
    vm.setInstanceUserPointer(-1, object);
    // The object still belongs to native code, so the instance going away must not delete it.
    vm.setReleaseHook(-1, nullptr);
    return true;
}

// Expects the closure's outer on top of the stack and leaves it there for the caller to pop. A
// string shorter than size fills just the front of bytes.
void readCallable(sqvm::Vm& vm, void* bytes, std::size_t size) {
    std::string_view text;
    vm.getString(-1, text);
    std::memcpy(bytes, text.data(), text.size() < size ? text.size() : size);
}

bool registerClass(sqvm::Vm& vm, const char* name, const char* baseName, void* tag, sqvm::Handle& out) {
    out = sqvm::Handle();
    const std::int32_t top = vm.getTop();
    sqvm::Value bases = vm.newArrayValue();
    if (baseName) {
        if (!pushRootSlot(vm, baseName)) return false;
        if (vm.getType(-1) != sqvm::Type::Class) {
            vm.setTop(top);
            return false;
        }
        sqvm::Value inherited;
        if (vm.getSlot(vm.slot(-1), vm.makeString(kClassList), inherited, sqvm::Vm::Lookup::Plain, false) &&
            inherited.m_type == sqvm::Type::Array) {
            // The tags are copied into a new array, so the base's own list does not grow: a base
            // listing [A] gives its subclass [A, B].
            for (const sqvm::Value& v : inherited.as<sqvm::Array>()->m_items) bases.as<sqvm::Array>()->append(v);
        }
    }
    bases.as<sqvm::Array>()->append(sqvm::Value::userPointer(tag));
    bool made = vm.newClass(baseName != nullptr) && vm.setTypeTag(-1, tag);
    if (made) {
        vm.pushString(kClassList);
        vm.pushValue(bases);
        made = vm.newSlot(-3);
        made = made && vm.getStackObject(-1, out);
    }
    if (made) {
        vm.addRef(out);
        vm.pushRootTable();
        vm.pushString(name);
        vm.pushObject(out);
        made = vm.newSlot(-3);
    }
    vm.setTop(top);
    // The reference taken by addRef is given back and the handle cleared, so ClassDef::valid
    // reports the failure and its destructor does not release a second time.
    if (!made && out.m_type != sqvm::Type::Null) {
        vm.release(out);
        out = sqvm::Handle();
    }
    return made;
}

bool storeNative(sqvm::Vm& vm, const sqvm::Value& holder, const char* name, sqvm::NativeFunction function, const sqvm::Value& outer,
                 const char* mask) {
    const std::int32_t top = vm.getTop();
    vm.pushValue(holder);
    vm.pushString(name);
    vm.pushValue(outer);
    vm.newClosure(function, 1);
    bool ok = !mask || vm.setParamsCheck(-1, sqvm::kMatchTypeMask, mask);
    vm.setNativeClosureName(-1, name);
    ok = ok && vm.newSlot(-3);
    vm.setTop(top);
    return ok;
}

bool createFunction(sqvm::Vm& vm, const sqvm::Handle& target, const char* name, sqvm::NativeFunction function, const char* mask,
                    std::string& error) {
    error.clear();
    if (target.m_type == sqvm::Type::Null) return false;
    // A mask of "nn" becomes "t|y|xnn": the receiver, then two numbers.
    const std::string full = mask && mask[0] == '*' ? std::string(mask) : std::string("t|y|x") + (mask ? mask : "");
    if (full.size() >= sqvm::kMaxTypeMask) {
        error = kFunctionMaskTooLong;
        return false;
    }
    const std::int32_t top = vm.getTop();
    vm.pushObject(target);
    vm.pushString(name);
    // There is no outer here, so argumentCount, which subtracts one for it, would come out one
    // short in these functions.
    vm.newClosure(function, 0);
    bool ok = vm.setParamsCheck(-1, sqvm::kMatchTypeMask, full.c_str());
    vm.setNativeClosureName(-1, name);
    ok = ok && vm.newSlot(-3);
    vm.setTop(top);
    return ok;
}

bool addNative(sqvm::Vm& vm, const sqvm::Handle& target, const char* name, sqvm::NativeFunction function, const void* callable,
               std::size_t size, const char* mask) {
    if (target.m_type == sqvm::Type::Null) return false;
    vm.pushObject(target);
    const sqvm::Value holder = vm.slot(-1);
    vm.pop(1);
    return storeNative(vm, holder, name, function, vm.makeString(std::string_view(static_cast<const char*>(callable), size)), mask);
}

} // namespace sqbind
