/*
 * Keeps one fixed table of factory pointers for each factory kind and answers create requests by
 * slot number. The public methods are thin: they pass their member table to a shared template, so
 * the range check and the rule for taken slots are written once. A factory must be registered
 * before a create call can reach it, and destroyAll puts the tables back to their initial empty
 * state. Nothing here locks, so callers on several threads must order their calls.
 */
#include "kz/base/kzFactoryRegistry.h"

namespace kz::graphics {

namespace {

template <typename Factory>
bool registerIn(Factory* (&slots)[FactoryRegistry::kSlotCount], Factory* factory, std::uint32_t index)
{
    // The range test has to come first, since the second test reads the slot. The index is
    // unsigned, so a caller's -1 arrives as 4294967295 and is refused just as 3 is.
    if (index >= FactoryRegistry::kSlotCount || slots[index] != nullptr)
        return false;
    slots[index] = factory;
    return true;
}

template <typename Factory>
Factory* slotAt(Factory* (&slots)[FactoryRegistry::kSlotCount], std::uint32_t index)
{
    return index < FactoryRegistry::kSlotCount ? slots[index] : nullptr;
}

template <typename Factory>
void destroyIn(Factory* (&slots)[FactoryRegistry::kSlotCount])
{
    // The loop variable refers to the slot itself, so the null is stored in the table. A second
    // call then deletes only null pointers, and the slot can be filled again.
    for (Factory*& factory : slots) {
        delete factory;
        factory = nullptr;
    }
}

} // namespace

bool FactoryRegistry::registerDisplayFactory(DisplayFactory* factory, std::uint32_t index)
{
    return registerIn(m_displayFactories, factory, index);
}

bool FactoryRegistry::registerRendererFactory(RendererFactory* factory, std::uint32_t index)
{
    return registerIn(m_rendererFactories, factory, index);
}

bool FactoryRegistry::registerTextureDataFactoryFactory(TextureDataFactoryFactory* factory, std::uint32_t index)
{
    return registerIn(m_textureDataFactoryFactories, factory, index);
}

Display* FactoryRegistry::createDisplay(std::uint32_t index, std::uint32_t width, std::uint32_t height, int pixelFormat,
                                        bool fullscreen)
{
    DisplayFactory* factory = slotAt(m_displayFactories, index);
    return factory != nullptr ? factory->createWithWindow(width, height, pixelFormat, fullscreen) : nullptr;
}

Renderer* FactoryRegistry::createRenderer(std::uint32_t index, int argument)
{
    RendererFactory* factory = slotAt(m_rendererFactories, index);
    return factory != nullptr ? factory->create(argument) : nullptr;
}

TextureDataFactory* FactoryRegistry::createTextureDataFactory(std::uint32_t index,
                                                              TextureDataLoadCallbackHandler* textureCache)
{
    TextureDataFactoryFactory* factory = slotAt(m_textureDataFactoryFactories, index);
    return factory != nullptr ? factory->create(textureCache) : nullptr;
}

void FactoryRegistry::destroyAll()
{
    destroyIn(m_displayFactories);
    destroyIn(m_rendererFactories);
    destroyIn(m_textureDataFactoryFactories);
}

} // namespace kz::graphics
