#include "kz/graphics/engine/world/kzFoliageModels.h"

#include <atomic>

namespace kz::graphics::engine {

namespace {
std::atomic<FoliageModelResolver> g_resolver{nullptr};
}

void setFoliageModelResolver(FoliageModelResolver resolver)
{
    g_resolver.store(resolver);
}

FoliageModelResolver getFoliageModelResolver()
{
    return g_resolver.load();
}

} // namespace kz::graphics::engine
