#pragma once

#include "platform/sqvm/sqVm.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The non-template half of the binding layer: what every bound call does the same way whatever the
// native types are.
namespace sqbind {

// Failure texts scripts and hosts see.
constexpr const char* kInvalidInstance = "Invalid Instance Type";
constexpr const char* kBadArgument = "Incorrect function argument";
constexpr const char* kTypeError = "sq_get*() failed (type error)";
constexpr const char* kBadInstanceArgument = "GetInstance: Invalid argument type";
constexpr const char* kNoCopy = "Push(): could not create INSTANCE copy (check registration name)";
constexpr const char* kNoReference = "Push(): could not create INSTANCE (check registration name)";

// The member of a class that lists the tags of its bound hierarchy.
constexpr const char* kClassList = "__ca";

// What a tag stands for: how an object of the class becomes the object of its bound base class.
struct TypeInfo {
    void* (*m_toBase)(void* object) = nullptr;
};

// The native object behind the instance at index for the class tagged tag. The instance's own
// pointer is the object of its nearest tagged class; it is cast up the bound bases to the one
// asked for. Null when the value is no instance of a class with the tag, or has no native object.
// No native pointer is ever kept where a script could reach or move it.
void* nativeObject(sqvm::Vm& vm, std::int32_t index, void* tag);

// True when the value at index is an instance whose class or one of its bases carries tag.
bool isInstanceOf(sqvm::Vm& vm, std::int32_t index, void* tag);

// Base-class steps from the instance's class up to the one carrying tag; -1 when none does.
std::int32_t classDistance(sqvm::Vm& vm, std::int32_t index, void* tag);

// Pushes the root-table slot name; false (nothing pushed) when missing.
bool pushRootSlot(sqvm::Vm& vm, const std::string& name);

// Calls the class named name with the root table as `this` and pushes the new instance; its native
// object for tag in out. False (nothing pushed) when any step fails.
bool pushDefaultInstance(sqvm::Vm& vm, const std::string& name, void* tag, void*& out);

// Pushes a constructor-less instance of the class named name holding object, with no release hook.
// The class must carry tag: an object is never shown to scripts as another class's.
bool pushReferenceInstance(sqvm::Vm& vm, const std::string& name, void* tag, void* object);

// True when the nearest tagged class of the instance at index (its own, or the bound class a script
// class extends) carries tag: only then may the instance's own pointer hold that class's object.
bool nearestTagIs(sqvm::Vm& vm, std::int32_t index, void* tag);

// Native closures made by the binding carry one outer: the bytes of the native callable.
void readCallable(sqvm::Vm& vm, void* bytes, std::size_t size);
// Arguments after `this` (the outer is not one of them).
inline std::int32_t argumentCount(sqvm::Vm& vm) { return vm.getTop() - 2; }

// Creates a class under name in the root table (replacing an earlier value), extending the class
// named baseName when given, tagged tag, with "__ca" (the tags of the bound hierarchy). A named
// base that is missing or is no class creates nothing: false, and the handle stays null.
bool registerClass(sqvm::Vm& vm, const char* name, const char* baseName, void* tag, sqvm::Handle& out);

constexpr const char* kFunctionMaskTooLong = "CreateFunction: typeMask string too long.";

// A native function that reads its own arguments, stored as name in the table held by target. The
// machine checks the receiver ("t|y|x": a table, a class or an instance) followed by mask; a mask
// beginning with "*" checks nothing. A combined mask past the machine's bound stores nothing:
// false, with kFunctionMaskTooLong in error.
bool createFunction(sqvm::Vm& vm, const sqvm::Handle& target, const char* name, sqvm::NativeFunction function, const char* mask,
                    std::string& error);

// Stores a native closure of function with one outer as member name of holder (a class or table).
// With mask, the machine checks the parameters by it (count taken from the mask).
bool storeNative(sqvm::Vm& vm, const sqvm::Value& holder, const char* name, sqvm::NativeFunction function, const sqvm::Value& outer,
                 const char* mask = nullptr);

// Stores a native closure carrying the callable's bytes as member name of the class (or table)
// held by target. With mask, the machine checks the parameters by it (count taken from the mask).
bool addNative(sqvm::Vm& vm, const sqvm::Handle& target, const char* name, sqvm::NativeFunction function, const void* callable,
               std::size_t size, const char* mask = nullptr);

} // namespace sqbind
