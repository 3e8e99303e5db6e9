#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/graphics/engine/kzMeshContainerOwner.h"

#include <cstdint>

namespace kz {
class BaseObject;
class String;
namespace thread {
class Mutex;
}
} // namespace kz

namespace kz::graphics::engine {

// Turns object file names into shared mesh containers, reading each file once, and keeps a second
// cache of scene-object trees read from serialised object files. One instance, registered as a
// service at start-up.
//
// Neither cache holds references: a container leaves the cache when its last reference goes
// (removeContainer), a cached scene object when it is destroyed (forgetSceneObject, through the
// managed-object hook). A hit on an entry whose count already reached 0 counts as a miss. Both
// caches are guarded by one recursive lock, never held while a file is read; two first loads of
// one name may both read the file, and the later one stays cached.
class ObjectManager : public MeshContainerOwner {
public:
    ObjectManager();
    // Lets go of what is still cached (the containers lose their owner, the scene objects their
    // managed mark), so that nothing reports back to a manager that is gone.
    ~ObjectManager() override;
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    // The container of the object file, with one reference for the caller; null when the file
    // cannot be opened ("CANNOT OPEN: %s") or is no object file. Names differing only in letter
    // case and separator ('\\' or '/') share one container.
    PolygonMeshContainer* createObject(const String& fileName, const String& collisionMarker);
    // The scene-object tree of a serialised object file, with one reference for the caller; null
    // when the file cannot be opened (remembered until forgotten) or does not read.
    BaseObject* loadSceneObject(const String& fileName);

    // MeshContainerOwner: forgets the entry holding this container.
    void removeContainer(PolygonMeshContainer* container) override;
    // Forgets every entry of the scene-object cache holding the object; releases nothing.
    void forgetSceneObject(BaseObject* object);
    // Empties the scene-object cache, clearing each cached object's managed mark.
    void releaseSceneObjects();

    int32_t getCachedObjectCount();
    int32_t getCachedSceneObjectCount();

    // The two hooks through which the engine reaches the manager registered as service 16: mesh
    // names in shape records, and destroyed managed scene objects.
    static void installHooks(ObjectManager* manager);
    static void removeHooks();

private:
    HashMap<uint32_t, PolygonMeshContainer*> m_objects;
    HashMap<uint32_t, BaseObject*> m_sceneObjects;
    thread::Mutex* m_lock;
};

} // namespace kz::graphics::engine
