#pragma once

#include <cstdint>

namespace kz::graphics {

class Display;
class Renderer;
class TextureDataFactory;
class TextureDataLoadCallbackHandler;

// The back ends' factory interfaces. Callers own what the factories create.
class DisplayFactory {
public:
    virtual ~DisplayFactory() = default;
    // A display over an existing window; the last argument is not used.
    virtual Display* createForWindow(std::uint32_t width, std::uint32_t height, std::uintptr_t window, int unused) = 0;
    // A display with a new main window.
    virtual Display* createWithWindow(std::uint32_t width, std::uint32_t height, int pixelFormat, bool fullscreen) = 0;
};

class RendererFactory {
public:
    virtual ~RendererFactory() = default;
    virtual Renderer* create(int argument) = 0;
};

class TextureDataFactoryFactory {
public:
    virtual ~TextureDataFactoryFactory() = default;
    // A texture-data factory that reports finished loads to the handler (the texture cache).
    virtual TextureDataFactory* create(TextureDataLoadCallbackHandler* handler) = 0;
};

// Three slots of each factory kind, one per back-end type (0 to 2). The registry owns the
// factories it holds; they are destroyed together by destroyAll.
class FactoryRegistry {
public:
    static constexpr std::uint32_t kSlotCount = 3;

    FactoryRegistry() = default;
    FactoryRegistry(const FactoryRegistry&) = delete;
    FactoryRegistry& operator=(const FactoryRegistry&) = delete;

    // Stores the factory and returns true; false when the index is above 2 or the slot is taken
    // (the slot keeps its factory, and the caller keeps the one refused).
    bool registerDisplayFactory(DisplayFactory* factory, std::uint32_t index);
    bool registerRendererFactory(RendererFactory* factory, std::uint32_t index);
    bool registerTextureDataFactoryFactory(TextureDataFactoryFactory* factory, std::uint32_t index);

    // Null when the index is above 2 or the slot is empty.
    Display* createDisplay(std::uint32_t index, std::uint32_t width, std::uint32_t height, int pixelFormat, bool fullscreen);
    Renderer* createRenderer(std::uint32_t index, int argument);
    TextureDataFactory* createTextureDataFactory(std::uint32_t index, TextureDataLoadCallbackHandler* textureCache);

    // Deletes every registered factory and empties all nine slots.
    void destroyAll();

private:
    DisplayFactory* m_displayFactories[kSlotCount] = {};
    RendererFactory* m_rendererFactories[kSlotCount] = {};
    TextureDataFactoryFactory* m_textureDataFactoryFactories[kSlotCount] = {};
};

} // namespace kz::graphics
