#pragma once

#include <cstdint>
#include <vector>

#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

namespace kz::graphics::engine {

class DecalPolygonData;

// The scene object (kind 19) that carries one decal polygon record: it gives the record a place,
// a name (the record's id as the name hash), its stream records and a transform. With
// OBJECT_FLAG_TERRAIN_DECAL set, moves carry the record's polygons along relative to the placement
// the object had at its last capture, and rebuild the record's mesh.
class DecalPolygonObject : public GraphicsObject {
public:
    // The kind factory's object: no record until readAfter.
    DecalPolygonObject();
    // Takes the record over; such objects are not written to object streams.
    explicit DecalPolygonObject(DecalPolygonData* decal);
    ~DecalPolygonObject() override;

    // A copy of the record with id 0, placed at the record's centre (x, 0, z).
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    void updateTransformMatrix() override;
    // A byte 0 after the graphics record; the decal record goes in the after-record.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    bool writeAfter(OutputStream& out) override;
    bool readAfter(InputStream& in) override;

    // Takes the current world matrix as the placement later moves are measured from.
    void captureReference();

    // Draw orders of the two records, for sorting in ascending order.
    bool orderLess(const DecalPolygonObject& other) const { return drawOrder() < other.drawOrder(); }
    bool orderGreater(const DecalPolygonObject& other) const { return drawOrder() > other.drawOrder(); }

    DecalPolygonData* getDecal() const { return m_decal; }
    const Matrix<float>& getReferenceMatrix() const { return m_referenceMatrix; }
    float getReferenceScale() const { return m_referenceScale; }

private:
    int32_t drawOrder() const;
    void takeDecal(DecalPolygonData* decal);

    DecalPolygonData* m_decal = nullptr;
    Matrix<float> m_referenceMatrix;
    float m_referenceScale = 0.0f;
    // Each polygon's placement at the first move after a capture, so moves never add up error.
    std::vector<Matrix<float>> m_capturedMatrices;
    // The move last applied to the polygons, through which a polygon added since is taken back to
    // the reference placement.
    Matrix<float> m_appliedMove;
};

} // namespace kz::graphics::engine
