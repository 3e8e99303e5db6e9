#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"
#include "kz/event/kzEventListener.h"

#include <cstdint>

namespace kz {
class ByteReader;
}

namespace kz::graphics {
class BoneObject;
class PolygonMeshContainer;
class Shader;
class ShaderData;
} // namespace kz::graphics

namespace kz::graphics::engine {

class MeshObjectDecalContainer;

// The shader a slot is drawn with: the slot's own, else that of the slot's material, else that of
// the mesh's material. Null for an empty slot or one without any.
Shader* resolvedSlotShader(const PolygonMeshContainer& container, int32_t row, int32_t slot);

// The graphics object that draws a mesh container (sub-type OBJECT_TYPE_MESH). The container is
// shared by every object showing the same object file; what is the object's own lives here: the
// world-space centre of its bounds, its own values of material parameters (colours, visibility
// and the like, made on first use with every value 1.0), a decal container and the bones that
// deform it. OBJECT_FLAG_OWN_PARAMETERS is set while it has a decal container or once one of its
// own values was written.
//
// Bones and mesh objects point at each other without counting; whichever is destroyed first
// unlinks itself from the other. No locks: a mesh object changes on the thread owning its scene.
class MeshObject : public GraphicsObject, public event::EventListener {
public:
    // Sub-type OBJECT_TYPE_MESH for a plain mesh object; derived kinds pass their own.
    explicit MeshObject(uint8_t subType = OBJECT_TYPE_MESH);
    // Releases the decal container, the own values and the container; every bound bone is told.
    ~MeshObject() override;

    // A mesh object of sub-type OBJECT_TYPE_MESH sharing the container and the decal container,
    // with the skinned mark; bones, own values and the bounds centre are not copied.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // The base update (children included), then the bounds: from the bones for a skinned mesh,
    // else from the container's box, else the world translation with the radius unchanged.
    void updateTransformMatrix() override;
    // The bounds centre, not the world translation.
    Vector3<float> getTransformedPosition() const override;
    // The container's name (or a 0 flag byte), the base and graphics records, then tagged blocks:
    // 1 own parameter values, 2 four floats that only baked meshes keep. Container names of up to
    // kMaxNameLength bytes are asked of the object manager (tag "collision").
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // A parameter of the container's shaders, bound to the object's own value block (made here
    // when missing); the link's value count is that of the parameter in the block.
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;
    // For each parameter key once: its name, "object" and the object name's hash in decimal.
    void listProperties(List<String>& list) override;
    // Writes into the own values, binding the key again when the block was replaced meanwhile.
    void setPropertyData(AnimationValueLink& link, const void* source, int32_t byteCount) override;
    MeshObjectDecalContainer* getDecalContainer(int32_t index) override;
    // With a container: a new decal container over it replaces the current one, which it keeps as
    // its previous container. Without a container nothing changes.
    void createDecalContainer() override;
    void setDecalContainer(MeshObjectDecalContainer* container, int32_t index) override;
    // (0, the container's far render distance); without a container the graphics object's range.
    DistanceRange getRenderDistanceRange() const override;
    // Any event drops the own value block.
    bool onEvent(const event::Event& event) override;

    // Shares the container (null allowed), places the bounds and carries the own values over to
    // the new container's parameters.
    void setMesh(PolygonMeshContainer* container);
    PolygonMeshContainer* getMesh() const { return m_mesh.get(); }
    const Vector3<float>& getBoundsCentre() const { return m_boundsCentre; }
    // Skinned: the bounds follow the bound bones.
    bool isBoundsFromBones() const { return m_boundsFromBones != 0; }
    void setBoundsFromBones(bool fromBones) { m_boundsFromBones = fromBones ? 1 : 0; }

    // Binds the bone under its id, and the bone lists this object; nothing when the id is bound
    // already.
    void addBone(BoneObject* bone);
    // Unbinds the bone and tells it; nothing when it is not bound.
    void removeBone(BoneObject* bone);
    // The bone bound under the id, or null.
    BoneObject* findBone(uint32_t boneId) const;
    int32_t getBoneCount() const { return m_bones.getCount(); }
    BoneObject* getBone(int32_t index) const { return m_bones[index]; }

    // Hands back the constant buffers of the row's meshes drawn for this object (service 46), so
    // that they are filled again with the current own values.
    void releaseConstantBuffers(int32_t row);

    // Makes the own value block over the layout of the container's shader with the most values.
    void createOwnParameters();
    // The first own value of the parameter, the block being made over the shader's layout (every
    // value 1.0) when there is none; null without a container or when the block lacks the key.
    float* getParameterValue(Shader* shader, uint32_t key);
    // Drops the own value block when every value in it is 1.0.
    void dropDefaultParameters();
    ShaderData* getOwnParameters() const { return m_ownParameters.get(); }

    // Longest container name a record may give; longer ones are skipped.
    static constexpr int32_t kMaxNameLength = 255;
    // Most values of one own parameter entry in a record; longer entries are read and dropped.
    static constexpr int kMaxEntryValues = 8;

protected:
    // Kinds that keep the four floats of a record's tag-2 block override this.
    virtual void takeTaggedFloats(const float (&values)[4]);
    // The record: the container's name when withName (else a 0 flag byte), the base and graphics
    // records, the four floats in a tag-2 block when given, the end tag.
    bool writeMeshRecord(OutputStream& stream, bool withName, const float* levels);
    // The link as findProperty hands it back unbound: owner, key, one float, no data.
    void startBinding(AnimationValueLink& link, uint32_t nameHash);
    // What clones share: the container, the decal container and the skinned mark.
    void shareMeshState(MeshObject& copy) const;
    // Replaces the own value block with the given one, taking over its creation reference.
    void adoptOwnParameters(ShaderData* block);
    // Releases the own value block, if any; the flag stays as it is.
    void releaseOwnParameters();

private:
    bool readName(ByteReader& in);
    bool readTaggedBlocks(ByteReader& in);
    bool readParameterEntries(ByteReader& in);
    // Centre from the container's box through the world matrix.
    void placeOnContainer();
    void boundsFromBones();

    Ref<PolygonMeshContainer> m_mesh;
    Vector3<float> m_boundsCentre;
    uint8_t m_boundsFromBones = 0;
    HashMap<uint32_t, BoneObject*>* m_boneMap = nullptr; // made by the first addBone
    DynamicArray<BoneObject*> m_bones; // room for 2 made by the first addBone
    Ref<MeshObjectDecalContainer> m_decalContainer;
    Ref<ShaderData> m_ownParameters;
};

} // namespace kz::graphics::engine
