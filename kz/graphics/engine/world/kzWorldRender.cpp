#include "kz/graphics/engine/world/kzWorldRender.h"

#include "kz/graphics/engine/world/kzTerrainBlockManagerGame.h"
#include "kz/graphics/engine/world/kzTerrainHeightSource.h"

#include <memory>

namespace kz::graphics::engine {

namespace {

TerrainBlockManager* createBlockManager(TerrainObject& terrain, TerrainHeightMap& map)
{
    return new TerrainBlockManagerGame(&terrain, terrain.getSceneTable(), std::make_unique<TerrainHeightMapSource>(map));
}

} // namespace

void registerWorldRender()
{
    TerrainHooks hooks = getTerrainHooks();
    hooks.createBlockManager = createBlockManager;
    setTerrainHooks(hooks);
}

} // namespace kz::graphics::engine
