#pragma once

#include <cstdint>

#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"
#include "kz/graphics/engine/kzRibbon.h"

namespace kz::graphics {
class Texture;
}

namespace kz::graphics::engine {

// Makes ribbon records with their defaults.
class RibbonObjectFactory : public RibbonFactory {
public:
    Ribbon* createRibbon() override;
};

// The settings of a ribbon trail (kind 10) and its texture, bound by name for animations and the
// editor and kept with the scene tree. It draws nothing of its own.
class RibbonObject : public GraphicsObject {
public:
    // Longest texture name a record holds.
    static constexpr int32_t kMaxTextureName = 255;

    RibbonObject();
    // Lets go of the texture.
    ~RibbonObject() override;

    // A ribbon with the defaults and the same texture: the settings are not copied.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // The settings, then the texture as load flags, key and name (flags 0, key 0 and an empty name
    // without a texture), then tag 1 with the tag value and the end tag. A name length outside 0 to
    // 255 fails the read; an empty name or one the texture manager cannot supply keeps the
    // texture the ribbon had.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // The float settings by the hash of their member names ("m_color.a", "m_life", ...).
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;

    // Null is ignored; otherwise the ribbon holds a reference to the texture instead of the old one.
    void setTexture(Texture* texture);
    Texture* getTexture() const { return m_texture.get(); }
    RibbonFactory& getRibbonFactory() { return m_ribbonFactory; }

    Vector3<float> m_gravity;
    float m_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_life = 10.0f;
    float m_density = 10.0f;
    int32_t m_colorMode = 1;
    float m_vibration = 0.0f;
    float m_vibrationVariance = 0.0f;
    Vector3<float> m_velocity;
    int32_t m_useFade = 1;
    int32_t m_useTextureTime = 1;
    float m_textureTimeMultiplier = 1.0f;
    float m_fadeBias = 0.0f;
    int32_t m_tagValue = 0;

private:
    Ref<Texture> m_texture;
    RibbonObjectFactory m_ribbonFactory;
};

} // namespace kz::graphics::engine
