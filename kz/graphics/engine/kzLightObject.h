#pragma once

#include "kz/base/kzColor.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

#include <cstdint>

namespace kz {
class ByteReader;
}

namespace kz::graphics {
class Material;
class Texture;
}

namespace kz::graphics::engine {

struct RenderLight;

// A light of a scene (sub-type OBJECT_TYPE_LIGHT): directional (the sun), point or directed, with
// three colours, four shape parameters, a range, an optional streak material (the lens streak of
// bright lights) and an optional second material. Its numbers can be bound by name hash, and it
// fills the renderer's light entry each frame.
class LightObject : public GraphicsObject {
public:
    static constexpr int32_t kTypeDirectional = 0;
    static constexpr int32_t kTypePoint = 1;
    // Every other type is a directed light.

    LightObject();
    // Lets go of both materials.
    ~LightObject() override;

    // A light with this one's values, colours, multipliers, type, update flag, materials (counted
    // again) and run-time values; not the material names nor the refresh countdown.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // The radius times the largest axis scale of the world matrix.
    float getRadius() const override;
    // 0 with the flag; 10000 for a directional light; else the base's extent.
    float getBoundingRadius(bool flag) override;
    bool write(OutputStream& out) override;
    // A directional light gets radius 65535. Material names are looked up in the object library.
    bool read(InputStream& in) override;
    // Float properties; the link covers the values left in the member's group (a colour from red
    // on takes four).
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;

    // Fills the renderer's entry for this frame and counts the refresh countdown down.
    void fillRenderLight(RenderLight& entry);
    // The lens streak as the streak material gives it: on when the material has "size" and the
    // light's range is not 0; off, the sizes are the streak scale and there is no texture.
    struct Streak {
        float m_size[2] = {0.0f, 0.0f};
        float m_secondSize[2] = {0.0f, 0.0f};
        float m_intensity = 0.0f;
        float m_valueA = 0.0f;
        float m_valueB = 0.0f;
        float m_doubledValue = 0.0f;
        Texture* m_texture = nullptr; // not counted
        bool m_on = false;
    };
    Streak getStreak() const;

    // The new material gains a reference before the old one loses its own.
    void setStreakMaterial(Material* material);
    void setSecondMaterial(Material* material);
    Material* getStreakMaterial() const { return m_streakMaterial.get(); }
    Material* getSecondMaterial() const { return m_secondMaterial.get(); }
    // Material entries of the object library found by the name's hash; an unknown name changes
    // nothing. True when the material was taken.
    bool setStreakMaterialByName(const HashKey& name);
    bool setSecondMaterialByName(const HashKey& name);
    const HashKey& getStreakMaterialName() const { return m_streakMaterialName; }
    const HashKey& getSecondMaterialName() const { return m_secondMaterialName; }

    const Vector3<float>& getDirection() const { return m_direction; }
    void setDirection(const Vector3<float>& direction) { m_direction = direction; }
    const Color& getColor(int32_t index) const { return m_colors[index]; }
    void setColor(int32_t index, const Color& color) { m_colors[index] = color; }
    const Color& getColorMultiplier() const { return m_colorMultiplier; }
    void setColorMultiplier(const Color& multiplier) { m_colorMultiplier = multiplier; }
    const float* getParameters() const { return m_parameters; }
    void setParameter(int32_t index, float value) { m_parameters[index] = value; }
    float getRange() const { return m_range; }
    void setRange(float range) { m_range = range; }
    float getRangeMultiplier() const { return m_rangeMultiplier; }
    void setRangeMultiplier(float multiplier) { m_rangeMultiplier = multiplier; }
    float getStreakScale() const { return m_streakScale; }
    void setStreakScale(float scale) { m_streakScale = scale; }
    float getStreakIntensityScale() const { return m_streakIntensityScale; }
    void setStreakIntensityScale(float scale) { m_streakIntensityScale = scale; }
    int32_t getExtraValue() const { return m_extraValue; }
    void setExtraValue(int32_t value) { m_extraValue = value; }
    int32_t getLightType() const { return m_lightType; }
    void setLightType(int32_t type) { m_lightType = type; }
    uint8_t getRefreshCountdown() const { return m_refreshCountdown; }
    void setRefreshCountdown(uint8_t frames) { m_refreshCountdown = frames; }
    bool getUpdateFlag() const { return m_updateFlag; }
    void setUpdateFlag(bool update) { m_updateFlag = update; }

    // The switch value: 1 on, 0 off.
    void setOn(bool on) { m_enabled = on ? 1.0f : 0.0f; }
    bool isOn() const { return m_enabled != 0.0f; }

    // Run-time values read by the renderer, the shadows, the editor and the triggers; not stored
    // in records.
    float m_enabled = 1.0f;
    float m_intensity = 1.0f;
    float m_intensityScale = 1.0f;
    Color m_tint{1.0f, 1.0f, 1.0f, 1.0f};
    float m_cutoff = 0.0f; // radians
    uint8_t m_dynamicShadow = 1;
    uint8_t m_mode = 0;

private:
    // Reads the tagged blocks after the fixed fields, up to the closing tag.
    bool readBlocks(ByteReader& in);
    // Reads a material name and takes the material it names.
    bool readMaterialName(ByteReader& in, bool streak);

    Vector3<float> m_direction;
    Color m_colors[3];
    Color m_colorMultiplier{1.0f, 1.0f, 1.0f, 1.0f};
    float m_parameters[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_range = 3.0f;
    float m_rangeMultiplier = 1.0f;
    float m_streakScale = 1.0f;
    float m_streakIntensityScale = 1.0f;
    int32_t m_extraValue = 0;
    int32_t m_lightType = kTypePoint;
    uint8_t m_refreshCountdown = 0;
    bool m_updateFlag = true;
    Ref<Material> m_streakMaterial;
    HashKey m_streakMaterialName;
    Ref<Material> m_secondMaterial;
    HashKey m_secondMaterialName;
};

} // namespace kz::graphics::engine
