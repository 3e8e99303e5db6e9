/*
 * Exposes scene objects to scripts as classes and checks the tree changes a script asks for before
 * the engine makes them. Most functions forward to the engine call of the same name, wrapping
 * returned objects in result types. setParent, addChild, removeChild and removeChildren run their
 * tests first, and a failed test ends the call before the tree is touched. A parent pointer can be
 * set without the parent holding the child in its child array, so some tests read the pointer and
 * others the array. registerBaseObjectClasses puts it all into a Vm, base classes first.
 */
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/script/kzScriptMemoryCharge.h"
#include "kz/script/scene/kzScriptSceneApi.h"
#include "kz/script/scene/kzScriptSceneBind.h"

#include <cstring>

namespace kz::script {

namespace {

using V3 = Vector3<float>;
using Quat = Quaternion<float>;
using Mat = Matrix<float>;

constexpr const char* kNotHeld = "release: the script holds no reference to this object";
constexpr const char* kHasParent = "addChild: the object has a parent already";
constexpr const char* kWouldCycle = "addChild: an object cannot become a child of itself or of its own subtree";
constexpr const char* kWouldDestroy = "removeChild: only objects the script holds may leave their last parent";
// What a scene object kept in a tree holds of the machine's cap: its record, transforms and lists.
constexpr size_t kKeptChildBytes = 1024;
constexpr const char* kParentHolds = "setParent: the object is a child of its parent; removeChild it first";

// Resolves an argument that must not be null. A null cell is refused here; a cell that yields no
// object returns null without a refusal from this function, so callers just return on null.
BaseObject* needObject(BaseObjectRef* cell)
{
    BaseObject* object = argumentObject(cell);
    if (cell == nullptr)
        refuse(sqbind::kBadArgument);
    return object;
}

// Walks upward from root through the parent pointers, so it answers whether object is root itself
// or one of its ancestors. With A over B over C, a call with object A and root C visits C, B, A
// and returns true; with object C and root A it visits A and whatever is above it, and returns
// false.
bool isInSubtree(const BaseObject* object, const BaseObject* root)
{
    for (const BaseObject* at = root; at != nullptr; at = at->getParent()) {
        if (at == object)
            return true;
    }
    return false;
}

// Searches the child array rather than comparing getParent(), because setParent can point a child
// at a parent that does not list it. The cost grows with the number of children.
bool holdsChild(const BaseObject& parent, const BaseObject* child)
{
    for (int32_t i = 0; i < parent.getChildrenCount(); ++i) {
        if (parent.getChild(i) == child)
            return true;
    }
    return false;
}

// ---- Members bound with the object as first parameter ----

void release(BaseObjectRef* cell, BaseObject* object)
{
    // Only what the script itself holds: the running object, a parent's child or a library
    // object stays.
    if (object != nullptr && !cell->releaseReference())
        refuse(kNotHeld);
}

// Takes the object as a pointer and handles null itself: a null object gives a null result instead
// of a call through it.
SceneObjectResult getNext(BaseObjectRef*, BaseObject* object)
{
    return SceneObjectResult{object != nullptr ? object->getNext() : nullptr};
}

SceneObjectResult getFirstChild(BaseObjectRef*, BaseObject* object)
{
    return SceneObjectResult{object != nullptr ? object->getFirstChild() : nullptr};
}

// The script's signed key is reinterpreted as unsigned, so -1 looks up 4294967295.
OwnedLinkResult getValueLink(BaseObjectRef*, BaseObject* object, int key)
{
    return OwnedLinkResult{object != nullptr ? object->getValueLink(static_cast<uint32_t>(key)) : nullptr};
}

// Hands the same object on under another result type; a null object is passed through unchanged.
GraphicsViewResult getAsGraphicsObject(BaseObjectRef*, BaseObject* object)
{
    return GraphicsViewResult{object};
}

PhysicsViewResult getAsPhysicsObject(BaseObjectRef*, BaseObject* object)
{
    return PhysicsViewResult{object};
}

// ---- Members ----

void updateTransformMatrix(BaseObject& o) { o.updateTransformMatrix(); }
// A copy: the world matrix lives inside the object, which a script reference does not keep alive.
Mat getTransformMatrix(BaseObject& o) { return o.getTransformMatrix(); }
void setPosition(BaseObject& o, const V3& position) { o.setPosition(position); }
V3 getPosition(BaseObject& o) { return o.getPosition(); }
V3 getTransformedPosition(BaseObject& o) { return o.getTransformedPosition(); }
void setRotationScaleTranslate(BaseObject& o, const Quat& rotation, const V3& scale, const V3& position)
{
    o.setRotationScaleTranslate(rotation, scale, position);
}
void setScale(BaseObject& o, const V3& scale) { o.setScale(scale); }
V3 getScale(BaseObject& o) { return o.getScale(); }
void setRotation(BaseObject& o, const Quat& rotation) { o.setRotation(rotation); }
Quat getRotation(BaseObject& o) { return o.getRotation(); }
Quat getTransformedRotation(BaseObject& o) { return o.getTransformedRotation(); }
V3 getTransformedScale(BaseObject& o) { return o.getTransformedScale(); }
void setRadius(BaseObject& o, float radius) { o.setRadius(radius); }
float getRadius(BaseObject& o) { return o.getRadius(); }
float getRadiusWithoutScale(BaseObject& o) { return o.getRadiusWithoutScale(); }
float getBoundingRadius(BaseObject& o, bool flag) { return o.getBoundingRadius(flag); }
float getChildrenBoundingRadius(BaseObject& o, bool flag, float scale) { return o.getChildrenBoundingRadius(flag, scale); }
SceneObjectResult getParent(BaseObject& o) { return SceneObjectResult{o.getParent()}; }

// Changes the parent pointer without entering the object in the parent's child array.
// setLooseParent also records the pair, so that the pointer can be cleared when the parent is
// destroyed.
void setParent(BaseObject& o, BaseObjectRef* parentCell)
{
    BaseObject* parent = argumentObject(parentCell);
    // A null cell is a valid request here and clears the parent. A cell that is present but yields
    // no object ends the call, otherwise it would be mistaken for that request.
    if (parentCell != nullptr && parent == nullptr)
        return;
    // The pointer alone: an object held in its parent's child array keeps that parent.
    if (o.getParent() != nullptr && holdsChild(*o.getParent(), &o)) {
        refuse(kParentHolds);
        return;
    }
    setLooseParent(&o, parent);
}

// The child must have no parent pointer at all, so one set through setParent also blocks the call
// until the script sets it back to null.
void addChild(BaseObject& o, BaseObjectRef* childCell)
{
    BaseObject* child = needObject(childCell);
    if (child == nullptr)
        return;
    // The question is whether this object lies at or below the child, which would close a loop.
    // The walk starts at the object itself, so adding an object to itself is caught on the first
    // step.
    if (isInSubtree(child, &o)) {
        refuse(kWouldCycle);
        return;
    }
    // Tests the pointer, not the child array, so it covers both held children and those merely
    // pointed at a parent.
    if (child->getParent() != nullptr) {
        refuse(kHasParent);
        return;
    }
    // The parent keeps the child after the script lets go of it: charged while it lives.
    if (!MemoryCharge::setFor(child, kKeptChildBytes)) {
        refuse(sqbind::kNoMemory);
        return;
    }
    // Reached after the charge has succeeded, so running out of the memory cap leaves the tree
    // unchanged. The charge is keyed by the child and is given back when the child is destroyed,
    // not when it leaves the parent.
    o.addChild(child);
}

// Whether taking child out of its parent leaves it alive: the engine's own lists keep plain
// pointers to tree members, so a script never destroys an object it does not hold itself.
bool survivesRemoval(BaseObject* child, BaseObjectRef* cell)
{
    // The parent accounts for one reference, so a count of 2 means someone else keeps the child
    // too. With a count of 1, the removal passes only if the given cell itself has a Reference
    // hold.
    return child->getReferenceCount() > 1 || (cell != nullptr && cell->hold() == ObjectRef::Hold::Reference);
}

// An object that is not in this one's child array is ignored without a refusal, including one
// whose parent pointer alone leads here.
void removeChild(BaseObject& o, BaseObjectRef* childCell)
{
    BaseObject* child = needObject(childCell);
    if (child == nullptr || !holdsChild(o, child))
        return;
    if (!survivesRemoval(child, childCell)) {
        refuse(kWouldDestroy);
        return;
    }
    o.removeChild(child);
}

// All or nothing: the first loop only tests. With children whose reference counts are 2, 2 and 1,
// the third refuses the call and the first two stay in place as well.
void removeChildren(BaseObject& o)
{
    for (int32_t i = 0; i < o.getChildrenCount(); ++i) {
        // No cell belongs to these children here, so the reference count alone decides.
        if (!survivesRemoval(o.getChild(i), nullptr)) {
            refuse(kWouldDestroy);
            return;
        }
    }
    o.removeChildren();
}
int getChildrenCount(BaseObject& o) { return o.getChildrenCount(); }
SceneObjectResult findObject(BaseObject& o, const HashKey& key) { return SceneObjectResult{o.findObject(key)}; }
HashKey getName(BaseObject& o) { return o.getName(); }
void setName(BaseObject& o, const HashKey& name) { o.setName(name); }
HashKey getIdentifier(BaseObject& o) { return o.getIdentifier(); }
void setIdentifier(BaseObject& o, const HashKey& identifier) { o.setIdentifier(identifier); }
// Only the low 16 bits reach the engine: 0x10001 adds flag 0x0001.
void addFlag(BaseObject& o, int flags) { o.addFlag(static_cast<uint16_t>(flags & 0xFFFF)); }
void removeFlag(BaseObject& o, int flags) { o.removeFlag(static_cast<uint16_t>(flags & 0xFFFF)); }
int getFlags(BaseObject& o) { return o.getFlags(); }
// Does nothing on an object flagged to leave its children untransformed, so a script cannot
// override that flag with this call.
void updateChildrenTransformation(BaseObject& o)
{
    if ((o.getFlags() & OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN) == 0)
        o.updateChildrenTransformation();
}
void setUserValue(BaseObject& o, float value) { o.setUserValue(value); }
float getUserValue(BaseObject& o) { return o.getUserValue(); }
int getType(BaseObject& o) { return o.getType(); }

// "setObject" of "SerializedObject": one candidate of an overload set (integer, integer, then a
// bool that any value but an instance is).
struct SetObject {
    using Glue = sqbind::Glue<void, int, int, bool>;
    // Scoring starts at stack position 2, as position 1 is the instance that call() reads.
    static std::int32_t score(sqvm::Vm& vm, const void*) { return Glue::score(vm, 2); }
    static std::int32_t call(sqvm::Vm& vm, const void*)
    {
        // The type tag guards the static_cast: an instance of another class gives null and stops
        // at the check below.
        auto* cell = static_cast<SerializedObjectRef*>(sqbind::nativeObject(vm, 1, sqbind::tagOf<SerializedObjectRef>()));
        if (cell == nullptr)
            return vm.abortRun(sqbind::kBadInstanceArgument);
        auto* object = static_cast<graphics::engine::SerializedObject*>(cell->get());
        // The cell is of the right class but no longer has an object, for example after the object
        // was destroyed. This is reported as a different error from a wrong instance type.
        if (object == nullptr)
            return vm.throwError(sqbind::kInvalidInstance);
        return Glue::call(vm, 2, sqbind::argumentCount(vm), [&](int id, int variation, bool flag) {
            object->setObjectById(static_cast<uint32_t>(id), static_cast<uint32_t>(variation), flag);
        });
    }
    static constexpr sqbind::Candidate kCandidate{score, call};
};

// Members added with first receive the cell and an object pointer that they test for null
// themselves; those added with method receive a plain object reference. A function that needs the
// cell, as release does, has to go through first.
void bindBaseObject(sqvm::Vm& vm)
{
    sqbind::ClassDef<BaseObjectRef> c(vm, "BaseObject", nullptr, false);
    RefMembers<BaseObjectRef>(vm, "BaseObject")
        .first("release", release)
        .first("getNext", getNext)
        .first("getFirstChild", getFirstChild)
        .method("updateTransformMatrix", updateTransformMatrix)
        .method("getTransformMatrix", getTransformMatrix)
        .method("setPosition", setPosition)
        .method("getPosition", getPosition)
        .method("getTransformedPosition", getTransformedPosition)
        .method("setRotationScaleTranslate", setRotationScaleTranslate)
        .method("setScale", setScale)
        .method("getScale", getScale)
        .method("setRotation", setRotation)
        .method("getRotation", getRotation)
        .method("getTransformedRotation", getTransformedRotation)
        .method("getTransformedScale", getTransformedScale)
        .method("setRadius", setRadius)
        .method("getRadius", getRadius)
        .method("getRadiusWithoutScale", getRadiusWithoutScale)
        .method("getBoundingRadius", getBoundingRadius)
        .method("getChildrenBoundingRadius", getChildrenBoundingRadius)
        .method("getParent", getParent)
        .method("setParent", setParent)
        .method("addChild", addChild)
        .method("removeChild", removeChild)
        .method("removeChildren", removeChildren)
        .method("getChildrenCount", getChildrenCount)
        .method("findObject", findObject)
        .method("getName", getName)
        .method("setName", setName)
        .method("getIdentifier", getIdentifier)
        .method("setIdentifier", setIdentifier)
        .method("addFlag", addFlag)
        .method("removeFlag", removeFlag)
        .method("getFlags", getFlags)
        .method("updateChildrenTransformation", updateChildrenTransformation)
        .method("setUserValue", setUserValue)
        .method("getUserValue", getUserValue)
        .method("getType", getType)
        .first("getValueLink", getValueLink)
        .first("getAsGraphicsObject", getAsGraphicsObject)
        .first("getAsPhysicsObject", getAsPhysicsObject);
}

// A script class over "HashKey" for the name parameters of "findObject": its instances are
// hash keys made by HashKey's own constructors.
void bindSimpleHashKey(sqvm::Vm& vm)
{
    sqvm::Handle handle;
    // Nothing here needs the handle after registration, so it is released at once; when
    // registration fails there is none to release.
    if (sqbind::registerClass(vm, "SimpleHashKey", "HashKey", nullptr, handle))
        vm.release(handle);
}

} // namespace

// The order follows the base names: BaseObject is registered before GraphicsObject and
// PhysicsObject, and GraphicsObject before SerializedObject.
void registerBaseObjectClasses(sqvm::Vm& vm)
{
    bindSimpleHashKey(vm);
    bindBaseObject(vm);
    // Views of any scene object; the graphics view is the base of "SerializedObject".
    sqbind::ClassDef<GraphicsObjectRef, BaseObjectRef>(vm, "GraphicsObject", "BaseObject", false);
    sqbind::ClassDef<PhysicsObjectRef, BaseObjectRef>(vm, "PhysicsObject", "BaseObject", false);
    sqbind::ClassDef<SerializedObjectRef, GraphicsObjectRef> serialized(vm, "SerializedObject", "GraphicsObject", false);
    // The class handle is looked up by name, so this has to come after the SerializedObject
    // definition above.
    sqbind::addCandidate(vm, classHandle(vm, "SerializedObject"), "setObject", 3, SetObject::kCandidate, nullptr, 0);
}

} // namespace kz::script
