/*
 * Blends spherical environment zones over the track's own environment. A zone's record starts from
 * the track's settings or from another zone; its sliders go through setSlider, which keeps a whole
 * byte for the file and derives the value that is blended. applyToEnvironment then walks the
 * records in list order, picks the point to test for each, asks weightAt for a weight and mixes
 * the zone in, so a later zone works on the result of the earlier ones. Chunks hold bare records
 * without an identifier, so the records must already exist, in the order they were written, when
 * readChunk runs.
 */
#include "Source/gameplay/managers/tAreaConditionManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a 0..100 slider into 0..1; fade, intensity and cloud shadow alpha use it.
constexpr float kSliderScale = 0.01f;
constexpr float kSliderMax = 100.0f;
constexpr float kSunIntensityScale = 0.2f;
constexpr float kDegreesToRadians = 0.017453292f;
// A blended direction no longer than this is not normalised, which avoids dividing by a length
// near zero.
constexpr float kMinDirectionLength = 1e-6f;
// The editor's object-properties state, its test drive, and its screenshot mode.
constexpr int32_t kPropertiesState = 2;
constexpr int32_t kTestDriveState = 4;
constexpr int32_t kScreenshotMode = 6;

using Record = AreaConditionRecord;

// How a slider derives its value: from a material parameter's range (reversed: slider 0 gives the
// upper bound), or as slider x factor.
struct SliderRule {
    // A pointer to member lets one table steer writes into different floats of m_values.
    float AreaEnvironment::* value;
    const char* parameter; // null: value = slider x factor
    bool sky;
    bool reversed;
    float factor;
};

// Indexed directly by Slider, so the rows must keep the enum's order. Fade and Intensity come last
// in the enum and have no row, hence the two fewer; setSlider has to deal with them before it
// indexes. In rows with a null parameter only the factor counts, in the others the factor is
// ignored.
constexpr SliderRule kSliderRules[Record::SliderCount - 2] = {
    {&AreaEnvironment::sunIntensity, nullptr, false, false, kSunIntensityScale},
    {&AreaEnvironment::sunSize, "satelliteUVMul", true, true, 0.0f},
    {&AreaEnvironment::fogFarDensity, "fogFarDensity", false, false, 0.0f},
    {&AreaEnvironment::fogSkyDensity, "fogSkyDensity", false, false, 0.0f},
    {&AreaEnvironment::fogExp, "fogExp", false, false, 0.0f},
    {&AreaEnvironment::fogStartDistance, "fogStartDist", false, false, 0.0f},
    {&AreaEnvironment::windMagnitude, nullptr, false, false, 1.0f},
    {&AreaEnvironment::horizonRamp, "horizonRamp", true, false, 0.0f},
    {&AreaEnvironment::horizonLevel, "horizonLevel", true, false, 0.0f},
    {&AreaEnvironment::horizonHeight, "horizonHeight", true, false, 0.0f},
    {&AreaEnvironment::starBrightness, "starColMul", true, false, 0.0f},
    {&AreaEnvironment::highCloudSize, "skyUvMul", true, false, 0.0f},
    {&AreaEnvironment::lowCloudSize, "skyUvMul2", true, false, 0.0f},
    {&AreaEnvironment::cloudAlpha, "cloudAlpha", true, false, 0.0f},
    {&AreaEnvironment::cloudShadowAlpha, nullptr, false, false, kSliderScale},
    {&AreaEnvironment::cloudBrightness, "cloudColMul", true, false, 0.0f},
};

// The sliders whose value a fraction changes; the others step with the whole slider value.
bool derivesFromValue(Record::Slider slider)
{
    // The sliders listed here keep a fraction: 40.5 gives fog exponent a value between steps 40
    // and 41, while sun size uses step 40.
    switch (slider) {
    case Record::Fade:
    case Record::Intensity:
    case Record::WindMagnitude:
    case Record::FogFarDensity:
    case Record::FogSkyDensity:
    case Record::FogExp:
    case Record::FogStartDistance: return true;
    default: return false;
    }
}

// Indexed by Colour, so the order must follow that enum.
constexpr kz::Color AreaEnvironment::* kColourMembers[Record::ColourCount] = {
    &AreaEnvironment::sunLight, &AreaEnvironment::sun,        &AreaEnvironment::ambientBottom,
    &AreaEnvironment::ambientTop, &AreaEnvironment::fog,      &AreaEnvironment::skyHorizon,
    &AreaEnvironment::skyMid,   &AreaEnvironment::skyZenith,
};

// The settings' slider bytes in the record's slider order (fade and intensity have none).
uint8_t trackSlider(const TrackSettings& s, Record::Slider slider)
{
    // The order must match Slider up to CloudBrightness. Passing Fade or Intensity would read past
    // the end.
    const uint8_t bytes[Record::SliderCount - 2] = {
        s.getSunIntensity(),    s.getSunSize(),           s.getFogFarDensity(),     s.getFogSkyDensity(),
        s.getFogExp(),          s.getFogStartDistance(),  s.getWindMagnitude(),     s.getSkyHorizonRamp(),
        s.getSkyHorizonLevel(), s.getSkyHorizonHeight(),  s.getStarBrightness(),    s.getHighCloudSize(),
        s.getLowCloudSize(),    s.getCloudAlpha(),        s.getCloudShadowAlpha(),  s.getCloudBrightness(),
    };
    return bytes[slider];
}

} // namespace

// ---- Record ----

void AreaConditionRecord::initDefault()
{
    const TrackSettings& settings = m_track->getSettings();
    // The whole environment is taken first because colours, view distances and the night flag have
    // no slider, and because a slider whose material range cannot be looked up keeps the value set
    // here.
    m_values = AreaEnvironment::ofTrack(settings);
    // Stops before Fade, since the track has no byte for fade or intensity; both are set to 100
    // below.
    for (int32_t s = 0; s < Fade; ++s)
        setSlider(static_cast<Slider>(s), trackSlider(settings, static_cast<Slider>(s)));
    setSunLongitude(settings.getLongitude());
    setSunAngle(settings.getSunAngle());
    setWindDirection(static_cast<int16_t>(settings.getWindDirection()));
    m_enabled = true;
    setFade(100);
    setIntensity(100);
    m_targetType = AREA_CONDITION_TARGET_FOCUS;
    m_target = nullptr;
    m_showVisualization = false;
    // The radius lives in the scale of the object's first child, so this has no effect on an
    // object without one.
    setSize(kDefaultRadius);
}

void AreaConditionRecord::initCopy(const AreaConditionRecord& source)
{
    // The radius is not a field of the record, so the assignment below does not carry it over; it
    // is read from the source's sphere and applied to this zone's own at the end.
    const float radius = source.getSize();
    // The assignment also overwrites m_object. It must be restored before setSize, which would
    // otherwise scale the source's sphere. The target is copied too, so both zones follow the same
    // object.
    kz::BaseObject* object = m_object;
    *this = source;
    m_object = object;
    // The sliders again through their setters, so that the values follow the materials.
    for (int32_t s = 0; s < SliderCount; ++s)
        setSlider(static_cast<Slider>(s), source.m_sliders[s]);
    setSize(radius);
}

void AreaConditionRecord::setTargetType(int32_t type)
{
    m_targetType = std::clamp(type, static_cast<int32_t>(AREA_CONDITION_TARGET_FOCUS),
                              static_cast<int32_t>(AREA_CONDITION_TARGET_OBJECT));
}

float AreaConditionRecord::getSize() const
{
    // The child's scale is the only place the radius is kept, so there is no second copy to hold
    // in step. A scale of 10 is a radius of 5.
    const kz::BaseObject* sphere = m_object != nullptr ? m_object->getFirstChild() : nullptr;
    return sphere != nullptr ? sphere->getScale().x * 0.5f : 0.0f;
}

void AreaConditionRecord::setSize(float radius)
{
    kz::BaseObject* sphere = m_object != nullptr ? m_object->getFirstChild() : nullptr;
    if (sphere == nullptr)
        return;
    sphere->setScale(kz::Vector3<float>(2.0f * radius, 2.0f * radius, 2.0f * radius));
    // Comes after the scaling so that the refresh sees the new size; it is given the zone's
    // object, not the child.
    m_track->refreshObjectPhysics(m_object);
}

void AreaConditionRecord::setSlider(Slider slider, float value)
{
    // Into 0..100; a value not below 100 (NaN included) is 100.
    const float clamped = !(value < kSliderMax) ? kSliderMax : (value < 0.0f ? 0.0f : value);
    // The clamp has to come first: converting a float outside the byte's range would be undefined.
    // Here 40.5 becomes 40.
    const auto whole = static_cast<uint8_t>(clamped);
    m_sliders[slider] = whole;
    // For the sliders that step, the fraction is dropped here, so the interpolation at the end
    // finds nothing to add.
    const float source = derivesFromValue(slider) ? clamped : static_cast<float>(whole);
    // These two belong to the zone's weight, not to its environment, and have no row in
    // kSliderRules, so they must leave before the table is indexed. A fade of 25.5 becomes 0.255.
    if (slider == Fade || slider == Intensity) {
        (slider == Fade ? m_fade : m_intensity) = source * kSliderScale;
        return;
    }
    const SliderRule& rule = kSliderRules[slider];
    float& derived = m_values.*rule.value;
    if (rule.parameter == nullptr) {
        // Sun intensity 50 gives 50 x 0.2 = 10, cloud shadow alpha 50 gives 0.5, and wind
        // magnitude 12.5 stays 12.5.
        derived = source * rule.factor;
        return;
    }
    // A parameter's range is walked in whole steps: a fraction lies between the two points.
    const TrackSettings& settings = m_track->getSettings();
    // On failure the slider byte is already stored although the value was not derived, so a later
    // initCopy from this record can try the lookup again.
    if (!settings.deriveSliderValue(rule.sky, rule.parameter, rule.reversed, whole, derived))
        return;
    // A fraction above zero means the slider is below 100, so whole + 1 is at most 100. With 2.0
    // at step 40 and 3.0 at step 41, a slider of 40.5 yields 2.5. If the second lookup fails, the
    // value of the lower step stands.
    const float fraction = source - static_cast<float>(whole);
    float next = derived;
    if (fraction > 0.0f && settings.deriveSliderValue(rule.sky, rule.parameter, rule.reversed,
                                                      static_cast<uint8_t>(whole + 1), next))
        derived += (next - derived) * fraction;
}

const kz::Color& AreaConditionRecord::getColour(Colour colour) const
{
    return m_values.*kColourMembers[colour];
}

void AreaConditionRecord::setColour(Colour colour, const kz::Color& value)
{
    m_values.*kColourMembers[colour] = value;
}

void AreaConditionRecord::setSunAngle(float degrees)
{
    m_sunAngle = static_cast<uint16_t>(kz::truncateToInt32(degrees));
    m_sunAngleValue = degrees;
    // Uses the longitude as last set, so the two angle setters can be called in either order and
    // the direction fits both once the second has run.
    m_values.sunDirection = TrackSettings::computeSunDirection(m_sunLongitudeValue, m_sunAngleValue);
}

void AreaConditionRecord::setSunLongitude(float degrees)
{
    m_sunLongitude = static_cast<uint16_t>(kz::truncateToInt32(degrees));
    m_sunLongitudeValue = degrees;
    m_values.sunDirection = TrackSettings::computeSunDirection(m_sunLongitudeValue, m_sunAngleValue);
}

void AreaConditionRecord::setWindDirection(float degrees)
{
    // The whole degrees go to the file, while the blended value keeps the fraction: 90.5 stores 90
    // and gives about 1.58 radians.
    m_windDirection = static_cast<int16_t>(kz::truncateToInt32(degrees));
    m_values.windDirection = degrees * kDegreesToRadians;
}

bool AreaConditionRecord::weightAt(const kz::Vector3<float>& point, bool preview, float& weight) const
{
    const float radius = getSize();
    const float r2 = radius * radius;
    // A preview counts as standing at the centre and so gets the full intensity. With a radius of
    // 0 it still fails the test below, which also keeps the division from seeing a zero r2.
    const float d2 = preview ? 0.0f : (m_object->getTransformedPosition() - point).getLengthSQ();
    // Strictly inside: a point on the sphere is outside, and a zone without a sphere never applies.
    if (!(d2 < r2))
        return false;
    weight = (1.0f - m_fade * d2 / r2) * m_intensity;
    return true;
}

void AreaConditionRecord::writeSliders(kz::ByteWriter& out, std::initializer_list<Slider> sliders) const
{
    // Writes the whole slider bytes, not the derived values, in the order the caller lists them.
    for (const Slider slider : sliders)
        out.u8(m_sliders[slider]);
}

void AreaConditionRecord::readSliders(kz::ByteReader& in, std::initializer_list<Slider> sliders)
{
    // Going through setSlider derives the value again on loading and holds a stored byte to the
    // range: 200 becomes 100.
    for (const Slider slider : sliders)
        setSlider(slider, in.u8());
}

void AreaConditionRecord::writeColours(kz::ByteWriter& out, std::initializer_list<Colour> colours) const
{
    for (const Colour colour : colours)
        TrackLoader::writeColorRGB(out, getColour(colour));
}

void AreaConditionRecord::readColours(kz::ByteReader& in, std::initializer_list<Colour> colours, bool inline_)
{
    for (const Colour colour : colours) {
        kz::Color read = TrackLoader::readColorRGB(in);
        // The inline colours are stored without alpha and read with 0; the sky colours with 1.
        if (inline_)
            read.a = 0.0f;
        setColour(colour, read);
    }
}

// The field order is the file format and must equal what readFields takes at kChunkVersion. A
// field added here needs a higher version and a matching version test there, or older chunks would
// be read out of step.
void AreaConditionRecord::write(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    out.boolean(m_enabled).u8(static_cast<uint8_t>(m_targetType));
    objects.writeReference(out, m_target);
    writeSliders(out, {Fade, Intensity});
    out.boolean(m_showVisualization).f32(getSize()).i16(m_windDirection);
    writeSliders(out, {WindMagnitude, FogSkyDensity});
    out.f32(m_values.maxViewDistance).f32(m_values.maxObjectViewDistance);
    writeSliders(out, {FogFarDensity, FogExp, FogStartDistance});
    out.u16(m_sunLongitude).u16(m_sunAngle);
    writeSliders(out, {SunIntensity, SunSize});
    writeColours(out, {SunLightColour, SunColour, AmbientBottomColour, AmbientTopColour, FogColour});
    writeSliders(out, {HorizonRamp, HorizonLevel, HorizonHeight});
    writeColours(out, {SkyHorizonColour, SkyMidColour, SkyZenithColour});
    writeSliders(out, {StarBrightness, HighCloudSize, LowCloudSize, CloudAlpha, CloudShadowAlpha, CloudBrightness});
    out.boolean(m_values.night);
}

void AreaConditionRecord::read(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    // Read into a copy: a record cut short keeps what it had.
    AreaConditionRecord read = *this;
    // The copy shares the zone's object with this record, so anything done to the sphere while
    // reading would outlast a discarded copy.
    read.readFields(in, objects, version);
    if (in.ok())
        *this = read;
}

// Each version test names the first version that stores the field. For an older record the field
// takes no bytes and normally keeps what the zone already had: version 5, for instance, leaves
// target type, target and intensity alone.
void AreaConditionRecord::readFields(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t v)
{
    m_enabled = in.boolean();
    if (v >= 7) {
        // A type from a file is held to the range the setter allows.
        setTargetType(in.u8());
        m_target = objects.readReference(in, false);
    }
    if (v >= 2)
        readSliders(in, {Fade});
    if (v >= 11)
        readSliders(in, {Intensity});
    if (v >= 6)
        m_showVisualization = in.boolean();
    // Held back until the last field is read. Setting the size changes the real sphere, so doing
    // it here would resize the zone even if the record turned out to be cut short.
    const float radius = in.f32();
    setWindDirection(in.i16());
    readSliders(in, {WindMagnitude, FogSkyDensity});
    if (v >= 8) {
        m_values.maxViewDistance = in.f32();
        if (v >= 9)
            m_values.maxObjectViewDistance = in.f32();
    } else {
        // Before version 8 a single byte stands here. Its value is not used, but it must be
        // consumed so that the next fields line up.
        in.u8();
        m_values.maxViewDistance = kOldMaxViewDistance;
    }
    readSliders(in, {FogFarDensity, FogExp});
    if (v >= 12)
        readSliders(in, {FogStartDistance});
    if (v >= 1) {
        setSunLongitude(in.u16());
        setSunAngle(in.u16());
    }
    if (v >= 3)
        readSliders(in, {SunIntensity});
    if (v >= 4)
        readSliders(in, {SunSize});
    readColours(in, {SunLightColour, SunColour, AmbientBottomColour}, true);
    // Stored between the bottom ambient and the fog colour, which is why the inline colours are
    // read in three steps.
    if (v >= 3)
        readColours(in, {AmbientTopColour}, true);
    readColours(in, {FogColour}, true);
    if (v >= 4) {
        readSliders(in, {HorizonRamp, HorizonLevel, HorizonHeight});
        readColours(in, {SkyHorizonColour, SkyMidColour, SkyZenithColour}, false);
        readSliders(in, {StarBrightness, HighCloudSize, LowCloudSize, CloudAlpha});
        // Sits between cloud alpha and cloud brightness in the stream, so the cloud sliders cannot
        // be read in one list.
        if (v >= 10)
            readSliders(in, {CloudShadowAlpha});
        readSliders(in, {CloudBrightness});
    }
    if (v >= 5)
        m_values.night = in.boolean();
    // A radius that is no number (or an endless one) leaves the sphere as it was.
    if (in.ok() && std::isfinite(2.0f * radius))
        setSize(radius);
}

// ---- Manager ----

AreaConditionManager::~AreaConditionManager()
{
    clear();
}

AreaConditionRecord* AreaConditionManager::addObject(kz::BaseObject* object, kz::BaseObject* source)
{
    // Null and objects of another library type get no record, so callers must expect null.
    if (object == nullptr || TrackLoader::typeIdOf(object) != librarytypes::kAreaCondition)
        return nullptr;
    auto* record = new AreaConditionRecord(m_track, object);
    // A source that has no record of its own is treated like no source: the zone starts from the
    // track's settings.
    if (const AreaConditionRecord* original = source != nullptr ? findAreaCondition(source) : nullptr)
        record->initCopy(*original);
    else
        record->initDefault();
    return m_records.store(object, record);
}

// The object may be a zone, a target of zones, or both. The target type is left as it was;
// referencePoint answers a null target with the focus point.
void AreaConditionManager::removeObject(kz::BaseObject* object)
{
    // A zone never reads a removed object: it follows the focus point from here on.
    for (AreaConditionRecord* record : m_records)
        if (record->getTarget() == object)
            record->setTarget(nullptr);
    m_records.remove(object);
}

AreaConditionRecord* AreaConditionManager::findAreaCondition(kz::BaseObject* object) const
{
    return m_records.find(object);
}

void AreaConditionManager::clear()
{
    m_records.clear();
}

bool AreaConditionManager::applyToEnvironment(AreaEnvironment& environment) const
{
    bool applied = false;
    // Order matters. From a value of 0, a zone of 10 at weight 1 followed by a zone of 20 at
    // weight 0.5 gives 15; the other way round gives 10.
    for (const AreaConditionRecord* record : m_records) {
        const bool preview = isPreviewed(*record);
        // A previewed zone is applied even while disabled, so its settings can be seen during
        // editing.
        if (!preview && !record->isEnabled())
            continue;
        float weight = 0.0f;
        if (!record->weightAt(referencePoint(*record), preview, weight))
            continue;
        environment.blendTowards(record->getValues(), weight);
        // A flag cannot be mixed, so the last zone that applies decides it, however small its
        // weight.
        environment.night = record->isNight();
        environment.applied = true;
        applied = true;
    }
    // Opposite directions may blend to nothing, which keeps its (zero) length.
    const float length = environment.sunDirection.getLength();
    // Mixing shortens a direction: (1, 0, 0) and (0, 1, 0) at weight 0.5 give (0.5, 0.5, 0), about
    // 0.71 long. It is normalised once, after all zones, and left untouched when none applied.
    if (applied && length > kMinDirectionLength)
        environment.sunDirection = environment.sunDirection * (1.0f / length);
    return applied;
}

kz::Vector3<float> AreaConditionManager::referencePoint(const AreaConditionRecord& record) const
{
    // While editing, zones are tested against the editor camera whatever their target type; the
    // type counts in a test drive and outside the editor.
    if (m_track.isEditorGameState() && m_track.editorExists() && m_track.editorTestDriveState() != kTestDriveState)
        return editorCameraPosition();
    switch (record.getTargetType()) {
    case AREA_CONDITION_TARGET_CAMERA:
        return rendererCameraPosition();
    case AREA_CONDITION_TARGET_OBJECT:
        if (record.getTarget() != nullptr)
            return getObjectWorldPosition(record.getTarget(), false);
        return m_track.getFocusPosition();
    default:
        return m_track.getFocusPosition();
    }
}

bool AreaConditionManager::isPreviewed(const AreaConditionRecord& record) const
{
    Editor* editor = Editor::current();
    // Being selected is not enough: the editor must also be in its properties state. The state
    // pointer is tested before its type is asked for.
    return editor != nullptr && editor->getState() != nullptr && editor->getStateType() == kPropertiesState &&
           editor->getSelection().contains(record.getObject());
}

// The position of the track renderer's main camera; the focus point while there is no renderer
// with graphics.
kz::Vector3<float> AreaConditionManager::rendererCameraPosition() const
{
    const TrackRenderer* renderer = m_track.getRenderer();
    const kz::graphics::engine::Camera* camera = renderer != nullptr ? renderer->getMainCamera() : nullptr;
    return camera != nullptr ? camera->getPosition() : m_track.getFocusPosition();
}

// The editor camera's position; the focus point while the editor has no camera.
kz::Vector3<float> AreaConditionManager::editorCameraPosition() const
{
    const Editor* editor = Editor::current();
    const kz::graphics::engine::Camera* camera = editor != nullptr ? editor->getCamera() : nullptr;
    return camera != nullptr ? camera->getPosition() : m_track.getFocusPosition();
}

void AreaConditionManager::updateVisualization()
{
    Editor* editor = Editor::current();
    for (const AreaConditionRecord* record : m_records) {
        // Without an editor, or in screenshot mode, the meshes are hidden even for zones set to be
        // shown always. Whether a zone is enabled plays no part.
        const bool shown = editor != nullptr && editor->getMode() != kScreenshotMode &&
                           (editor->getSelection().contains(record->getObject()) ||
                            record->getShowVisualizationAlways());
        GameUtils::setObjectMeshesVisible(record->getObject(), shown);
    }
}

void AreaConditionManager::onVisibilityModeChanged()
{
    // During a test drive and outside the editor, the meshes keep the visibility they have.
    if (m_track.isEditorGameState() && m_track.editorTestDriveState() != kTestDriveState)
        updateVisualization();
}

// For each zone that follows an object: a blue line from the zone to that object in the track
// renderer's guide-line batch; nothing without a renderer.
void AreaConditionManager::drawTargetLines() const
{
    constexpr int32_t kGuideBatch = 10;
    constexpr float kTargetColour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    constexpr float kTargetWidth = 0.09f;
    TrackRenderer* renderer = m_track.getRenderer();
    if (renderer == nullptr)
        return;
    for (const AreaConditionRecord* record : m_records) {
        if (record->getTargetType() != AREA_CONDITION_TARGET_OBJECT || record->getTarget() == nullptr)
            continue;
        renderer->addLine(kGuideBatch, getObjectWorldPosition(record->getObject(), false),
                          getObjectWorldPosition(record->getTarget(), false), kTargetColour, kTargetWidth);
    }
}

void AreaConditionManager::writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    // The reader has only the order to match records to zones, so list order and the choice of
    // saved objects must agree with what readChunk walks.
    for (const AreaConditionRecord* record : m_records)
        if (objects.isSaved(record->getObject()))
            record->write(out, objects);
}

void AreaConditionManager::readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    // A negative version reads nothing and leaves the stream where it is.
    if (version < 0)
        return;
    for (AreaConditionRecord* record : m_records) {
        // Once a record has run short, the following zones keep their present settings.
        if (!in.ok())
            return;
        // Zones whose object was not loaded consume no bytes, so they do not shift the records of
        // the others.
        if (objects.isLoaded(record->getObject()))
            record->read(in, objects, version);
    }
}
