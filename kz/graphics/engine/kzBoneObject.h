#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

#include <cstdint>

namespace kz::graphics {

namespace engine {
class MeshObject;
}

// A joint of a skinned model (sub-type OBJECT_TYPE_BONE). Its world matrix, after its bind matrix,
// is the skinning matrix the renderer applies to the vertices weighted to its bone id; one is kept
// per render view, under the view key current while transforms are updated. A bone binds itself to
// the mesh objects of its tree whose meshes name its id; those then find it by id.
//
// Bones and mesh objects point at each other without counting; whichever is destroyed first
// unlinks itself from the other.
class BoneObject : public GraphicsObject {
public:
    BoneObject();
    // Unbinds every mesh object (each is told) and frees the skinning matrices.
    ~BoneObject() override;

    // A bone with this one's radius, bind matrix, angles, rotation, values and id; bound to
    // nothing, with no root and no skinning matrices. Children follow with the mask when asked.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // The base update with the local rotation (record rotation x bone rotation) and without the
    // do-not-transform test, then the skinning matrix of the current view key: bind x world.
    void updateTransformMatrix() override;
    // The base and graphics records, then the bone's fields and its tagged entries.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // Reads nothing; binds the bone to the meshes of its whole tree.
    bool readAfter(InputStream& in) override;
    // Frees the key's skinning matrix, then passes the key on to the children.
    void releaseViewData(uint32_t viewKey) override;

    // Binds this bone to every mesh object of the object's subtree whose meshes name its id and
    // marks those mesh objects as skinned. The first call sets the root: the object's topmost
    // ancestor.
    void bindToMeshes(BaseObject* object) override;
    // Lists the mesh object once; called by the mesh object when it binds the bone.
    void addMesh(engine::MeshObject* mesh);
    // Forgets the mesh object; called by the mesh object when it unbinds the bone.
    void removeMesh(engine::MeshObject* mesh);
    int32_t getMeshCount() const { return m_meshes.getCount(); }
    bool isBoundTo(const engine::MeshObject* mesh) const;

    // The skinning matrix kept for the view key, or null.
    const Matrix<float>* getSkinningMatrix(uint32_t viewKey) const;
    int32_t getSkinningMatrixCount() const { return m_skinningMatrices.getCount(); }

    BaseObject* getRoot() const { return m_root; }
    const Matrix<float>& getBindMatrix() const { return m_bindMatrix; }
    void setBindMatrix(const Matrix<float>& matrix) { m_bindMatrix = matrix; }
    // The bone's own rotation, from the angles in radians.
    void setBoneAngles(const Vector3<float>& radians);
    const Vector3<float>& getBoneAngles() const { return m_eulerAngles; }
    const Quaternion<float>& getBoneRotation() const { return m_boneRotation; }
    uint32_t getBoneId() const { return m_boneId; }
    void setBoneId(uint32_t id) { m_boneId = id; }

    // Values the records carry unchanged.
    float getValueA() const { return m_valueA; }
    void setValueA(float value) { m_valueA = value; }
    float getValueB() const { return m_valueB; }
    void setValueB(float value) { m_valueB = value; }
    const float* getMatrix3() const { return m_matrix3; }
    void setMatrix3(const float (&values)[9]);

private:
    // The current render-view key: that of service 18, or 0 while there is none.
    static uint32_t currentViewKey();

    BaseObject* m_root = nullptr; // not counted
    Matrix<float> m_bindMatrix;
    HashMap<uint32_t, Matrix<float>*> m_skinningMatrices; // owned matrices
    Vector3<float> m_eulerAngles;
    Quaternion<float> m_boneRotation;
    float m_valueA = 0.0f;
    float m_valueB = 0.0f;
    List<engine::MeshObject*> m_meshes; // not counted
    float m_matrix3[9] = {};
    uint32_t m_boneId = 0;
};

} // namespace kz::graphics
