#pragma once

namespace kz::graphics::engine {

// Installs the world drawing's joins: the terrain's block-manager hook (a terrain that loads its
// heights gets a TerrainBlockManagerGame), the particle-renderer factory the deferred frame makes
// its particle and billboard renderers with, and the factory of its foliage renderer. Called once from start-up; the other terrain hooks are
// kept.
void registerWorldRender();

} // namespace kz::graphics::engine
