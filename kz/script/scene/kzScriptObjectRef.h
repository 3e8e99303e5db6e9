#pragma once

#include "kz/base/kzOctree.h"

#include <cstdint>

namespace kz {

class BaseObject;
class OctreeItem;

namespace script {

// What one script instance holds of an engine object: the object's address, cleared when the
// object goes, so that a later use is refused ("Invalid Instance Type") instead of reaching freed
// memory. Every reference instance has a cell of its own, watched by the object's address;
// `objectGone` clears every cell of an address.
//
// A cell may also stand for something the script holds: one counted reference of a scene object
// (a factory's result, given up by "release" or when the instance goes), or the whole object (an
// octree or item the script constructed, destroyed with the instance).
class ObjectRef {
public:
    enum class Hold : uint8_t { Nothing, Reference, Object };

    ObjectRef() = default;
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;

    // The object, or null once it has gone.
    void* address() const;
    Hold hold() const;
    // Gives up the counted reference the cell holds; false when it holds none (or the object is
    // gone).
    bool releaseReference();

    // Starts watching object for this new cell; destroy is how a held object (Hold::Object) goes.
    void watch(void* object, Hold hold, void (*destroy)(void* object) = nullptr);

    // The release hook of reference instances: stops watching and lets go of what the cell holds.
    static int32_t releaseHook(void* cell, int32_t size);

private:
    friend struct ObjectRefRegistry;
    void* m_object = nullptr;
    Hold m_hold = Hold::Nothing;
    // Cells of the same address.
    ObjectRef* m_prev = nullptr;
    ObjectRef* m_next = nullptr;
    // How a held object goes.
    void (*m_destroy)(void* object) = nullptr;

    void unwatch();
};

// The object at address has been destroyed: every cell of it is cleared.
void objectGone(const void* object);

// Points child at parent without a child entry or a reference; the pointer is cleared when the
// parent goes first, so the child's own destruction never reaches a freed parent.
void setLooseParent(BaseObject* child, BaseObject* parent);

// Installs the scene objects' destruction notice (once per process).
void watchSceneObjects();

// Items that "createOctreeItem" made: only these may "destroyOctreeItem" and "deleteAll" free.
void markScriptMadeItem(OctreeItem* item);
// True, and the mark gone, when the item was made by "createOctreeItem".
bool takeScriptMadeItem(OctreeItem* item);
bool isScriptMadeItem(OctreeItem* item);
// Destroys the items "createOctreeItem" made that scripts left behind: for when the machine that
// made them has closed.
void destroyScriptMadeItems();

// How an item or octree a script holds goes: its cells are cleared, an item first gives back the
// references it took of its members.
void destroyScriptItem(void* item);
void destroyScriptOctree(void* octree);

// The cell types give every script class its own type tag; all are an ObjectRef.
struct BaseObjectRef : ObjectRef {
    BaseObject* get() const { return static_cast<BaseObject*>(address()); }
};
struct GraphicsObjectRef : BaseObjectRef {};
struct PhysicsObjectRef : BaseObjectRef {};
struct SerializedObjectRef : GraphicsObjectRef {};
struct OctreeItemRef : ObjectRef {
    OctreeItem* get() const { return static_cast<OctreeItem*>(address()); }
};
struct OctreeRef : ObjectRef {
    Octree<OctreeItem>* get() const { return static_cast<Octree<OctreeItem>*>(address()); }
};

} // namespace script
} // namespace kz
