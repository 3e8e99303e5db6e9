// The foliage instance filter the track gives its terrains: the foliage builder calls it on a
// worker for every cell it builds, under the cell's mutex.
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"

#include <atomic>

namespace track_foliage_filter {

// The track whose managers the filter asks; the filter is a plain function, so it is found here.
std::atomic<Track*> g_filterTrack{nullptr};
// The foliage cell edge of that track's terrain, taken when it installs the filter.
std::atomic<float> g_filterCellSize{kz::graphics::engine::TerrainObject::kDefaultSize /
                                    float(kz::graphics::engine::TerrainObject::kFoliageCellsPerSide)};

} // namespace track_foliage_filter
using namespace track_foliage_filter;

void Track::installFoliageFilter()
{
    const kz::DynamicArray<kz::graphics::engine::TerrainObject*> terrains = getTerrains();
    if (terrains.getCount() > 0)
        g_filterCellSize.store(terrains[0]->getCellSize());
    g_filterTrack.store(this);
    for (kz::graphics::engine::TerrainObject* terrain : terrains)
        terrain->setInstanceFilter(&Track::filterFoliageInstances);
}

void Track::uninstallFoliageFilter()
{
    Track* expected = this;
    g_filterTrack.compare_exchange_strong(expected, nullptr);
}

void Track::filterFoliageInstances(const kz::Vector3<float>& reference, int32_t cellX, int32_t cellZ,
                                   kz::graphics::engine::FoliageMap& map, const std::vector<uint32_t>& objectTypes,
                                   const std::vector<kz::graphics::engine::FoliageGrassType>& grassTypes,
                                   uint32_t* hideMask)
{
    (void)reference;
    (void)grassTypes;
    Track* track = g_filterTrack.load();
    if (track == nullptr)
        return;
    const float cellSize = g_filterCellSize.load();
    const int32_t words = kz::graphics::engine::TerrainObject::kHideMaskWords;
    if (track->m_areaClear != nullptr)
        track->m_areaClear->filterFoliageCell(map, cellX, cellZ, cellSize, objectTypes, hideMask, words);
    if (track->m_terrainModification != nullptr)
        track->m_terrainModification->filterFoliage(map, cellX, cellZ, cellSize, hideMask, words);
}
