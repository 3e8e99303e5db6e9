#pragma once

#include "kz/base/kzMatrix.h"

#include <cstdint>

namespace kz::graphics {

class Texture;

namespace engine {
class LightObject;
class SceneRenderer;
} // namespace engine

// What the deferred frame asks of the terrain's grass drawing. The drawing lives above this
// module (it reads the terrain and the virtual texture) and installs its factory at start-up;
// until then the frame makes no foliage drawer and the foliage pass draws nothing.
class FrameFoliage {
public:
    FrameFoliage() = default;
    virtual ~FrameFoliage() = default;
    FrameFoliage(const FrameFoliage&) = delete;
    FrameFoliage& operator=(const FrameFoliage&) = delete;

    // The shadow map the exported instances sample and its matrix (16 floats, row after row).
    virtual void setFrameShadow(Texture* map, const float* matrix) = 0;
    // The light the grass is lit by, its view position through the matrix (the renderer's view);
    // null for none.
    virtual void setFrameLight(engine::LightObject* light, const Matrix<float>& view) = 0;
    // The light the grass is lit by (the light object that owns its frame record), or null.
    virtual const void* getFrameLightId() const = 0;
    virtual void setFrameClouds(const Matrix<float>& inverseView, float density, float uvMultiplier,
                                float offsetMultiplier, const float* offset, Texture* texture) = 0;
    // source: the foliage source the frame's preparation received (the track's terrain).
    virtual void renderSource(engine::SceneRenderer* frame, void* source) = 0;
};

// Makes a foliage drawer over the foliage atlas texture (the object library's input texture 0).
using FrameFoliageFactory = FrameFoliage* (*)(Texture* atlas);
void setFrameFoliageFactory(FrameFoliageFactory factory);
// Through the installed factory; null without one.
FrameFoliage* makeFrameFoliage(Texture* atlas);

// What the frame binds of the virtual texture: its indirection texture, its two physical layers
// and the detail focus its current request read-back was rendered with.
class FrameVirtualTexture {
public:
    virtual ~FrameVirtualTexture() = default;
    virtual Texture* getFrameIndirectionTexture() const = 0;
    // Layers 0 and 1; null for any other.
    virtual Texture* getFramePhysicalTexture(uint32_t layer) const = 0;
    virtual void getFrameDetailFocus(float& x, float& y) const = 0;
};

// The virtual texture installs a finder of the registered service (service 44) when it registers,
// and removes it before it goes; the frame asks it each time, so it never keeps a gone texture.
using FrameVirtualTextureFinder = FrameVirtualTexture* (*)();
void setFrameVirtualTextureFinder(FrameVirtualTextureFinder finder);
// The registered virtual texture, or null.
FrameVirtualTexture* findFrameVirtualTexture();

} // namespace kz::graphics
