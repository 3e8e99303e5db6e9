/*
 * Holds two process-wide function pointers through which the frame obtains its foliage drawer and
 * its virtual texture. Setters store with release order and the callers load with acquire order,
 * so what the installing thread wrote beforehand is visible to the function called. With no
 * pointer installed the result is null.
 */
#include "kz/graphics/engine/kzWorldFrameJoins.h"

#include <atomic>

namespace kz::graphics {

namespace {

std::atomic<FrameFoliageFactory>& installedFoliageFactory()
{
    static std::atomic<FrameFoliageFactory> s_factory{nullptr};
    return s_factory;
}

std::atomic<FrameVirtualTextureFinder>& installedVirtualTextureFinder()
{
    static std::atomic<FrameVirtualTextureFinder> s_finder{nullptr};
    return s_finder;
}

} // namespace

void setFrameFoliageFactory(FrameFoliageFactory factory)
{
    installedFoliageFactory().store(factory, std::memory_order_release);
}

FrameFoliage* makeFrameFoliage(Texture* atlas)
{
    // Loaded once into a local, so a removal between the test and the call cannot make it null.
    const FrameFoliageFactory factory = installedFoliageFactory().load(std::memory_order_acquire);
    return factory != nullptr ? factory(atlas) : nullptr;
}

void setFrameVirtualTextureFinder(FrameVirtualTextureFinder finder)
{
    installedVirtualTextureFinder().store(finder, std::memory_order_release);
}

FrameVirtualTexture* findFrameVirtualTexture()
{
    const FrameVirtualTextureFinder finder = installedVirtualTextureFinder().load(std::memory_order_acquire);
    return finder != nullptr ? finder() : nullptr;
}

} // namespace kz::graphics
