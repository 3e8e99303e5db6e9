#include "kz/graphics/engine/kzDecalContainer.h"

#include "kz/graphics/engine/kzPolygonMeshContainer.h"

#include <algorithm>

namespace kz::graphics::engine {

DecalContainer::DecalContainer(int32_t kind) : m_kind(kind)
{
    addRef();
}

DecalContainer::~DecalContainer()
{
    m_previous.reset();
    m_geometry.reset();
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
    // The new holder's reference comes before the old one goes, so that passing the held object
    // again keeps it alive.
    m_geometry = kz::Ref<PolygonMeshContainer>(geometry);
}

void DecalContainer::setPrevious(DecalContainer* previous)
{
    m_previous = kz::Ref<DecalContainer>(previous);
}

} // namespace kz::graphics::engine
