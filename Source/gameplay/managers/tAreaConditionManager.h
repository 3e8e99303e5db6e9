#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/managers/tAreaEnvironment.h"
#include "Source/gameplay/managers/tObjectRecordList.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <initializer_list>

class CameraRecordObjects;
class Track;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

// The reference point a zone is tested against.
enum AreaConditionTargetType : int32_t {
    AREA_CONDITION_TARGET_FOCUS = 0,
    AREA_CONDITION_TARGET_CAMERA = 1,
    AREA_CONDITION_TARGET_OBJECT = 2,
};

// One environment zone: a sphere (the zone object's first child, scaled to the diameter) with a
// complete set of environment settings, blended over the track's while its reference point is
// inside. Sliders (0..100) are kept beside the values the renderer receives.
class AreaConditionRecord {
public:
    // The sliders; each derives its value when set.
    enum Slider : int32_t {
        SunIntensity, SunSize, FogFarDensity, FogSkyDensity, FogExp, FogStartDistance, WindMagnitude,
        HorizonRamp, HorizonLevel, HorizonHeight, StarBrightness, HighCloudSize, LowCloudSize, CloudAlpha,
        CloudShadowAlpha, CloudBrightness, Fade, Intensity, SliderCount
    };
    // The colours, by their place in the chunk (the first five stored inline, the sky colours last).
    enum Colour : int32_t { SunLightColour, SunColour, AmbientBottomColour, AmbientTopColour, FogColour,
                            SkyHorizonColour, SkyMidColour, SkyZenithColour, ColourCount };
    static constexpr float kDefaultRadius = 5.0f;
    // What the oldest files' view distance becomes.
    static constexpr float kOldMaxViewDistance = 6000.0f;

    AreaConditionRecord(Track& track, kz::BaseObject* object) : m_track(&track), m_object(object) {}

    kz::BaseObject* getObject() const { return m_object; }

    // A new zone: the track's environment, enabled, fade and intensity 100, radius 5, following
    // the focus point.
    void initDefault();
    // A copy of another zone's settings and radius.
    void initCopy(const AreaConditionRecord& source);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    int32_t getTargetType() const { return m_targetType; }
    // Clamped to 0..2.
    void setTargetType(int32_t type);
    kz::BaseObject* getTarget() const { return m_target; }
    void setTarget(kz::BaseObject* target) { m_target = target; }
    bool getShowVisualizationAlways() const { return m_showVisualization; }
    void setShowVisualizationAlways(bool show) { m_showVisualization = show; }
    bool isNight() const { return m_values.night; }
    void setNight(bool night) { m_values.night = night; }

    // The radius: half the first child's x scale; 0 without a child.
    float getSize() const;
    void setSize(float radius);

    uint8_t getSlider(Slider slider) const { return m_sliders[slider]; }
    // Stores the slider and derives its value (from the renderer's material where the slider has
    // one; without it the value is kept).
    // Keeps the value's truncation as the slider value. Fade, intensity, wind magnitude and the four
    // fog values derive from the value itself, the others from the slider value: a data source may
    // pass fractions.
    void setSlider(Slider slider, float value);
    void setFade(uint8_t value) { setSlider(Fade, value); }
    void setIntensity(uint8_t value) { setSlider(Intensity, value); }
    float getFade() const { return m_fade; }
    float getIntensity() const { return m_intensity; }

    const kz::Color& getColour(Colour colour) const;
    void setColour(Colour colour, const kz::Color& value);
    uint16_t getSunAngle() const { return m_sunAngle; }
    uint16_t getSunLongitude() const { return m_sunLongitude; }
    // Both recompute the sun direction.
    // The angles keep their truncation too; the sun direction and the wind's radians follow the
    // values themselves.
    void setSunAngle(float degrees);
    void setSunLongitude(float degrees);
    int16_t getWindDirection() const { return m_windDirection; }
    void setWindDirection(float degrees);
    void setMaxViewDistance(float distance) { m_values.maxViewDistance = distance; }
    void setMaxObjectViewDistance(float distance) { m_values.maxObjectViewDistance = distance; }
    const kz::Vector3<float>& getSunDirection() const { return m_values.sunDirection; }
    // The values the zone blends in.
    const AreaEnvironment& getValues() const { return m_values; }

    void write(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    // The fields of the version; a record cut short keeps what it had.
    void read(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

    // Whether the zone holds the point (a point on the sphere is outside; a preview holds every
    // point), with the zone's weight there: its intensity at the centre, intensity x (1 - fade) at
    // the surface.
    bool weightAt(const kz::Vector3<float>& point, bool preview, float& weight) const;

private:
    void readFields(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);
    void readSliders(kz::ByteReader& in, std::initializer_list<Slider> sliders);
    void writeSliders(kz::ByteWriter& out, std::initializer_list<Slider> sliders) const;
    void readColours(kz::ByteReader& in, std::initializer_list<Colour> colours, bool inline_);
    void writeColours(kz::ByteWriter& out, std::initializer_list<Colour> colours) const;

    Track* m_track;
    kz::BaseObject* m_object;
    bool m_enabled = true;
    int32_t m_targetType = AREA_CONDITION_TARGET_FOCUS;
    kz::BaseObject* m_target = nullptr;
    bool m_showVisualization = false;
    uint8_t m_sliders[SliderCount] = {};
    float m_fade = 1.0f;
    float m_intensity = 1.0f;
    uint16_t m_sunAngle = 0;
    uint16_t m_sunLongitude = 0;
    // The angles as last set, fractions included.
    float m_sunAngleValue = 0.0f;
    float m_sunLongitudeValue = 0.0f;
    int16_t m_windDirection = 0;
    AreaEnvironment m_values;
};

// The track's environment zones, in the order they were added (later zones blend over earlier
// ones).
class AreaConditionManager {
public:
    // The library type of a zone object.
    static constexpr int32_t kChunkVersion = 12;

    explicit AreaConditionManager(Track& track) : m_track(track) {}
    ~AreaConditionManager();
    AreaConditionManager(const AreaConditionManager&) = delete;
    AreaConditionManager& operator=(const AreaConditionManager&) = delete;

    AreaConditionRecord* addObject(kz::BaseObject* object, kz::BaseObject* source);
    // Also drops the object as the target of every zone, which then follows the focus point.
    void removeObject(kz::BaseObject* object);
    AreaConditionRecord* findAreaCondition(kz::BaseObject* object) const;
    const kz::List<AreaConditionRecord*>& getRecords() const { return m_records.list(); }
    void clear();

    // Blends every zone that holds its reference point over the values; true when one applied.
    // The sun direction comes out normalised.
    bool applyToEnvironment(AreaEnvironment& environment) const;

    // Editor: the zones' spheres shown where selected or always shown; target lines.
    void updateVisualization();
    void onVisibilityModeChanged();
    void drawTargetLines() const;

    void writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    void readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

private:

    // The point a zone is tested against, and whether the editor previews it.
    kz::Vector3<float> referencePoint(const AreaConditionRecord& record) const;
    bool isPreviewed(const AreaConditionRecord& record) const;
    kz::Vector3<float> rendererCameraPosition() const;
    kz::Vector3<float> editorCameraPosition() const;

    Track& m_track;
    ObjectRecordList<AreaConditionRecord> m_records;
};
