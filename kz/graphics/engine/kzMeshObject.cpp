/*
 * Ties a scene object to a shared mesh container and keeps what belongs to this one object: world
 * bounds, linked bones, decal container and a block of shader parameter values. Setting a
 * container derives the centre and radius from its box and rebuilds the block if the shaders now
 * call for another layout; each transform update then refreshes the bounds from the container or
 * from the bones. Properties are found by name hash among the shaders in the container's slots,
 * and a link bound this way points straight into the block. Reading a record follows the same
 * path: the container name comes first, then the base class data, then tagged blocks whose
 * parameters are bound and written like other properties, so they take effect only once a
 * container is set.
 */
#include "kz/graphics/engine/kzMeshObject.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kz::graphics::engine {

namespace {

constexpr uint8_t kTagEnd = 0;
// Followed by parameter entries up to an entry whose count is 0.
constexpr uint8_t kTagParameters = 1;
// Followed by four floats, 16 bytes.
constexpr uint8_t kTagFloats = 2;

// The category under which records ask the object manager for containers.
constexpr const char* kContainerCategory = "collision";

// Visits the shader of every slot that has one, rows 0 to 4 and slots in order, until the visitor
// returns true; true when it did.
template <typename Visitor>
bool visitSlotShaders(const PolygonMeshContainer& container, Visitor&& visit)
{
    for (int32_t row = 0; row < PolygonMeshContainer::kLayerCount; ++row) {
        for (int32_t slot = 0; slot < container.getSlotCount(row); ++slot) {
            Shader* shader = resolvedSlotShader(container, row, slot);
            if (shader != nullptr && visit(shader))
                return true;
        }
    }
    return false;
}

// Visits the parameters of every slot's shader in order until the visitor returns true.
template <typename Visitor>
void visitParameters(const PolygonMeshContainer& container, Visitor&& visit)
{
    visitSlotShaders(container, [&](Shader* shader) {
        const ShaderData& layout = *shader->getParameterTemplate();
        for (int32_t i = 0; i < layout.getParameterCount(); ++i) {
            // A true from the visitor has to leave both loops: it ends this one here and, as the
            // lambda's own result, the walk over the slots.
            if (visit(shader, layout.getParameter(i)))
                return true;
        }
        return false;
    });
}

// The largest axis scale of a world matrix; 1 for one not built yet (all zero).
float scaleOf(const Matrix<float>& world)
{
    const float scale = world.getMaxScale();
    return scale > 0.0f ? scale : 1.0f;
}

Vector3<float> translationOf(const Matrix<float>& world)
{
    return Vector3<float>(world.m[3][0], world.m[3][1], world.m[3][2]);
}

} // namespace

// The shader a slot draws with: the shader override first, then the override material's shader,
// then the shader of the mesh's own material. A slot without a mesh gives null even if overrides
// are set for it.
Shader* resolvedSlotShader(const PolygonMeshContainer& container, int32_t row, int32_t slot)
{
    PolygonMesh* mesh = container.getMesh(row, slot);
    if (mesh == nullptr)
        return nullptr;
    if (Shader* shader = container.getShaderOverride(row, slot))
        return shader;
    // An override material that has no shader does not hide the mesh's own material; the search
    // falls through to it.
    if (Material* material = container.getMaterialOverride(row, slot); material != nullptr && material->getShader())
        return material->getShader();
    return mesh->getMaterial() != nullptr ? mesh->getMaterial()->getShader() : nullptr;
}

MeshObject::MeshObject(uint8_t subType) : GraphicsObject(subType) {}

MeshObject::~MeshObject()
{
    setDecalContainer(nullptr, 0);
    // Released before setMesh, which would otherwise go on to its rebuilding step for a block that
    // is about to go.
    releaseOwnParameters();
    setMesh(nullptr);
    // Each call takes one entry out of the list, which is what ends the loop; it relies on addBone
    // refusing null, since removeBone returns at once for null. Going from the back avoids
    // shifting entries.
    while (m_bones.getCount() > 0)
        removeBone(m_bones[m_bones.getCount() - 1]);
    // Deleted last because removeBone still looks bones up in it.
    delete m_boneMap;
}

BaseObject* MeshObject::clone(bool withChildren, uint32_t variationMask)
{
    MeshObject* copy = new MeshObject(OBJECT_TYPE_MESH);
    copy->copyFrom(*this);
    shareMeshState(*copy);
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

void MeshObject::shareMeshState(MeshObject& copy) const
{
    // Assigned directly, not through setMesh and setDecalContainer: both containers end up shared,
    // the decal container keeps its present owner, and no bounds are computed here. Bone links are
    // not handed over.
    copy.m_mesh = m_mesh;
    copy.m_boundsFromBones = m_boundsFromBones;
    copy.m_decalContainer = m_decalContainer;
}

// ---- Container and bounds ----

void MeshObject::setMesh(PolygonMeshContainer* container)
{
    m_mesh = Ref<PolygonMeshContainer>(container);
    if (m_mesh) {
        placeOnContainer();
        // Half the box diagonal times the largest axis scale: a half diagonal of 2 under a scale
        // of 3 gives a radius of 6.
        setRadius(m_mesh->getHalfDiagonal() * scaleOf(getTransformMatrix()));
    }

    if (!m_ownParameters)
        return;
    // Moved out, not copied, because getParameterValue builds a new block only while
    // m_ownParameters is null.
    Ref<ShaderData> previous = std::move(m_ownParameters);
    createOwnParameters();
    if (m_ownParameters && m_ownParameters->sharesParametersWith(*previous)) {
        // With the same layout the old block goes back in, so its values stay and links that point
        // into it remain valid.
        m_ownParameters = std::move(previous);
        return;
    }
    // Without a new block (no container, or no shader in it) the object has no own values left.
    if (m_ownParameters)
        m_ownParameters->copyValues(*previous);
}

void MeshObject::placeOnContainer()
{
    const Vector3<float> middle = (m_mesh->getMinimum() + m_mesh->getMaximum()) * 0.5f;
    m_boundsCentre = getTransformMatrix().transformVector(middle);
}

void MeshObject::updateTransformMatrix()
{
    BaseObject::updateTransformMatrix();
    // The count check also protects boundsFromBones, which divides by the number of bones and
    // reads the last one.
    if (m_boundsFromBones != 0 && m_mesh != nullptr && m_bones.getCount() > 0) {
        boundsFromBones();
    } else if (m_mesh != nullptr) {
        placeOnContainer();
        // The world scale (the product of the scales up to the root), without a call per level:
        // this runs for every mesh object every frame.
        Vector3<float> scale = getScale();
        for (const BaseObject* above = m_parent; above != nullptr; above = above->getParent())
            scale = scale * above->getScale();
        // Signs are dropped so that mirroring does not shrink the bounds: a scale of (-3, 2, 1)
        // gives 3.
        const float largest = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        setRadius(m_mesh->getHalfDiagonal() * largest);
    } else {
        // Without a container only the centre follows the object; the radius stays as it was.
        m_boundsCentre = BaseObject::getTransformedPosition();
    }
}

// Centres the bounds on the average bone position and takes the farthest reach, which is a bone's
// distance from that centre plus its own radius. Bones at x = 0 and x = 4 with radius 1 give
// centre 2 and radius 3. Needs at least one bone.
void MeshObject::boundsFromBones()
{
    Vector3<float> sum;
    for (BoneObject* bone : m_bones)
        sum += translationOf(bone->getTransformMatrix());
    m_boundsCentre = sum / static_cast<float>(m_bones.getCount());
    // The least radius before scaling, so bones that coincide and have no radius still leave some
    // extent.
    float radius = 0.5f;
    for (BoneObject* bone : m_bones) {
        const float reach = (translationOf(bone->getTransformMatrix()) - m_boundsCentre).getLength() + bone->getRadius();
        radius = std::max(radius, reach);
    }
    // The object's world matrix becomes the last bone's: a copy, so that nothing here points
    // into a bone that may be destroyed before this object.
    const Matrix<float>& last = m_bones[m_bones.getCount() - 1]->getTransformMatrix();
    if (m_ownWorldMatrix == nullptr)
        m_ownWorldMatrix = new Matrix<float>();
    *m_ownWorldMatrix = last;
    // The last bone's scale is applied to the whole radius: 3 under a scale of 2 becomes 6.
    setRadius(radius * last.getMaxScale());
}

// Gives the centre of the bounds, not the object's origin; the two differ when the container's box
// is off centre. The value is as recent as the last setMesh or updateTransformMatrix.
Vector3<float> MeshObject::getTransformedPosition() const
{
    return m_boundsCentre;
}

GraphicsObject::DistanceRange MeshObject::getRenderDistanceRange() const
{
    if (m_mesh == nullptr)
        return GraphicsObject::getRenderDistanceRange();
    return DistanceRange{0.0f, m_mesh->getVisibilityDistance()};
}

// ---- Decal containers ----

MeshObjectDecalContainer* MeshObject::getDecalContainer(int32_t)
{
    // The index is ignored: one decal container serves them all.
    return m_decalContainer.get();
}

void MeshObject::setDecalContainer(MeshObjectDecalContainer* container, int32_t)
{
    if (container != nullptr) {
        container->setOwner(this);
        addFlag(OBJECT_FLAG_OWN_PARAMETERS);
    } else {
        removeFlag(OBJECT_FLAG_OWN_PARAMETERS);
    }
    m_decalContainer = Ref<MeshObjectDecalContainer>(container);
}

void MeshObject::createDecalContainer()
{
    if (m_mesh == nullptr)
        return;
    auto container = makeRef<MeshObjectDecalContainer>();
    container->setGeometry(m_mesh.get());
    container->setOwner(this);
    // The older container is handed on while m_decalContainer still holds it; the assignment below
    // gives up this object's reference.
    if (m_decalContainer)
        container->setPrevious(m_decalContainer.get());
    m_decalContainer = std::move(container);
    addFlag(OBJECT_FLAG_OWN_PARAMETERS);
}

// ---- Bones ----

void MeshObject::addBone(BoneObject* bone)
{
    if (bone == nullptr)
        return;
    if (m_boneMap == nullptr)
        m_boneMap = new HashMap<uint32_t, BoneObject*>();
    // The first bone bound under an id keeps it; a later one with the same id is ignored and is
    // not told of this object.
    if (m_boneMap->contains(bone->getBoneId()))
        return;
    m_boneMap->insert(bone->getBoneId(), bone);
    if (m_bones.getCapacity() == 0)
        m_bones.reserve(2);
    m_bones.pushBack(bone);
    // Both sides always know each other, so that whichever goes first unlinks itself.
    bone->addMesh(this);
}

void MeshObject::removeBone(BoneObject* bone)
{
    if (bone == nullptr)
        return;
    // A bone is unbound whether or not the map still names it under its id, and the map entry
    // goes only when it is this bone: no pointer to a destroyed bone may stay in either.
    bool bound = false;
    if (m_boneMap != nullptr && m_boneMap->findValue(bone->getBoneId()) == bone) {
        m_boneMap->erase(bone->getBoneId());
        bound = true;
    }
    for (int32_t i = 0; i < m_bones.getCount(); ++i) {
        if (m_bones[i] != bone)
            continue;
        // Shifts the later bones down instead of swapping in the last one, because order matters:
        // boundsFromBones takes its matrix from the last bone.
        std::copy(m_bones.begin() + i + 1, m_bones.end(), m_bones.begin() + i);
        m_bones.truncate(m_bones.getCount() - 1);
        bound = true;
        break;
    }
    // The bone is told last, when neither the map nor the list names it, and only if it was linked
    // at all.
    if (bound)
        bone->removeMesh(this);
}

BoneObject* MeshObject::findBone(uint32_t boneId) const
{
    return m_boneMap != nullptr ? m_boneMap->findValue(boneId) : nullptr;
}

// ---- Own parameter values ----

void MeshObject::releaseConstantBuffers(int32_t row)
{
    // Releases the buffers kept for this object and each mesh in the row. An absent manager, no
    // container or a row out of range makes it do nothing.
    auto* manager = getService<ObjectConstantManager>();
    if (manager == nullptr || m_mesh == nullptr || row < 0 || row >= PolygonMeshContainer::kLayerCount)
        return;
    for (int32_t slot = 0; slot < m_mesh->getSlotCount(row); ++slot) {
        if (PolygonMesh* mesh = m_mesh->getMesh(row, slot))
            manager->releaseConstantBuffer(mesh, this);
    }
}

void MeshObject::createOwnParameters()
{
    if (m_mesh == nullptr)
        return;
    // The first of the shaders with the most values.
    Shader* widest = nullptr;
    visitSlotShaders(*m_mesh, [&](Shader* shader) {
        // The strict comparison keeps the earlier shader on a tie: value counts of 8, 12 and 12
        // pick the second.
        if (widest == nullptr ||
            shader->getParameterTemplate()->getValueCount() > widest->getParameterTemplate()->getValueCount())
            widest = shader;
        // False keeps the walk going, since all shaders have to be compared.
        return false;
    });
    if (widest != nullptr)
        getParameterValue(widest, 0);
}

// Creates the block on first use from the given shader's layout; after that the shader is not
// looked at and the key is searched in the existing block. The pointer goes stale when the block
// is replaced or released.
float* MeshObject::getParameterValue(Shader* shader, uint32_t key)
{
    if (m_mesh == nullptr)
        return nullptr;
    if (m_ownParameters == nullptr) {
        if (shader == nullptr)
            return nullptr;
        m_ownParameters = makeRef<ShaderData>(shader->getParameterTemplate());
        // 1 is the value that counts as unchanged; dropDefaultParameters tests for exactly this.
        std::fill_n(m_ownParameters->getValues(), m_ownParameters->getValueCount(), 1.0f);
    }
    return m_ownParameters->findParameterValue(key);
}

void MeshObject::dropDefaultParameters()
{
    if (m_ownParameters == nullptr)
        return;
    const float* values = m_ownParameters->getValues();
    // The comparison is exact, so a single value of 1.001 keeps the block, while a block with no
    // values counts as unchanged and goes.
    if (!std::all_of(values, values + m_ownParameters->getValueCount(), [](float v) { return v == 1.0f; }))
        return;
    releaseOwnParameters();
    removeFlag(OBJECT_FLAG_OWN_PARAMETERS);
}

void MeshObject::adoptOwnParameters(ShaderData* block)
{
    // Takes over the caller's reference instead of adding one; the block held before is released.
    m_ownParameters = Ref<ShaderData>::adopt(block);
}

void MeshObject::releaseOwnParameters()
{
    m_ownParameters.reset();
}

// Whatever the event, the own values are dropped. Links bound earlier then point at a block that
// is gone, which setPropertyData detects before it writes.
bool MeshObject::onEvent(const event::Event&)
{
    releaseOwnParameters();
    return true;
}

// ---- Properties ----

void MeshObject::startBinding(AnimationValueLink& link, uint32_t nameHash)
{
    link.m_owner = this;
    link.m_property = nameHash;
    link.m_valueType = AnimationValueLink::VALUE_TYPE_FLOAT;
    // Null marks the link as unbound until findProperty fills it in, so a failed search leaves no
    // old pointer behind.
    link.m_data = nullptr;
    link.m_valueCount = 1;
}

bool MeshObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    startBinding(link, nameHash);
    if (m_mesh == nullptr)
        return false;
    // Done before the search, so the block gets the layout with the most values; otherwise
    // getParameterValue would build it from the first shader that has the key.
    if (m_ownParameters == nullptr)
        createOwnParameters();
    bool found = false;
    visitParameters(*m_mesh, [&](Shader* shader, const ShaderParameter& parameter) {
        if (parameter.m_name.getHash() != nameHash)
            return false;
        float* value = getParameterValue(shader, nameHash);
        // This shader has the key but the block, laid out for another shader, does not.
        if (value == nullptr)
            return false;
        // The count of the block's own parameter: another shader may give the key more values
        // than the block holds, and writes must stay inside the block.
        const ShaderParameter* own = m_ownParameters->findParameter(nameHash);
        link.m_data = value;
        link.m_valueCount = std::max<int32_t>(own->m_count, 0);
        found = true;
        return true;
    });
    return found;
}

void MeshObject::setPropertyData(AnimationValueLink& link, const void* source, int32_t byteCount)
{
    // Goes before the write, as the buffers of the visible row were made for the old values.
    releaseConstantBuffers(PolygonMeshContainer::LayerVisible);
    addFlag(OBJECT_FLAG_OWN_PARAMETERS);
    const auto* data = static_cast<const float*>(link.m_data);
    // The whole range must lie in the current block: with 12 values, a link at offset 8 may cover
    // 4 values, ending at 12, but not 5.
    const bool inBlock = m_ownParameters != nullptr && data != nullptr && data >= m_ownParameters->getValues() &&
                         data + std::max(link.m_valueCount, 0) <=
                             m_ownParameters->getValues() + m_ownParameters->getValueCount();
    // A link into a block that has been replaced since it was bound is bound again first.
    if (!inBlock)
        findProperty(link.m_property, link, 0);
    BaseObject::setPropertyData(link, source, byteCount);
}

void MeshObject::listProperties(List<String>& list)
{
    if (m_mesh == nullptr)
        return;
    // Room for the ten digits of the largest 32-bit hash and the terminator.
    char objectName[16];
    std::snprintf(objectName, sizeof objectName, "%u", getName().getHash());
    std::vector<uint32_t> listed;
    visitParameters(*m_mesh, [&](Shader*, const ShaderParameter& parameter) {
        const uint32_t key = parameter.m_name.getHash();
        // Shaders often share parameters; each key is listed once, as three strings: parameter
        // name, "object" and this object's name hash in decimal.
        if (std::find(listed.begin(), listed.end(), key) != listed.end())
            return false;
        listed.push_back(key);
        list.pushBack(parameter.m_name.getName());
        list.pushBack(String("object"));
        list.pushBack(String(objectName));
        return false;
    });
}

// ---- Records ----

bool MeshObject::write(OutputStream& stream)
{
    return writeMeshRecord(stream, true, nullptr);
}

// Writes a marker byte with the container name, the base class record, the optional floats and the
// end tag, in the order read expects. A three-letter name takes 1 + 4 + 3 = 8 bytes. Levels, when
// given, must point to four floats.
bool MeshObject::writeMeshRecord(OutputStream& stream, bool withName, const float* levels)
{
    {
        ByteWriter out(stream);
        if (withName && m_mesh != nullptr) {
            const HashKey& name = m_mesh->getName();
            // A name known only by its hash is written with length 0.
            const int32_t length = name.hasName() ? name.getName().getLength() : 0;
            out.u8(1).i32(length).bytes(name.getName().getData(), length);
        } else {
            out.u8(0);
        }
        if (!out.ok())
            return false;
    }
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    if (levels != nullptr)
        out.u8(kTagFloats).f32s(levels, 4);
    out.u8(kTagEnd);
    return out.ok();
}

bool MeshObject::read(InputStream& stream)
{
    ByteReader in(stream);
    if (!readName(in))
        return false;
    // The radius the container gave wins over the stored one.
    const float containerRadius = m_radius;
    if (!GraphicsObject::read(*in.stream()))
        return false;
    if (containerRadius > 0.0f)
        setRadius(containerRadius);
    return readTaggedBlocks(in);
}

bool MeshObject::readName(ByteReader& in)
{
    if (!in.need(1))
        return false;
    if (in.u8() == 0)
        return true;
    if (!in.need(4))
        return false;
    const int32_t length = in.i32();
    // A negative length is refused before it can reach need, skip or the buffer.
    if (length < 0 || !in.need(length)) {
        KZ_LOG_WARNING("Container name of %d bytes does not fit the record\n", length);
        return false;
    }
    if (length > kMaxNameLength) {
        KZ_LOG_WARNING("Container name of %d bytes skipped: the object stays without a container\n", length);
        // Skipping the bytes keeps the stream in step, so the rest of the record can still be
        // read.
        return in.skip(length);
    }
    // One byte more than the longest name, for the terminator.
    char name[kMaxNameLength + 1];
    in.bytes(name, length);
    name[length] = '\0';
    if (!in.ok())
        return false;
    // A container that cannot be loaded is no read error. The reference from loading ends with
    // this statement, while setMesh has taken its own.
    if (auto container = Ref<PolygonMeshContainer>::adopt(loadMeshContainer(name, kContainerCategory)))
        setMesh(container.get());
    return true;
}

bool MeshObject::readTaggedBlocks(ByteReader& in)
{
    for (;;) {
        if (!in.need(1))
            return false;
        const uint8_t tag = in.u8();
        if (tag == kTagEnd)
            return true;
        if (tag == kTagParameters) {
            if (!readParameterEntries(in))
                return false;
        } else if (tag == kTagFloats) {
            if (!in.need(16))
                return false;
            float values[4];
            for (float& value : values)
                value = in.f32();
            takeTaggedFloats(values);
        }
        // Other tags carry no payload.
    }
}

bool MeshObject::readParameterEntries(ByteReader& in)
{
    for (;;) {
        if (!in.need(1))
            return false;
        const int count = in.u8();
        if (count == 0)
            return true;
        // Key, one unused byte and the values, checked together: 3 values need 5 + 12 = 17 bytes.
        if (!in.need(5 + 4LL * count))
            return false;
        const uint32_t key = in.u32();
        in.u8(); // not used
        uint32_t values[kMaxEntryValues];
        for (int i = 0; i < count; ++i) {
            const uint32_t bits = in.u32();
            // Values beyond the array are still read, only not stored, so that the next entry
            // starts at the right byte.
            if (i < kMaxEntryValues)
                values[i] = bits;
        }
        if (count > kMaxEntryValues) {
            KZ_LOG_WARNING("Parameter 0x%08X with %d values dropped\n", key, count);
            // An entry that is too long is dropped whole, not cut to the values that fit.
            continue;
        }
        AnimationValueLink link;
        link.prepare();
        // A key that no shader of the container has, or any key while there is no container, is
        // passed over; its bytes are already consumed.
        if (findProperty(key, link, 0))
            setPropertyData(link, values, count * 4);
    }
}

// Ignores the values; readTaggedBlocks has already moved past their 16 bytes, so the stream stays
// in step.
void MeshObject::takeTaggedFloats(const float (&)[4]) {}

} // namespace kz::graphics::engine
