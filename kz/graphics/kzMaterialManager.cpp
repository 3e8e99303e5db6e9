/*
 * Hands out materials and shaders shared by name hash, and forwards buffer, mesh and shader
 * creation to the back end's factories. Each cache pairs a map for look-up by hash with a list of
 * the objects made here. Neither holds a reference: a dying object calls back to be removed, and a
 * look-up must win a reference before it returns anything. One lock guards both caches; the
 * renderer factories are outside it.
 */
#include "kz/graphics/kzMaterialManager.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/thread/kzMutex.h"

namespace kz::graphics {

// An entry whose object already lost its last reference is a miss: its destructor has not yet
// reached this manager, and handing it out would revive an object being destroyed.
template <typename T>
T* MaterialManager::Cache<T>::find(uint32_t hash)
{
    T* found = m_map.findValue(hash);
    return found != nullptr && found->tryAddRef() ? found : nullptr;
}

template <typename T>
void MaterialManager::Cache<T>::add(T* object, uint32_t hash, bool shared)
{
    // An unshared object goes into the list alone, so no look-up finds it, but the manager can
    // still detach it at its own end.
    if (shared)
        m_map.insert(hash, object);
    m_list.pushBack(object);
}

// The map entry goes only while it holds this object: a newer object of the same name may have
// taken it while this one was dying.
template <typename T>
void MaterialManager::Cache<T>::remove(T* object, uint32_t hash)
{
    T** entry = m_map.find(hash);
    if (entry != nullptr && *entry == object)
        m_map.erase(hash);
    m_list.removeValue(object);
}

// The recursive type lets a thread re-enter the manager while it already holds the lock, for
// instance from inside createShader, which runs under it.
MaterialManager::MaterialManager(uint32_t budget, GraphicsBackEnd* backEnd)
    : m_meshCache(new BudgetCache(budget != 0 ? budget : BudgetCache::kDefaultBudget, true)),
      m_lock(thread::Mutex::create(thread::Mutex::TypeRecursive))
{
    if (backEnd != nullptr) {
        m_vertexBufferFactory = backEnd->createVertexBufferFactory();
        m_faceBufferFactory = backEnd->createFaceBufferDataFactory();
        m_resourceFactory = backEnd->createResourceFactory();
    }
}

MaterialManager::~MaterialManager()
{
    {
        // Objects that outlive the manager must lose their pointer to it, or their destructors
        // would call into freed memory. The inner scope ends the guard before m_lock is deleted.
        thread::LockGuard hold(m_lock);
        while (!m_materials.m_list.isEmpty())
            m_materials.m_list.popFront()->setOwner(nullptr);
        while (!m_shaders.m_list.isEmpty())
            m_shaders.m_list.popFront()->setManager(nullptr);
        m_materials.m_map.clear();
        m_shaders.m_map.clear();
    }
    for (auto it = m_rendererFactories.begin(); it.isValid(); it.next())
        delete it.getValue();
    delete m_resourceFactory;
    delete m_vertexBufferFactory;
    delete m_faceBufferFactory;
    delete m_meshCache;
    delete m_lock;
}

VertexBuffer* MaterialManager::createVertexBuffer()
{
    return m_vertexBufferFactory != nullptr ? m_vertexBufferFactory->createVertexBuffer() : nullptr;
}

FaceBufferData* MaterialManager::createFaceBufferData(IndexBuffer* owner)
{
    return m_faceBufferFactory != nullptr ? m_faceBufferFactory->createFaceBufferData(owner) : nullptr;
}

PolygonMesh* MaterialManager::createPolygonMesh(uint32_t flags)
{
    if (m_resourceFactory != nullptr)
        return m_resourceFactory->createPolygonMesh(this, flags);
    // Without a resource factory, any non-zero flags count as keep-CPU.
    return new PolygonMesh(this, flags != 0);
}

// Look-up and insertion happen under one lock, so two threads asking for the same name cannot both
// make it. A found material gets its reference from find; a new one already has the one its
// constructor took. The name is read whenever key is null, so one of the two must be given.
Material* MaterialManager::findOrMakeMaterial(uint32_t hash, bool lookUp, bool share, const HashKey* key,
                                              const String* name)
{
    thread::LockGuard hold(m_lock);
    if (lookUp) {
        if (Material* found = m_materials.find(hash))
            return found;
    }
    Material* material = new Material();
    if (key != nullptr)
        material->setName(*key);
    else
        material->setName(*name);
    m_materials.add(material, hash, share);
    material->setOwner(this);
    return material;
}

Material* MaterialManager::getMaterial(const String& name)
{
    const bool named = !name.isEmpty();
    return findOrMakeMaterial(named ? name.hash() : 0, named, named, nullptr, &name);
}

Material* MaterialManager::getMaterial(const HashKey& name)
{
    // A hash is enough to search, but a new material enters the map only with a name. Two calls
    // with the same nameless key therefore give two materials, unless a named one of that hash
    // exists.
    const bool share = name.hasName() && !name.getName().isEmpty();
    return findOrMakeMaterial(name.getHash(), name.getHash() != 0, share, &name, nullptr);
}

// Follows the same steps as for materials, except that making a shader can fail. Nothing has been
// filed by then, so a later call tries again.
Shader* MaterialManager::findOrMakeShader(uint32_t hash, bool lookUp, const String& name)
{
    thread::LockGuard hold(m_lock);
    if (lookUp) {
        if (Shader* found = m_shaders.find(hash))
            return found;
    }
    if (m_resourceFactory == nullptr)
        return nullptr;
    Shader* shader = m_resourceFactory->createShader(this, name);
    if (shader == nullptr)
        return nullptr;
    // Filed under the hash its destructor leaves by: a key whose stored hash is not its name's
    // would otherwise leave an entry behind once the shader is gone.
    m_shaders.add(shader, shader->getName().getHash(), true);
    shader->setManager(this);
    return shader;
}

Shader* MaterialManager::getShader(const String& name, bool flag)
{
    (void)flag;
    String lower(name);
    // Lowering comes before hashing, so "Water" and "water" reach the same shader.
    lower.toLower();
    const bool named = !lower.isEmpty();
    return findOrMakeShader(named ? lower.hash() : 0, named, lower);
}

Shader* MaterialManager::getShader(const HashKey& name)
{
    return findOrMakeShader(name.getHash(), name.getHash() != 0, name.getName());
}

// Runs from the material's destructor, when its last reference is gone; until the lock is won,
// find treats the entry as a miss. The name must still be the one the material was filed under, or
// the map would keep a dangling pointer.
void MaterialManager::releaseMaterial(Material* material)
{
    thread::LockGuard hold(m_lock);
    m_materials.remove(material, material->getName().getHash());
    material->setOwner(nullptr);
}

void MaterialManager::releaseShader(Shader* shader)
{
    thread::LockGuard hold(m_lock);
    m_shaders.remove(shader, shader->getName().getHash());
    shader->setManager(nullptr);
}

// Neither this nor createShaderRenderer takes the lock, so registration has to be over before
// other threads create renderers.
bool MaterialManager::registerShaderRendererFactory(uint32_t nameHash, ShaderRendererFactoryBase* factory)
{
    if (factory == nullptr || m_rendererFactories.contains(nameHash))
        return false;
    m_rendererFactories.insert(nameHash, factory);
    return true;
}

ShaderRenderer* MaterialManager::createShaderRenderer(uint32_t nameHash, Shader* shader)
{
    ShaderRendererFactoryBase* factory = m_rendererFactories.findValue(nameHash);
    return factory != nullptr ? factory->create(shader) : nullptr;
}

template <typename T>
int32_t MaterialManager::countOf(const Cache<T>& cache, bool shared)
{
    thread::LockGuard hold(m_lock);
    // With one named material and two with empty names alive, the list counts 3 and the map 1.
    return shared ? cache.m_map.getCount() : cache.m_list.getCount();
}

int32_t MaterialManager::getMaterialCount() { return countOf(m_materials, false); }
int32_t MaterialManager::getSharedMaterialCount() { return countOf(m_materials, true); }
int32_t MaterialManager::getShaderCount() { return countOf(m_shaders, false); }
int32_t MaterialManager::getSharedShaderCount() { return countOf(m_shaders, true); }

} // namespace kz::graphics
