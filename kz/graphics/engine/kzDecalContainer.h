#pragma once

#include "kz/base/kzRef.h"
#include "kz/base/kzReferenceCounted.h"

#include <cstdint>

namespace kz {
class InputStream;
class OutputStream;
} // namespace kz

namespace kz::graphics {
class PolygonMeshContainer;
}

namespace kz::graphics::engine {

class MeshObject;

// What places one graphics object's surface in the virtual texture: the placement added to the
// texture rectangles of the object's parts, the object's geometry, the container it replaced and
// its number in the object collection. A new container holds its creator's reference.
class DecalContainer : public ReferenceCounted {
public:
    // The kind of a mesh object's container.
    static constexpr int32_t KindMeshObject = 1;

    explicit DecalContainer(int32_t kind);
    // Releases the previous container and the geometry.
    ~DecalContainer() override;
    DecalContainer(const DecalContainer&) = delete;
    DecalContainer& operator=(const DecalContainer&) = delete;

    // The four placement floats: x and y in units of the whole virtual texture, then two more.
    virtual float* getPlacement();
    virtual void setPlacement(const float (&placement)[4]);
    // The container's stream form; false when the stream ends inside it.
    virtual bool write(OutputStream& out) = 0;
    virtual bool read(InputStream& in) = 0;

    // Each releases what it held and takes a reference to the argument (null allowed).
    void setGeometry(PolygonMeshContainer* geometry);
    void setPrevious(DecalContainer* previous);
    PolygonMeshContainer* getGeometry() const { return m_geometry.get(); }
    DecalContainer* getPrevious() const { return m_previous.get(); }

    uint32_t getCollectionId() const { return m_collectionId; }
    void setCollectionId(uint32_t id) { m_collectionId = id; }
    int32_t getKind() const { return m_kind; }
    // The mesh object that holds the container; not counted.
    MeshObject* getOwner() const { return m_owner; }
    void setOwner(MeshObject* owner) { m_owner = owner; }
    // The object library entry whose prototype holds the container; never read here.
    void* getOwnerEntry() const { return m_ownerEntry; }
    void setOwnerEntry(void* entry) { m_ownerEntry = entry; }

protected:
    float m_placement[4] = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    kz::Ref<PolygonMeshContainer> m_geometry;
    kz::Ref<DecalContainer> m_previous;
    uint32_t m_collectionId = 0;
    int32_t m_kind;
    MeshObject* m_owner = nullptr;
    void* m_ownerEntry = nullptr;
};

} // namespace kz::graphics::engine
