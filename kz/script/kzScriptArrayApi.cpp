/*
 * Gives scripts two array classes: "Array", a row of bytes, and "ObjectArray", a row of script
 * values. Most bound functions answer null or the text of a script error, which the wrappers of
 * Members raise; indexed access works on the script stack directly instead. Operations whose cost
 * grows with the array ask countWork or the memory charge first and report a refusal as out of
 * memory. registerArrayApi binds both classes, each registered by its ClassDef before Members
 * looks it up by name.
 */
#include "kz/base/kzString.h"
#include "kz/script/kzScriptBind.h"
#include "kz/script/kzScriptByteArray.h"
#include "kz/script/kzScriptMachineCore.h"
#include "kz/script/kzScriptMemoryCharge.h"
#include "kz/script/kzSquirrelObject.h"
#include "kz/script/kzSquirrelVirtualMachine.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kz {

namespace {

using script::ByteArray;
using script::Members;
using script::MemoryCharge;

// A negative n gives an empty array. The object is stored in out before the resize, so that on a
// refusal the factory's caller can delete it.
const char* makeSized(ByteArray*& out, int n)
{
    out = new ByteArray();
    return out->resize(n > 0 ? size_t(n) : 0) ? nullptr : sqbind::kNoMemory;
}

// Adds a closing zero byte, which counts in the size: "abc" makes an array of 4 bytes. A String is
// copied by its length, plain text only up to its first zero.
const char* makeFromBytes(ByteArray*& out, const char* text, size_t length)
{
    out = new ByteArray();
    if (!out->resize(length + 1))
        return sqbind::kNoMemory;
    std::memcpy(out->bytes().data(), text, length);
    out->bytes()[length] = 0;
    return nullptr;
}

const char* makeFromText(ByteArray*& out, const char* text) { return makeFromBytes(out, text, std::strlen(text)); }
const char* makeFromString(ByteArray*& out, const String& text) { return makeFromBytes(out, text.getData(), text.getLength()); }

int getSize(ByteArray* self) { return int(self->bytes().size()); }

const char* resize(ByteArray& self, int n)
{
    // A negative size is ignored without a script error.
    if (n < 0)
        return nullptr;
    return self.resize(size_t(n)) ? nullptr : sqbind::kNoMemory;
}

// Asking for the current size returns early and leaves the bytes as they are.
const char* reset(ByteArray& self, int n)
{
    if (n < 0 || size_t(n) == self.bytes().size())
        return nullptr;
    return self.reset(size_t(n)) ? nullptr : sqbind::kNoMemory;
}

// Turns round the whole row, closing zero included: an array made from "abc" then starts with the
// zero, and getData gives an empty text.
const char* reverse(ByteArray& self)
{
    if (!script::countWork(self.bytes().size()))
        return sqbind::kNoMemory;
    std::reverse(self.bytes().begin(), self.bytes().end());
    return nullptr;
}

const char* copy(ByteArray& self, const ByteArray& other) { return self.assign(other.bytes()) ? nullptr : sqbind::kNoMemory; }

// The bytes up to the first zero, or to the end when there is none.
const char* getData(ByteArray& self, std::string& out)
{
    if (!script::countWork(self.bytes().size()))
        return sqbind::kNoMemory;
    const std::vector<char>& bytes = self.bytes();
    out.assign(bytes.data(), std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
    return nullptr;
}

// Overwrites bytes in place and never grows the array: with 4 bytes, count 3 at offset 2 would end
// at 5 and is refused. The signs are tested before the casts, which would turn -1 into a huge
// size.
const char* setRange(ByteArray& self, const char* source, int count, int offset)
{
    const size_t available = std::strlen(source);
    if (count < 0 || offset < 0 || size_t(count) > available || size_t(offset) + size_t(count) > self.bytes().size())
        return script::kIndexOutOfRange;
    if (!script::countWork(size_t(count)))
        return sqbind::kNoMemory;
    std::memcpy(self.bytes().data() + offset, source, size_t(count));
    return nullptr;
}

// The array takes the size of the text plus its closing zero, whether that is more or less than
// before.
const char* setText(ByteArray& self, const char* text)
{
    const size_t length = std::strlen(text);
    if (!self.resize(length + 1))
        return sqbind::kNoMemory;
    std::memcpy(self.bytes().data(), text, length + 1);
    return nullptr;
}

// The values of a script "ObjectArray": each element holds a reference, so stored values stay
// alive while stored. Its size is charged to the machine's memory cap.
struct ObjectArray {
    MemoryCharge m_charge;
    std::vector<SquirrelObject> m_items;

    // Charges the larger of the old and new sizes before touching the vector, then settles on the
    // new one. Growing from 4 to 10 elements charges 10 first and goes back to 4 if the work is
    // refused; shrinking from 10 to 4 holds 10 until the elements are gone, and counts no work.
    bool resize(size_t n)
    {
        if (!m_charge.set(std::max(n, m_items.size()) * sizeof(SquirrelObject)))
            return false;
        if (!script::countWork(n > m_items.size() ? (n - m_items.size()) * sizeof(SquirrelObject) : 0)) {
            m_charge.set(m_items.size() * sizeof(SquirrelObject));
            return false;
        }
        m_items.resize(n);
        m_charge.set(n * sizeof(SquirrelObject));
        return true;
    }
};

// "_get" and "_set" read their index (and byte) without a type check: numbers truncate, any other
// value counts as 0.
std::int32_t untypedInteger(sqvm::Vm& vm, std::int32_t index)
{
    const sqvm::Value& v = vm.slot(index);
    return v.isNumber() ? v.toInt() : 0;
}

size_t elementCount(const ByteArray& array) { return array.bytes().size(); }
size_t elementCount(const ObjectArray& array) { return array.m_items.size(); }

// An indexed read or write of an A: the index must lie inside; access pushes the result.
template <typename A, typename Access> std::int32_t indexed(sqvm::Vm& vm, bool write, Access access)
{
    A* self = static_cast<A*>(sqbind::nativeObject(vm, 1, sqbind::tagOf<A>()));
    if (!self)
        return vm.throwError(sqbind::kInvalidInstance);
    const std::int32_t index = untypedInteger(vm, 2);
    // The sign test must come before the cast to size_t. A write with too few stack slots gets the
    // same error as a bad index.
    if (index < 0 || size_t(index) >= elementCount(*self) || (write && vm.getTop() < 4))
        return vm.throwError(script::kIndexOutOfRange);
    access(*self, size_t(index));
    return 1;
}

std::int32_t getByte(sqvm::Vm& vm)
{
    // Bytes read as signed: a stored 200 comes back as -56.
    return indexed<ByteArray>(vm, false, [&vm](ByteArray& a, size_t i) { vm.pushInteger(static_cast<signed char>(a.bytes()[i])); });
}

std::int32_t setByte(sqvm::Vm& vm)
{
    return indexed<ByteArray>(vm, true, [&vm](ByteArray& a, size_t i) {
        // Only the low 8 bits are kept, and the result is the byte as stored, not the value given:
        // writing 300 stores and answers 44.
        a.bytes()[i] = static_cast<char>(untypedInteger(vm, 3));
        vm.pushInteger(static_cast<signed char>(a.bytes()[i]));
    });
}

std::int32_t getObject(sqvm::Vm& vm)
{
    return indexed<ObjectArray>(vm, false, [&vm](ObjectArray& a, size_t i) {
        // indexed reports one result, so something must be on the stack even when the element
        // cannot be pushed.
        if (!a.m_items[i].push(vm))
            vm.pushNull();
    });
}

std::int32_t setObject(sqvm::Vm& vm)
{
    return indexed<ObjectArray>(vm, true, [&vm](ObjectArray& a, size_t i) {
        script::MachineCore* core = static_cast<script::MachineCore*>(vm.hostData());
        // The element needs shared ownership of the machine core, so the core must itself be held
        // by a shared pointer. Overwriting the element drops its old reference.
        a.m_items[i] = SquirrelObject::fromStack(core->shared_from_this(), 3);
        vm.push(3);
    });
}

// Indexed reads and writes of the instances of className.
void addIndexing(sqvm::Vm& vm, const char* className, sqvm::NativeFunction get, sqvm::NativeFunction set)
{
    // The class must already be in the root table; otherwise the handle is null.
    const sqvm::Handle handle = script::classHandle(vm, className);
    sqbind::addNative(vm, handle, "_get", get, &get, sizeof get);
    sqbind::addNative(vm, handle, "_set", set, &set, sizeof set);
}

void bindArray(sqvm::Vm& vm)
{
    sqbind::ClassDef<ByteArray> c(vm, "Array");
    Members members(vm, "Array");
    // All three constructors take one argument, so the argument count cannot tell them apart;
    // their scores on its type have to.
    members.constructor<ByteArray, int>(makeSized)
        .constructor<ByteArray, const char*>(makeFromText)
        .constructor<ByteArray, const String&>(makeFromString);
    c.methodInstanceFirst("getSize", getSize);
    members.method<ByteArray, void, int>("resize", resize).method<ByteArray, void, int>("reset", reset);
    members.method<ByteArray, void>("reverse", reverse);
    members.method<ByteArray, void, const ByteArray&>("copy", copy);
    addIndexing(vm, "Array", getByte, setByte);
    members.overload<ByteArray, std::string>("getData", getData)
        .overload<ByteArray, std::string>("getData", getData)
        .overload<ByteArray, void, const char*, int, int>("setData", setRange)
        .overload<ByteArray, void, const char*>("setData", setText);
}

const char* makeObjects(ObjectArray*& out, int n)
{
    out = new ObjectArray();
    return out->resize(n > 0 ? size_t(n) : 0) ? nullptr : sqbind::kNoMemory;
}

int getObjectCount(ObjectArray* self) { return int(self->m_items.size()); }

const char* resizeObjects(ObjectArray& self, int n)
{
    if (n < 0)
        return nullptr;
    return self.resize(size_t(n)) ? nullptr : sqbind::kNoMemory;
}

const char* resetObjects(ObjectArray& self, int n)
{
    // An unchanged size keeps the elements, so this is no way to clear a row of the same length.
    if (n < 0 || size_t(n) == self.m_items.size())
        return nullptr;
    // The old elements are dropped first, so that the new row is the only one the cap holds.
    if (!script::MemoryCharge::fits(size_t(n) * sizeof(SquirrelObject)) ||
        !script::countWork((self.m_items.size() + size_t(n)) * sizeof(SquirrelObject)))
        return sqbind::kNoMemory;
    // Swapping with an empty vector frees the storage, which clear() would keep. From here on the
    // old elements are lost: if resize still refuses, the array stays empty.
    std::vector<SquirrelObject>().swap(self.m_items);
    self.m_charge.set(0);
    return self.resize(size_t(n)) ? nullptr : sqbind::kNoMemory;
}

// Work is counted in bytes of the elements, as in the other operations here, not in elements.
const char* reverseObjects(ObjectArray& self)
{
    if (!script::countWork(self.m_items.size() * sizeof(SquirrelObject)))
        return sqbind::kNoMemory;
    std::reverse(self.m_items.begin(), self.m_items.end());
    return nullptr;
}

const char* copyObjects(ObjectArray& self, const ObjectArray& other)
{
    if (&self == &other)
        return nullptr;
    // Charges the larger row while old and new elements may both matter, then settles on the
    // copied size. With 3 elements taking over 5, the charge goes to 5 and the work counts 8: 3
    // dropped and 5 copied.
    if (!self.m_charge.set(std::max(self.m_items.size(), other.m_items.size()) * sizeof(SquirrelObject)))
        return sqbind::kNoMemory;
    if (!script::countWork((self.m_items.size() + other.m_items.size()) * sizeof(SquirrelObject))) {
        self.m_charge.set(self.m_items.size() * sizeof(SquirrelObject));
        return sqbind::kNoMemory;
    }
    self.m_items = other.m_items;
    self.m_charge.set(self.m_items.size() * sizeof(SquirrelObject));
    return nullptr;
}

void bindObjectArray(sqvm::Vm& vm)
{
    sqbind::ClassDef<ObjectArray> c(vm, "ObjectArray");
    Members members(vm, "ObjectArray");
    members.constructor<ObjectArray, int>(makeObjects);
    c.methodInstanceFirst("getSize", getObjectCount);
    members.method<ObjectArray, void, int>("resize", resizeObjects).method<ObjectArray, void, int>("reset", resetObjects);
    members.method<ObjectArray, void>("reverse", reverseObjects);
    members.method<ObjectArray, void, const ObjectArray&>("copy", copyObjects);
    addIndexing(vm, "ObjectArray", getObject, setObject);
}

} // namespace

// Needs m_vm to be created already, since it is dereferenced here.
void SquirrelVirtualMachine::registerArrayApi()
{
    bindArray(*m_vm);
    bindObjectArray(*m_vm);
}

} // namespace kz
