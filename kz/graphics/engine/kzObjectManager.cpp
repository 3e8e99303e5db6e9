/*
 * Loads mesh containers and scene-object trees by file name and hands the same object to later
 * callers while it lives. Both load paths hash the name, look in a map under the lock, and on a
 * miss read the file with the lock released, then lock again to store the result. The maps hold
 * plain pointers, so a found object is returned only if tryAddRef succeeds, and objects that go
 * away are taken out through removeContainer and forgetSceneObject. installHooks connects the
 * engine's mesh loading and object destruction to this code.
 */
#include "kz/graphics/engine/kzObjectManager.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzObjectLoader.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"

#include <memory>
#include <string>

namespace kz::graphics::engine {

namespace {

// Read-ahead in front of the object files.
constexpr int kReadAhead = 1024;

// '\\' becomes '/', ASCII capitals become small letters.
void normalise(std::string& text)
{
    // Works in place and keeps the length: "Maps\Tree.OBJ" becomes "maps/tree.obj".
    for (char& c : text) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
}

file::File* openForReading(const String& name)
{
    return file::g_fileManager != nullptr ? file::g_fileManager->openFile(name, file::FILE_MODE_READ, false) : nullptr;
}

// context is the manager given to installHooks. The category is passed on as the collision marker,
// a null one as an empty string.
PolygonMeshContainer* loadMesh(const char* name, const char* category, void* context)
{
    return static_cast<ObjectManager*>(context)->createObject(String(name), String(category != nullptr ? category : ""));
}

void forgetManaged(BaseObject* object)
{
    // This hook gets no context pointer, so the manager comes from the service registry; with none
    // registered the call does nothing.
    if (auto* manager = getService<ObjectManager>())
        manager->forgetSceneObject(object);
}

} // namespace

ObjectManager::ObjectManager() : m_lock(thread::Mutex::create(thread::Mutex::TypeRecursive)) {}

ObjectManager::~ObjectManager()
{
    releaseSceneObjects();
    {
        thread::LockGuard hold(m_lock);
        for (auto it = m_objects.begin(); it.isValid(); it.next())
            it.getValue()->setOwner(nullptr);
        m_objects.clear();
    }
    // The guard's block must have ended by now, since the guard still unlocks the mutex when it
    // goes.
    delete m_lock;
}

PolygonMeshContainer* ObjectManager::createObject(const String& fileName, const String& collisionMarker)
{
    const uint32_t key = hashNormalisedPath(fileName.getData());
    {
        thread::LockGuard hold(m_lock);
        // The reference is taken under the lock, so removeContainer cannot erase the entry between
        // the lookup and tryAddRef.
        PolygonMeshContainer* const* found = m_objects.find(key);
        if (found != nullptr && (*found)->tryAddRef())
            return *found;
    }
    std::unique_ptr<file::File> file(openForReading(fileName));
    if (file == nullptr) {
        KZ_LOG_ERROR("CANNOT OPEN: %s\n", fileName.getData());
        return nullptr;
    }
    PolygonMeshContainer* container;
    {
        // The unique_ptr owns the file, so the stream is told not to.
        FileInputStream source(file.get(), BaseStream::FLAG_NOT_OWNER);
        CachedInputStream in(&source, kReadAhead);
        container = ObjectLoader::readObjectFile(in, fileName, collisionMarker);
    }
    if (container == nullptr)
        return nullptr;
    std::string normalised(fileName.getData(), fileName.getLength());
    normalise(normalised);
    // Owner and name are set before the container enters the map, so a thread that finds it there
    // gets one that can already report its removal. The name's hash has to equal key, because
    // removeContainer looks the entry up by it.
    container->setOwner(this);
    container->setName(HashKey(normalised.c_str(), true));
    thread::LockGuard hold(m_lock);
    m_objects.insert(key, container);
    return container;
}

void ObjectManager::removeContainer(PolygonMeshContainer* container)
{
    thread::LockGuard hold(m_lock);
    const uint32_t key = container->getName().getHash();
    // After two first loads of one name the entry may hold the other container; comparing pointers
    // keeps the one going away from evicting it.
    PolygonMeshContainer* const* found = m_objects.find(key);
    if (found != nullptr && *found == container)
        m_objects.erase(key);
}

BaseObject* ObjectManager::loadSceneObject(const String& fileName)
{
    const uint32_t key = HashKey(fileName).getHash();
    {
        thread::LockGuard hold(m_lock);
        BaseObject* const* found = m_sceneObjects.find(key);
        // A stored null stands for a file that could not be opened and is returned without another
        // try. It is tested first because it has no count to raise.
        if (found != nullptr && (*found == nullptr || (*found)->tryAddRef()))
            return *found;
    }
    std::unique_ptr<file::File> file(openForReading(fileName));
    if (file == nullptr) {
        thread::LockGuard hold(m_lock);
        m_sceneObjects.insert(key, nullptr);
        return nullptr;
    }
    BaseObject* object;
    {
        FileInputStream source(file.get(), BaseStream::FLAG_NOT_OWNER);
        CachedInputStream in(&source, kReadAhead);
        ObjectSerializer serializer;
        object = serializer.read(in, nullptr);
    }
    // Unlike a failed open, a failed read is not remembered, so the next call reads the file
    // again.
    if (object == nullptr)
        return nullptr;
    object->addFlag(OBJECT_FLAG_MANAGED);
    thread::LockGuard hold(m_lock);
    m_sceneObjects.insert(key, object);
    return object;
}

void ObjectManager::forgetSceneObject(BaseObject* object)
{
    thread::LockGuard hold(m_lock);
    // Keys are collected first so that the map does not change while the iterator walks it.
    std::vector<uint32_t> keys;
    for (auto it = m_sceneObjects.begin(); it.isValid(); it.next()) {
        if (it.getValue() == object)
            keys.push_back(it.getKey());
    }
    for (uint32_t key : keys)
        m_sceneObjects.erase(key);
}

void ObjectManager::releaseSceneObjects()
{
    thread::LockGuard hold(m_lock);
    for (auto it = m_sceneObjects.begin(); it.isValid(); it.next()) {
        // Null entries are remembered failed opens with no flag to clear; emptying the map drops
        // them too, so those names are tried again.
        if (it.getValue() != nullptr)
            it.getValue()->removeFlag(OBJECT_FLAG_MANAGED);
    }
    m_sceneObjects.clear();
}

int32_t ObjectManager::getCachedObjectCount()
{
    thread::LockGuard hold(m_lock);
    return m_objects.getCount();
}

int32_t ObjectManager::getCachedSceneObjectCount()
{
    thread::LockGuard hold(m_lock);
    // Remembered failed opens are counted as well.
    return m_sceneObjects.getCount();
}

void ObjectManager::installHooks(ObjectManager* manager)
{
    setMeshLoader(loadMesh, manager);
    BaseObject::setManagedObjectHook(forgetManaged);
}

// Must run before the manager is destroyed, because the mesh loader hook keeps its raw pointer.
void ObjectManager::removeHooks()
{
    BaseObject::setManagedObjectHook(nullptr);
    setMeshLoader(nullptr, nullptr);
}

} // namespace kz::graphics::engine
