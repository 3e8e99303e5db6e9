/*
 * Holds counted references to collision meshes and turns a name into a mesh container through one
 * process-wide loader. A mesh gains a reference when added and loses it in clear(), which the
 * destructor also runs. Loading needs setMeshLoader() to have run first; until then a lookup logs
 * a warning and gives null.
 */
#include "kz/physics/kzMeshContainer.h"

#include <atomic>
#include <string>

#include "kz/base/kzLogSink.h"

namespace kz::graphics {

PolygonMeshContainer::~PolygonMeshContainer()
{
    clear();
}

int PolygonMeshContainer::addCollisionMesh(physics::CollisionMesh* mesh)
{
    if (mesh == nullptr) {
        return -1;
    }
    // No duplicate check: a mesh added twice takes two references and two indices, and clear()
    // releases both.
    mesh->addRef();
    m_meshes.push_back(mesh);
    return static_cast<int>(m_meshes.size()) - 1;
}

void PolygonMeshContainer::clear()
{
    for (physics::CollisionMesh* mesh : m_meshes) {
        mesh->release();
    }
    m_meshes.clear();
}

namespace {

// Set once at start-up by the object library, read by loader threads afterwards.
struct LoaderSlot {
    std::atomic<MeshLoader> m_loader{nullptr};
    std::atomic<void*> m_context{nullptr};
};

LoaderSlot& loaderSlot()
{
    static LoaderSlot slot;
    return slot;
}

} // namespace

void setMeshLoader(MeshLoader loader, void* context)
{
    // The context goes first: the release store of the loader, paired with the acquire load in
    // loadMeshContainer(), ensures that a thread seeing this loader also sees its context.
    loaderSlot().m_context.store(context, std::memory_order_relaxed);
    loaderSlot().m_loader.store(loader, std::memory_order_release);
}

PolygonMeshContainer* loadMeshContainer(const char* name, const char* category)
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    MeshLoader loader = loaderSlot().m_loader.load(std::memory_order_acquire);
    if (loader == nullptr) {
        KZ_LOG_WARNING("No mesh loader for %s\n", name);
        return nullptr;
    }
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return loader(path.c_str(), category, loaderSlot().m_context.load(std::memory_order_relaxed));
}

} // namespace kz::graphics
