#include "kz/graphics/engine/kzDecalContainer.h"

#include "kz/graphics/engine/kzPolygonMeshContainer.h"

#include <algorithm>

namespace kz::graphics::engine {

namespace {

// Takes the new holder's reference before letting go of the old one, so that passing the held
// object again keeps it alive.
template <typename T>
void replaceCounted(T*& field, T* value)
{
    if (value != nullptr)
        value->addRef();
    T* old = field;
    field = value;
    if (old != nullptr)
        old->release();
}

} // namespace

DecalContainer::DecalContainer(int32_t kind) : m_kind(kind)
{
    addRef();
}

DecalContainer::~DecalContainer()
{
    setPrevious(nullptr);
    setGeometry(nullptr);
}

float* DecalContainer::getPlacement()
{
    return m_placement;
}

void DecalContainer::setPlacement(const float (&placement)[4])
{
    std::copy(placement, placement + 4, m_placement);
}

void DecalContainer::setGeometry(PolygonMeshContainer* geometry)
{
    replaceCounted(m_geometry, geometry);
}

void DecalContainer::setPrevious(DecalContainer* previous)
{
    replaceCounted(m_previous, previous);
}

} // namespace kz::graphics::engine
