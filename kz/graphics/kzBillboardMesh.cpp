/*
 * Allocates zeroed billboard records and stores the box it is given; the box is not computed from
 * the records.
 */
#include "kz/graphics/kzBillboardMesh.h"

namespace kz::graphics {

BillboardMesh::BillboardMesh(int32_t count)
    : m_records(count > 0 ? static_cast<size_t>(count) * kRecordFloats : 0, 0.0f)
{
    addRef();
}

void BillboardMesh::setBounds(const Vector3<float>& minimum, const Vector3<float>& maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

} // namespace kz::graphics
