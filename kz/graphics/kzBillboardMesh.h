#pragma once

#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {

// The billboards of one distance level of an object: a record of 13 floats each and their box.
// A new mesh holds its creator's reference; its box is empty (minimum above maximum).
class BillboardMesh : public ReferenceCounted {
public:
    static constexpr int32_t kRecordFloats = 13;

    // Fields of a record, in order.
    enum Field : int32_t {
        FieldPosition = 0,    // three floats, in the set's space
        FieldNormal = 3,      // three floats
        FieldWidth = 6,
        FieldHeight = 7,
        FieldPivotX = 8,
        FieldPivotY = 9,
        FieldFarScale = 10,   // size factor reached at the far end of the level
        FieldNormalExtra = 11,
        FieldOcclusion = 12,
    };

    // count zeroed records; a negative count gives none.
    explicit BillboardMesh(int32_t count);
    BillboardMesh(const BillboardMesh&) = delete;
    BillboardMesh& operator=(const BillboardMesh&) = delete;

    int32_t getCount() const { return static_cast<int32_t>(m_records.size() / kRecordFloats); }
    // The record's 13 floats; index must lie below getCount.
    float* getRecord(int32_t index) { return &m_records[static_cast<size_t>(index) * kRecordFloats]; }
    const float* getRecord(int32_t index) const { return &m_records[static_cast<size_t>(index) * kRecordFloats]; }

    const Vector3<float>& getMinimum() const { return m_minimum; }
    const Vector3<float>& getMaximum() const { return m_maximum; }
    void setBounds(const Vector3<float>& minimum, const Vector3<float>& maximum);

private:
    std::vector<float> m_records;
    Vector3<float> m_minimum{1.0e38f, 1.0e38f, 1.0e38f};
    Vector3<float> m_maximum{-1.0e38f, -1.0e38f, -1.0e38f};
};

} // namespace kz::graphics
