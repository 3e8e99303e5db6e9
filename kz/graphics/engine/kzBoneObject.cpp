/*
 * Turns a bone's transform into one skinning matrix per render view and links the bone to the
 * meshes that use it. read restores the bind matrix, id and angles; readAfter then searches the
 * whole tree and binds the bone to each mesh object whose meshes name that id, so the id must be
 * set by then. Each transform update stores its result under the current context's frame key,
 * where getSkinningMatrix finds it until releaseViewData frees it. Bone and mesh object list each
 * other, and both sides must be undone together.
 */
#include "kz/graphics/engine/kzBoneObject.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>

namespace kz::graphics {

namespace {

constexpr uint8_t kTagEnd = 0;
// Tag values are part of the stored record, so changing one makes existing records unreadable.
constexpr uint8_t kTagValueB = 1;

// Bytes of the fixed fields after the graphics record: bind matrix, value A, id, angles, 3x3.
constexpr int kFixedBytes = 16 * 4 + 4 + 4 + 3 * 4 + 9 * 4;

BaseObject* topmostOf(BaseObject* object)
{
    while (object->getParent() != nullptr)
        object = object->getParent();
    return object;
}

// Whether a mesh of the container lists the bone id among its bones.
bool namesBone(const PolygonMeshContainer& container, uint32_t boneId)
{
    for (int32_t row = 0; row < PolygonMeshContainer::kLayerCount; ++row) {
        for (int32_t slot = 0; slot < container.getSlotCount(row); ++slot) {
            const PolygonMesh* mesh = container.getMesh(row, slot);
            if (mesh == nullptr)
                continue;
            for (int32_t i = 0; i < mesh->getBoneCount(); ++i) {
                const int32_t id = mesh->getBone(i);
                // -1 marks an entry without a bone; unless skipped, it would match a bone id of
                // 0xFFFFFFFF after the cast.
                if (id != -1 && static_cast<uint32_t>(id) == boneId)
                    return true;
            }
        }
    }
    return false;
}

} // namespace

BoneObject::BoneObject() : GraphicsObject(OBJECT_TYPE_BONE)
{
    m_bindMatrix.setIdentity();
}

BoneObject::~BoneObject()
{
    // The bone leaves the list before the mesh object is told, so the list shrinks on each turn
    // whatever removeBone calls back.
    while (!m_meshes.isEmpty())
        m_meshes.popFront()->removeBone(this);
    // The map holds plain pointers and would not free the matrices itself.
    for (auto it = m_skinningMatrices.begin(); it.isValid(); it.next())
        delete it.getValue();
}

BaseObject* BoneObject::clone(bool withChildren, uint32_t variationMask)
{
    BoneObject* copy = new BoneObject();
    copy->copyFrom(*this);
    copy->m_bindMatrix = m_bindMatrix;
    copy->m_eulerAngles = m_eulerAngles;
    copy->m_boneRotation = m_boneRotation;
    copy->m_valueA = m_valueA;
    copy->m_valueB = m_valueB;
    std::copy(m_matrix3, m_matrix3 + 9, copy->m_matrix3);
    copy->m_boneId = m_boneId;
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

void BoneObject::setBoneAngles(const Vector3<float>& radians)
{
    m_eulerAngles = radians;
    // The rotation is derived from the angles, and only the angles are stored in records, so both
    // must change together.
    m_boneRotation = Quaternion<float>(radians);
}

void BoneObject::setMatrix3(const float (&values)[9])
{
    std::copy(values, values + 9, m_matrix3);
}

uint32_t BoneObject::currentViewKey()
{
    const auto* context = getService<CurrentContext>();
    // Without a context all updates share key 0 and overwrite the same matrix.
    return context != nullptr ? context->m_frameKey : 0;
}

void BoneObject::updateTransformMatrix()
{
    TransformRules rules{false, true, true};
    rules.extraRotation = &m_boneRotation;
    // Has to run first: the skinning matrix below is built from the world matrix it updates.
    updateTransformWith(rules);

    const uint32_t key = currentViewKey();
    Matrix<float>* skinning = m_skinningMatrices.findValue(key);
    // Later updates under the same key write into the same matrix, so a pointer from
    // getSkinningMatrix stays valid until the key is released or the bone destroyed.
    if (skinning == nullptr) {
        skinning = new Matrix<float>();
        m_skinningMatrices.insert(key, skinning);
    }
    *skinning = m_bindMatrix * getTransformMatrix();
}

const Matrix<float>* BoneObject::getSkinningMatrix(uint32_t viewKey) const
{
    return m_skinningMatrices.findValue(viewKey);
}

void BoneObject::releaseViewData(uint32_t viewKey)
{
    if (Matrix<float>* skinning = m_skinningMatrices.findValue(viewKey)) {
        m_skinningMatrices.erase(viewKey);
        delete skinning;
    }
    GraphicsObject::releaseViewData(viewKey);
}

// ---- Binding ----

void BoneObject::bindToMeshes(BaseObject* object)
{
    if (object == nullptr)
        return;
    // Set once, so the recursive calls below do not climb the tree again, and binding to another
    // tree later keeps the first root.
    if (m_root == nullptr)
        m_root = topmostOf(object);
    if (object->getType() == OBJECT_TYPE_GRAPHICS && object->getSubType() == OBJECT_TYPE_MESH) {
        auto* mesh = dynamic_cast<engine::MeshObject*>(object);
        if (mesh != nullptr && mesh->getMesh() != nullptr && namesBone(*mesh->getMesh(), m_boneId)) {
            // The mesh object lists itself here when it takes the bone.
            mesh->addBone(this);
            mesh->setBoundsFromBones(true);
        }
    }
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        bindToMeshes(object->getChild(i));
}

void BoneObject::addMesh(engine::MeshObject* mesh)
{
    // Binding may run more than once over the same tree; the test keeps one entry per mesh object.
    if (mesh != nullptr && !m_meshes.contains(mesh))
        m_meshes.pushBack(mesh);
}

void BoneObject::removeMesh(engine::MeshObject* mesh)
{
    m_meshes.removeValue(mesh);
}

bool BoneObject::isBoundTo(const engine::MeshObject* mesh) const
{
    return m_meshes.contains(const_cast<engine::MeshObject*>(mesh));
}

// ---- Records ----

bool BoneObject::write(OutputStream& stream)
{
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    // Field order and sizes must match read and kFixedBytes, 120 bytes in all.
    out.f32s(&m_bindMatrix.m[0][0], 16).f32(m_valueA).u32(m_boneId).vector(m_eulerAngles).f32s(m_matrix3, 9);
    out.u8(kTagValueB).f32(m_valueB).u8(1).u8(kTagEnd);
    return out.ok();
}

bool BoneObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    // One check covers all fixed fields, so the reads up to the 3x3 need none of their own.
    if (!in.need(kFixedBytes))
        return false;
    for (auto& row : m_bindMatrix.m)
        for (float& value : row)
            value = in.f32();
    m_valueA = in.f32();
    m_boneId = in.u32();
    Vector3<float> angles;
    angles.x = in.f32();
    angles.y = in.f32();
    angles.z = in.f32();
    for (float& value : m_matrix3)
        value = in.f32();
    for (;;) {
        if (!in.need(1))
            return false;
        const uint8_t tag = in.u8();
        if (tag == kTagEnd)
            break;
        if (tag == kTagValueB) {
            // Four bytes of float and the one byte after it.
            if (!in.need(5))
                return false;
            m_valueB = in.f32();
            in.u8(); // written 1, not used
        }
        // Other tags carry no payload.
    }
    // Done last, so a record that ends early leaves the former angles and rotation as a matching
    // pair.
    setBoneAngles(angles);
    return true;
}

bool BoneObject::readAfter(InputStream&)
{
    // Starting at the top also reaches meshes beside or above the bone, not just those below it.
    bindToMeshes(topmostOf(this));
    return true;
}

} // namespace kz::graphics
