/*
 * Connects the world's concrete terrain, particle and foliage classes to the code that creates
 * them through factories and hooks. registerWorldRender installs plain functions, and objects are
 * made only when those are called. It has to run before anything asks the factories for a
 * renderer.
 */
#include "kz/graphics/engine/world/kzWorldRender.h"

#include "kz/graphics/engine/world/kzFoliageModels.h"
#include "kz/graphics/engine/world/kzFoliageRenderer.h"
#include "kz/graphics/engine/world/kzTerrainBlockManagerGame.h"
#include "kz/graphics/engine/world/kzTerrainHeightSource.h"
#include "kz/graphics/engine/world/kzWinDX11ParticleRenderer.h"

#include <memory>

namespace kz::graphics::engine {

namespace {

TerrainBlockManager* createBlockManager(TerrainObject& terrain, TerrainHeightMap& map)
{
    // The new manager is handed ownership of the height source that wraps the map.
    return new TerrainBlockManagerGame(&terrain, terrain.getSceneTable(), std::make_unique<TerrainHeightMapSource>(map));
}

kz::graphics::ParticleRenderer* makeWorldParticleRenderer(bool billboards)
{
    return billboards ? kz::graphics::createBillboardRenderer() : kz::graphics::createParticleRenderer();
}

kz::graphics::FrameFoliage* makeWorldFoliage(kz::graphics::Texture* atlas)
{
    auto* foliage = new FoliageRenderer();
    foliage->setAtlasTexture(atlas);
    return foliage;
}

} // namespace

void registerWorldRender()
{
    kz::graphics::setParticleRendererFactory(makeWorldParticleRenderer);
    kz::graphics::setFrameFoliageFactory(makeWorldFoliage);
    setFoliageModelResolver(libraryGrassModels);
    // Reads the current hooks, changes one and writes the set back, which keeps hooks installed
    // earlier.
    TerrainHooks hooks = getTerrainHooks();
    hooks.createBlockManager = createBlockManager;
    setTerrainHooks(hooks);
}

} // namespace kz::graphics::engine
