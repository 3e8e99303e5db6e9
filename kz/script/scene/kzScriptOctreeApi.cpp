/*
 * Gives scripts the classes for animation value links, octree items and octrees. A script call
 * enters through a checking thunk, which turns the instance's cell into the engine object and
 * hands it to one of the small functions here; items and members passed as arguments are still
 * cells, and the helpers needItem and memberArgument resolve them. Those helpers record a refusal
 * instead of throwing, and the thunk raises it once the function has returned, so a function that
 * gets null back must leave without changing anything. Objects a script constructs are destroyed
 * with their instance, while octrees and objects returned from queries are only watched.
 */
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/script/scene/kzScriptSceneApi.h"
#include "kz/script/scene/kzScriptSceneBind.h"

#include <vector>

namespace kz::script {

// Items and octrees a script constructs belong to their instance: the cell goes with the instance
// and destroys what it holds.
template <typename RefT> struct ChargedCell {
    // Nothing is counted for these cells: charge accepts each one as it is, and release goes
    // straight to the ordinary hook, which stops the watch and lets go of what the cell holds.
    static constexpr bool kCharged = false;
    static bool charge(const RefT&) { return true; }
    static std::int32_t release(void* object, std::int32_t size) { return ObjectRef::releaseHook(object, size); }
};
// Both specializations have to stand before the constructor bindings further down, since a
// template must be specialized before its first use instantiates it.
template <> struct Charged<OctreeItemRef> : ChargedCell<OctreeItemRef> {};
template <> struct Charged<OctreeRef> : ChargedCell<OctreeRef> {};

namespace {

using graphics::engine::AnimationValueLink;
using ItemOctree = Octree<OctreeItem>;
using V3 = Vector3<float>;

constexpr float kDefaultSize = 4096.0f;
constexpr float kDefaultMinimumRadius = 16.0f;
constexpr const char* kOnlyList0 = "the member list index must be 0";
constexpr const char* kNotMember = "updateObject: the item belongs to another octree";
// The octree's memory size as scripts have always been told it: the octree, then per node its
// record and one entry per item held.
constexpr int kOctreeBytes = 52;
constexpr int kNodeBytes = 16;
constexpr int kItemEntryBytes = 12;

// ---- AnimationValueLink ----

void* getValue(AnimationValueLink* link) { return link->m_data; }
void setValue(AnimationValueLink* link, void* address) { link->m_data = address; }

// ---- OctreeItem ----

OctreeItem* needItem(OctreeItemRef* cell)
{
    // A cell whose object has gone is already refused inside argumentObject, but a null cell
    // passes there without a word. The second check turns that null into an argument error.
    OctreeItem* item = argumentObject(cell);
    if (cell == nullptr)
        refuse(sqbind::kBadArgument);
    return item;
}

// Resolves a member for attaching or detaching. The cell is looked at before the list index, and
// the first refusal is the one kept, so a gone object passed with list 1 reports the invalid
// instance, not the index. Null comes back in each refused case, which leaves callers a single
// test.
BaseObject* memberArgument(BaseObjectRef* cell, int list)
{
    BaseObject* object = argumentObject(cell);
    if (cell == nullptr)
        refuse(sqbind::kBadArgument);
    else if (list != 0)
        refuse(kOnlyList0);
    return list == 0 ? object : nullptr;
}

// Compares addresses, not names. attachObject and detachObject both rely on it to keep one
// reference per membership.
bool isAttached(const OctreeItem& item, const BaseObject* object)
{
    for (BaseObject* member : item.getAttachedObjects()) {
        if (member == object)
            return true;
    }
    return false;
}

const char* makeItem(OctreeItemRef*& out)
{
    // Hold::Object makes the new cell the item's owner, with destroyScriptItem as the way it goes.
    // The null returned means no error; copyOctree shows the other case, an error text.
    out = new OctreeItemRef();
    out->watch(new OctreeItem(), ObjectRef::Hold::Object, destroyScriptItem);
    return nullptr;
}

SceneObjectResult itemFindObject(OctreeItemRef*, OctreeItem* item, const char* name)
{
    // The item is null when the script passed null as `this`; the search then yields null instead
    // of an error.
    return SceneObjectResult{item != nullptr ? item->findObject(name) : nullptr};
}

int getItemFlags(OctreeItem& item) { return static_cast<int>(item.getFlags()); }
// The cast keeps the bits of a script integer: -1 arrives as 0xFFFFFFFF, which is all 32 flags.
void setItemFlags(OctreeItem& item, int flags) { item.setFlags(static_cast<uint32_t>(flags)); }
void addItemFlag(OctreeItem& item, int flags) { item.addFlag(static_cast<uint32_t>(flags)); }
void removeItemFlag(OctreeItem& item, int flags) { item.removeFlag(static_cast<uint32_t>(flags)); }
V3 getItemPosition(OctreeItem& item) { return item.getPosition(); }
void setItemPosition(OctreeItem& item, const V3& position) { item.setPosition(position); }
float getItemRadius(OctreeItem& item) { return item.getRadius(); }
void setItemRadius(OctreeItem& item, float radius) { item.setRadius(radius); }
void calculateRadius(OctreeItem& item, bool bodiesOnly) { item.calculateRadius(bodiesOnly); }
void calculatePositionAndRadius(OctreeItem& item, bool bodiesOnly) { item.calculatePositionAndRadius(bodiesOnly); }

// The item takes a reference of its own, which detaching or clearing gives back.
void attachObject(OctreeItem& item, BaseObjectRef* cell, int list)
{
    BaseObject* object = memberArgument(cell, list);
    // Attaching a member a second time does nothing, so no extra reference is taken that a single
    // detach would leave behind.
    if (object == nullptr || isAttached(item, object))
        return;
    object->addRef();
    item.attachObject(object);
}

void detachObject(OctreeItem& item, BaseObjectRef* cell, int list)
{
    BaseObject* object = memberArgument(cell, list);
    if (object == nullptr || !isAttached(item, object))
        return;
    // The item drops its pointer before the reference is given back, because that reference may be
    // the last one and the object may go with it.
    item.detachObject(object);
    object->release();
}

void deleteAttachedObjects(OctreeItem& item) { item.deleteAttachedObjects(); }
void updateAllAttachedObjects(OctreeItem& item) { item.updateAllAttachedObjects(); }
void updateOctree(OctreeItem& item) { item.updateOctree(); }
OctreeResult getCurrentOctree(OctreeItem& item) { return OctreeResult{item.getCurrentOctree()}; }

// ---- Octree ----

const char* makeOctree(OctreeRef*& out, float size, float minimumRadius)
{
    out = new OctreeRef();
    out->watch(new ItemOctree(size, minimumRadius), ObjectRef::Hold::Object, destroyScriptOctree);
    return nullptr;
}

const char* makeDefaultOctree(OctreeRef*& out) { return makeOctree(out, kDefaultSize, kDefaultMinimumRadius); }

// Its own node structure with other's size and radius; the items stay in other, since an item
// belongs to one octree.
const char* copyOctree(OctreeRef*& out, const OctreeRef& other)
{
    // The source is checked before anything is created, so a gone octree leaves out untouched and
    // the returned text reports the failure.
    const ItemOctree* source = other.get();
    if (source == nullptr)
        return sqbind::kInvalidInstance;
    return makeOctree(out, source->getRootHalfSize(), source->getMinimumRadius());
}

SceneObjectResult octreeFindObject(OctreeRef*, ItemOctree* octree, const char* name)
{
    if (octree == nullptr)
        return SceneObjectResult{};
    // The first item with a match decides, in the order of getItems; a second object of the same
    // name in a later item is not reached.
    for (OctreeItem* item : octree->getItems()) {
        if (BaseObject* found = item->findObject(name))
            return SceneObjectResult{found};
    }
    return SceneObjectResult{};
}

float getMinimumRadius(ItemOctree& octree) { return octree.getMinimumRadius(); }

void addObject(ItemOctree& octree, OctreeItemRef* cell)
{
    if (OctreeItem* item = needItem(cell))
        octree.addObject(item);
}

void removeObject(ItemOctree& octree, OctreeItemRef* cell)
{
    if (OctreeItem* item = needItem(cell))
        octree.removeObject(item);
}

void updateObject(ItemOctree& octree, OctreeItemRef* cell)
{
    OctreeItem* item = needItem(cell);
    if (item == nullptr)
        return;
    // An octree may only re-place items it holds itself. Any other current octree is refused, null
    // included.
    if (item->getCurrentOctree() != &octree) {
        refuse(kNotMember);
        return;
    }
    octree.updateObject(item);
}

// Every item leaves as removeObject takes it out; the subdivisions go.
void removeAll(ItemOctree& octree)
{
    octree.clear();
    octree.resetChanged(true);
}

// As removeAll, and the items "createOctreeItem" made are cleared and destroyed; items a script
// constructed stay with their instances.
void deleteAll(ItemOctree& octree)
{
    // The list is copied because removeAll empties the octree, and the loop below still needs the
    // pointers.
    std::vector<OctreeItem*> items(octree.getItems().begin(), octree.getItems().end());
    removeAll(octree);
    for (OctreeItem* item : items) {
        // Items are out of the octree by now, so it keeps no pointer to one destroyed here. Taking
        // the mark first also means destroyScriptMadeItems will not meet the same item again.
        if (takeScriptMadeItem(item))
            destroyScriptItem(item);
    }
}

bool hasObject(ItemOctree& octree, OctreeItemRef* cell)
{
    OctreeItem* item = needItem(cell);
    // Asks the item for its octree instead of searching the nodes. With a null or gone item the
    // false is never seen, as the recorded refusal replaces it with an error.
    return item != nullptr && item->getCurrentOctree() == &octree;
}

bool hasChanged(ItemOctree& octree) { return octree.hasChanged(); }
void resetChanged(ItemOctree& octree, bool value) { octree.resetChanged(value); }

// Adds up a node and everything below it; children come as a block of eight or not at all. A root
// with 2 items and eight empty children gives 16 + 2 * 12 + 8 * 16 = 168.
int nodeBytes(const ItemOctree::Node& node)
{
    int bytes = kNodeBytes + kItemEntryBytes * node.m_count;
    if (node.m_children != nullptr) {
        for (int i = 0; i < 8; ++i)
            bytes += nodeBytes(node.m_children[i]);
    }
    return bytes;
}

// Built from fixed constants, not sizeof, so the real layout of the classes does not change the
// result. The 168-byte tree above reports 52 + 168 = 220.
int getSize(ItemOctree& octree) { return kOctreeBytes + nodeBytes(octree.getRoot()); }

void bindValueLink(sqvm::Vm& vm)
{
    sqbind::ClassDef<AnimationValueLink>(vm, "AnimationValueLink").methodInstanceFirst("getValue", getValue).methodInstanceFirst("setValue", setValue);
}

void bindOctreeItem(sqvm::Vm& vm)
{
    // The class is defined first because the member helpers below find it by its name.
    sqbind::ClassDef<OctreeItemRef> c(vm, "OctreeItem", nullptr, false);
    // Bound with `first` so that a null `this` reaches itemFindObject; the methods bound with
    // `method` throw on it.
    RefMembers<OctreeItemRef>(vm, "OctreeItem").first("findObject", itemFindObject);
    Members(vm, "OctreeItem").constructor<OctreeItemRef>(makeItem);
    RefMembers<OctreeItemRef>(vm, "OctreeItem")
        .method("getFlags", getItemFlags)
        .method("setFlags", setItemFlags)
        .method("addFlag", addItemFlag)
        .method("removeFlag", removeItemFlag)
        .method("getPosition", getItemPosition)
        .method("setPosition", setItemPosition)
        .method("getRadius", getItemRadius)
        .method("setRadius", setItemRadius)
        .method("calculateRadius", calculateRadius)
        .method("calculatePositionAndRadius", calculatePositionAndRadius)
        .method("attachObject", attachObject)
        .method("detachObject", detachObject)
        .method("deleteAttachedObjects", deleteAttachedObjects)
        .method("updateAllAttachedObjects", updateAllAttachedObjects)
        .method("updateOctree", updateOctree)
        .method("getCurrentOctree", getCurrentOctree);
}

void bindOctree(sqvm::Vm& vm)
{
    sqbind::ClassDef<OctreeRef> c(vm, "Octree", nullptr, false);
    RefMembers<OctreeRef>(vm, "Octree").first("findObject", octreeFindObject);
    // Three ways to construct: no arguments for size 4096 and minimum radius 16, two floats for
    // both values, or another octree whose two values are taken over.
    Members(vm, "Octree")
        .constructor<OctreeRef>(makeDefaultOctree)
        .constructor<OctreeRef, float, float>(makeOctree)
        .constructor<OctreeRef, const OctreeRef&>(copyOctree);
    RefMembers<OctreeRef>(vm, "Octree")
        .method("getMinimumRadius", getMinimumRadius)
        .method("addObject", addObject)
        .method("removeObject", removeObject)
        .method("updateObject", updateObject)
        .method("removeAll", removeAll)
        .method("deleteAll", deleteAll)
        .method("hasObject", hasObject)
        .method("hasChanged", hasChanged)
        .method("resetChanged", resetChanged)
        .method("getSize", getSize);
}

} // namespace

void registerOctreeClasses(sqvm::Vm& vm)
{
    bindValueLink(vm);
    bindOctreeItem(vm);
    bindOctree(vm);
}

} // namespace kz::script
