#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"

#include <cstdint>
#include <vector>

namespace kz {
struct ObjectList;
}

namespace kz::graphics::engine {

// A mesh object whose container merges the meshes of many source mesh objects by shader into a
// few large meshes, in the baked object's own space: made at run time by bake, or read back from
// the baked mesh file that bake wrote ("bakedmeshes<set>/<id>.raw"). It reports the mesh object's
// sub-type, so queries and the renderer treat it as one; records carry its own sub-type byte.
//
// The source mesh objects are every plain mesh object (sub-type byte OBJECT_TYPE_MESH) in the
// subtrees of the source objects, or in the baked object's own subtree when it has none.
class BakedMeshObject : public MeshObject {
public:
    static constexpr uint32_t kDefaultRowMask = 0x3FFFFFFF;
    static constexpr float kDefaultDistanceLevels[4] = {16.0f, 32.0f, 512.0f, 1024.0f};

    BakedMeshObject();
    // Releases the source objects, then what a mesh object holds.
    ~BakedMeshObject() override;

    // Default row mask, levels and set number, no source objects; container, decal container and
    // skinned mark shared as a mesh object's clone shares them.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // No container name, the base and graphics records, the levels in a tag-2 block, end tag.
    bool write(OutputStream& out) override;
    // Bound in the own block's layout only; the block is rebuilt first when there is none.
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;
    // For each parameter of the own block's layout once: its name, "object", the name's hash.
    void listProperties(List<String>& list) override;
    // Stored into every source mesh object that knows the key, then into the own block.
    void setPropertyData(AnimationValueLink& link, const void* source, int32_t byteCount) override;
    uint8_t getSubType() const override { return OBJECT_TYPE_MESH; }

    uint32_t getRowMask() const { return m_rowMask; }
    void setRowMask(uint32_t mask) { m_rowMask = mask; }
    // Sets or clears bit (row mod 32) of the row mask.
    void setBakeRow(int32_t row, bool on);
    const float* getDistanceLevels() const { return m_distanceLevels; }
    void setDistanceLevels(const float (&levels)[4]);
    int32_t getSetNumber() const { return m_setNumber; }
    void setSetNumber(int32_t setNumber) { m_setNumber = setNumber; }

    // The object gains a reference and is appended; null is ignored.
    void addSourceObject(GraphicsObject* object);
    // Removes the first equal entry and releases its reference.
    void removeSourceObject(GraphicsObject* object);
    void releaseSourceObjects();
    int32_t getSourceObjectCount() const { return static_cast<int32_t>(m_sources.size()); }
    GraphicsObject* getSourceObject(int32_t index) const { return m_sources[static_cast<size_t>(index)].get(); }

    // Fills the list with the source mesh objects (the caller sets its count to 0).
    void collectSourceMeshes(ObjectList& list);
    // The object name's hash plus, under a parent, the parent's name hash (mod 2^32).
    uint32_t getBakedFileId() const;
    // "bakedmeshes", the set number in signed decimal unless 0, "/", the id unsigned, ".raw".
    String getBakedFilePath() const;

    // Builds the container from the baked mesh file. The file is read and checked whole before
    // anything changes: when it is missing or malformed the failure is logged, the source mesh
    // objects stay where they are and the container is left empty. On success the sources leave
    // the tree (with their parents that only served as their holders) and the container holds
    // the file's meshes.
    void loadMesh();
    // What loadMesh does with the bytes of the file at path, which `opened` tells could be read:
    // whether the container now holds the file's meshes.
    bool loadMeshBytes(const uint8_t* data, int32_t size, const String& path, bool opened);
    // Merges the sources' meshes into one mesh per shader and distance range of each row: into the
    // baked mesh file when writeFile is set, else into the container. distance 0 takes every level
    // grouped by range, kFarthestLevel the farthest level of each source, any other d the levels
    // whose range holds d.
    void bake(bool writeFile, float distance);
    static constexpr float kFarthestLevel = 65536.0f;

    // Empties the container and shows every source mesh object again.
    void restoreSources();
    // A new own block over the layout of the widest shader of the rows in the row mask, with that
    // shader's default values; none when no such shader exists.
    void rebuildOwnParameters();

    // The per-mesh record of the virtual-texture row: the four floats of a texture-coordinate
    // transform (offset u, offset v, scale u, scale v) as their bits.
    static PolygonMeshContainer::VtRecord vtRecordOf(const float (&transform)[4]);

protected:
    void takeTaggedFloats(const float (&values)[4]) override;

private:
    friend class MeshBaker;
    // The container emptied, or a new empty one made when there is none.
    PolygonMeshContainer* emptiedContainer();
    // The container's box and the radius from the baked geometry's box, the offset cleared, the
    // draw list built.
    void finishContainer(const Vector3<float>& minimum, const Vector3<float>& maximum);

    uint32_t m_rowMask = kDefaultRowMask;
    float m_distanceLevels[4] = {16.0f, 32.0f, 512.0f, 1024.0f};
    std::vector<Ref<GraphicsObject>> m_sources;
    int32_t m_setNumber = 0;
};

} // namespace kz::graphics::engine
