/*
 * Keeps script cells in step with the engine objects they point at, so a cell reads null once its
 * object is destroyed. watch() links a cell into a registry list kept per object address; the
 * destroyed hook or objectGone clears that whole list, and releaseHook unlinks a single cell and
 * gives up what it held. The registry also tracks script-made octree items and loose parent
 * pointers, all under one non-recursive lock. Calls that may destroy an object are therefore made
 * after the lock is dropped.
 */
#include "kz/script/scene/kzScriptObjectRef.h"

#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/script/kzScriptMemoryCharge.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace kz::script {

// Objects are destroyed on whatever thread gives up their last reference; the cells are read by
// the thread that runs scripts. One lock keeps the two apart.
struct ObjectRefRegistry {
    std::mutex m_lock;
    std::unordered_map<const void*, ObjectRef*> m_cells;
    std::unordered_set<OctreeItem*> m_madeItems;
    // Children a script pointed at a parent that does not hold them, and that parent.
    std::unordered_map<BaseObject*, BaseObject*> m_looseParents;

    static ObjectRefRegistry& get()
    {
        // Never destroyed: objects may still go while the process ends.
        static ObjectRefRegistry* registry = new ObjectRefRegistry();
        return *registry;
    }

    // Adds the cell at the head of its object's list. The caller holds the lock and has set
    // m_object, which is the map key; a first cell finds a null head that operator[] has just
    // created.
    void link(ObjectRef* cell)
    {
        ObjectRef*& head = m_cells[cell->m_object];
        cell->m_prev = nullptr;
        cell->m_next = head;
        if (head != nullptr)
            head->m_prev = cell;
        head = cell;
    }

    // Does nothing for a cell already cleared. When the last cell goes, the map entry goes too, so
    // a count of 0 in m_cells means that no cell points at the object. m_object is left for the
    // caller to reset.
    void unlink(ObjectRef* cell)
    {
        if (cell->m_object == nullptr)
            return;
        if (cell->m_next != nullptr)
            cell->m_next->m_prev = cell->m_prev;
        if (cell->m_prev != nullptr) {
            cell->m_prev->m_next = cell->m_next;
        } else {
            // No previous cell means this one is the head. Removing C from C, B, A makes B the new
            // head.
            auto found = m_cells.find(cell->m_object);
            if (cell->m_next != nullptr)
                found->second = cell->m_next;
            else
                m_cells.erase(found);
        }
        cell->m_prev = cell->m_next = nullptr;
    }

    // Clears the cells but does not free them; each is deleted later by its own releaseHook, which
    // then finds a null object and releases nothing.
    void gone(const void* object)
    {
        auto found = m_cells.find(object);
        if (found == m_cells.end())
            return;
        for (ObjectRef* cell = found->second; cell != nullptr;) {
            // Read before the links are reset below, or the walk would end after one cell.
            ObjectRef* next = cell->m_next;
            cell->m_object = nullptr;
            cell->m_hold = ObjectRef::Hold::Nothing;
            cell->m_prev = cell->m_next = nullptr;
            cell = next;
        }
        m_cells.erase(found);
    }
};

namespace {

void sceneObjectDestroyed(BaseObject* object)
{
    objectGone(object);
    // A child a script added to a tree was charged while it lived.
    MemoryCharge::releaseFor(object);
    // objectGone has already returned the lock, which has to be taken afresh here because a
    // std::mutex cannot be locked twice by one thread.
    ObjectRefRegistry& registry = ObjectRefRegistry::get();
    std::lock_guard<std::mutex> held(registry.m_lock);
    if (registry.m_looseParents.empty())
        return;
    // The object may appear as a child, erased here, and as the parent of several others, which
    // the loop finds by scanning the values.
    registry.m_looseParents.erase(object);
    for (auto it = registry.m_looseParents.begin(); it != registry.m_looseParents.end();) {
        if (it->second == object) {
            // The child may have received another parent since; its pointer is cleared only if it
            // still leads to the dying object.
            if (it->first->getParent() == object)
                it->first->setParent(nullptr);
            it = registry.m_looseParents.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

void* ObjectRef::address() const
{
    ObjectRefRegistry& registry = ObjectRefRegistry::get();
    std::lock_guard<std::mutex> held(registry.m_lock);
    return m_object;
}

ObjectRef::Hold ObjectRef::hold() const
{
    ObjectRefRegistry& registry = ObjectRefRegistry::get();
    std::lock_guard<std::mutex> held(registry.m_lock);
    return m_hold;
}

// Expects a cell that is not linked, since link() overwrites both neighbours. A null object is
// stored with Hold::Nothing and stays out of the registry.
void ObjectRef::watch(void* object, Hold hold, void (*destroy)(void* object))
{
    ObjectRefRegistry& registry = ObjectRefRegistry::get();
    std::lock_guard<std::mutex> held(registry.m_lock);
    m_object = object;
    m_hold = object != nullptr ? hold : Hold::Nothing;
    m_destroy = destroy;
    if (object != nullptr)
        registry.link(this);
}

// Forgets the object without giving anything up: neither release() nor m_destroy is called.
void ObjectRef::unwatch()
{
    ObjectRefRegistry& registry = ObjectRefRegistry::get();
    std::lock_guard<std::mutex> held(registry.m_lock);
    registry.unlink(this);
    m_object = nullptr;
    m_hold = Hold::Nothing;
}

bool ObjectRef::releaseReference()
{
    BaseObject* object = nullptr;
    {
        ObjectRefRegistry& registry = ObjectRefRegistry::get();
        std::lock_guard<std::mutex> held(registry.m_lock);
        if (m_object == nullptr || m_hold != Hold::Reference)
            return false;
        // Cleared before the release, so a second call returns false and releaseHook does not
        // release again. The cell stays linked and keeps pointing at the object while others hold
        // it.
        m_hold = Hold::Nothing;
        object = static_cast<BaseObject*>(m_object);
    }
    // Outside the lock: the last release destroys the object, which clears the cells.
    object->release();
    return true;
}

// Ends a cell's life: gives up its reference, destroys an object it owns, or does neither, and
// then deletes the cell.
int32_t ObjectRef::releaseHook(void* pointer, int32_t)
{
    auto* cell = static_cast<ObjectRef*>(pointer);
    void* object = nullptr;
    Hold hold = Hold::Nothing;
    {
        ObjectRefRegistry& registry = ObjectRefRegistry::get();
        std::lock_guard<std::mutex> held(registry.m_lock);
        object = cell->m_object;
        hold = cell->m_hold;
        // Unlinking comes first so that the count below sees only other cells.
        registry.unlink(cell);
        cell->m_object = nullptr;
        // An item "createOctreeItem" made that no script holds any more and no octree holds goes:
        // nothing could reach it again.
        if (object != nullptr && hold == Hold::Nothing && registry.m_cells.count(object) == 0) {
            auto made = registry.m_madeItems.find(static_cast<OctreeItem*>(object));
            if (made != registry.m_madeItems.end() && (*made)->getCurrentOctree() == nullptr) {
                // Taken out of the set so that destroyScriptMadeItems cannot destroy it again.
                // Switching the hold to Object defers the destruction until the lock is free, as
                // destroyScriptItem locks it too.
                registry.m_madeItems.erase(made);
                hold = Hold::Object;
                cell->m_destroy = destroyScriptItem;
            }
        }
    }
    if (object != nullptr && hold == Hold::Reference) {
        static_cast<BaseObject*>(object)->release();
    } else if (object != nullptr && hold == Hold::Object && cell->m_destroy != nullptr) {
        cell->m_destroy(object);
    }
    delete cell;
    return 0;
}

void objectGone(const void* object)
{
    ObjectRefRegistry& registry = ObjectRefRegistry::get();
    std::lock_guard<std::mutex> held(registry.m_lock);
    registry.gone(object);
}

void destroyScriptMadeItems()
{
    std::unordered_set<OctreeItem*> items;
    {
        ObjectRefRegistry& registry = ObjectRefRegistry::get();
        std::lock_guard<std::mutex> held(registry.m_lock);
        // Swapping empties the registry's set in one step, and the items are then destroyed
        // without the lock.
        items.swap(registry.m_madeItems);
    }
    for (OctreeItem* item : items)
        destroyScriptItem(item);
}

// Leaves m_madeItems alone: releaseHook and destroyScriptMadeItems take the item out before it
// gets here. Cells are cleared first, so none points at the item while it is torn down.
void destroyScriptItem(void* object)
{
    auto* item = static_cast<OctreeItem*>(object);
    objectGone(item);
    item->deleteAttachedObjects();
    delete item;
    MemoryCharge::releaseFor(item);
}

void destroyScriptOctree(void* object)
{
    objectGone(object);
    delete static_cast<Octree<OctreeItem>*>(object);
}

// The pointer and its record change under one lock, keeping them consistent for
// sceneObjectDestroyed. A new parent replaces the old entry; null removes it.
void setLooseParent(BaseObject* child, BaseObject* parent)
{
    ObjectRefRegistry& registry = ObjectRefRegistry::get();
    std::lock_guard<std::mutex> held(registry.m_lock);
    child->setParent(parent);
    if (parent != nullptr)
        registry.m_looseParents[child] = parent;
    else
        registry.m_looseParents.erase(child);
}

// Until this hook is set, destroying a scene object does not reach sceneObjectDestroyed, and its
// cells keep their pointers.
void watchSceneObjects()
{
    BaseObject::setDestroyedHook(sceneObjectDestroyed);
}

void markScriptMadeItem(OctreeItem* item)
{
    ObjectRefRegistry& registry = ObjectRefRegistry::get();
    std::lock_guard<std::mutex> held(registry.m_lock);
    registry.m_madeItems.insert(item);
}

// Tests and removes in one locked step, so of two callers asking for the same item only one gets
// true.
bool takeScriptMadeItem(OctreeItem* item)
{
    ObjectRefRegistry& registry = ObjectRefRegistry::get();
    std::lock_guard<std::mutex> held(registry.m_lock);
    return registry.m_madeItems.erase(item) > 0;
}

bool isScriptMadeItem(OctreeItem* item)
{
    ObjectRefRegistry& registry = ObjectRefRegistry::get();
    std::lock_guard<std::mutex> held(registry.m_lock);
    return registry.m_madeItems.count(item) > 0;
}

} // namespace kz::script
