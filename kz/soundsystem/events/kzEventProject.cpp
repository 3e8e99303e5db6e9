#include "kz/soundsystem/events/kzEventProject.h"

#include "kz/base/kzByteReader.h"

#include <cmath>

namespace kz::soundsystem {

namespace {

constexpr uint32_t kProjectVersion = 1;
// Smallest stored sizes, so that a count is refused before anything is made for it.
constexpr int kMinCategoryBytes = 2 + 2 + 4;
constexpr int kMinEventBytes = 2 + 4 + 2 + 2 + 4 + 4 + 2 + 1 + 4 + 4 + 1 + 1;
constexpr int kMinParameterBytes = 2 + 16;
constexpr int kMinLayerBytes = 2 + 2 + 1;
constexpr int kMinCurveBytes = 1 + 1 + 2 + 1 + 8;
constexpr int kMinMusicBytes = 2 + 4 + 4;
constexpr int kReverbBytes = 31 * 4;

bool readCount(ByteReader& in, int32_t& count, int minBytesEach, bool wide)
{
    count = wide ? in.u16() : in.u8();
    return in.need(static_cast<long long>(count) * minBytesEach);
}

bool finite(float value) { return std::isfinite(value); }

bool readCurve(ByteReader& in, EventCurve& curve, std::string& error)
{
    curve.m_target = in.u8();
    curve.m_input = in.u8();
    curve.m_index = in.u16();
    int32_t points = 0;
    if (!readCount(in, points, 8, false) || points == 0) {
        error = "curve points";
        return false;
    }
    if (curve.m_target > EventCurve::TargetPitch || curve.m_input > EventCurve::InputMusicParameter) {
        error = "curve kind";
        return false;
    }
    for (int32_t i = 0; i < points; ++i) {
        const float x = in.f32();
        const float y = in.f32();
        if (!finite(x) || !finite(y) || (i > 0 && x < curve.m_x.back())) {
            error = "curve point";
            return false;
        }
        curve.m_x.push_back(x);
        curve.m_y.push_back(y);
    }
    return in.ok();
}

bool readEvent(ByteReader& in, const EventProjectData& project, EventDef& event, std::string& error)
{
    if (!readSoundText(in, event.m_name))
        return false;
    event.m_systemId = in.u32();
    event.m_group = in.u16();
    event.m_category = in.u16();
    event.m_volume = in.f32();
    event.m_pitch = in.f32();
    event.m_maxPlaybacks = in.u16();
    event.m_flags = in.u8();
    event.m_minDistance = in.f32();
    event.m_maxDistance = in.f32();
    if (!in.ok())
        return false;
    if (event.m_systemId == 0 || event.m_maxPlaybacks == 0 || event.m_group >= project.m_groups.size()
        || event.m_category >= project.m_categories.size() || !finite(event.m_volume) || event.m_volume < 0.0f
        || !finite(event.m_pitch) || !finite(event.m_minDistance) || !finite(event.m_maxDistance)
        || event.m_minDistance <= 0.0f || event.m_maxDistance < event.m_minDistance) {
        error = "event fields of " + event.m_name;
        return false;
    }
    int32_t count = 0;
    if (!readCount(in, count, kMinParameterBytes, false))
        return false;
    event.m_parameters.resize(static_cast<size_t>(count));
    for (EventParameterDef& parameter : event.m_parameters) {
        readSoundText(in, parameter.m_name);
        parameter.m_minimum = in.f32();
        parameter.m_maximum = in.f32();
        parameter.m_default = in.f32();
        parameter.m_seekSpeed = in.f32();
        if (!finite(parameter.m_minimum) || !finite(parameter.m_maximum) || !finite(parameter.m_default)
            || !finite(parameter.m_seekSpeed) || parameter.m_maximum < parameter.m_minimum || parameter.m_seekSpeed < 0.0f) {
            error = "parameter of " + event.m_name;
            return false;
        }
    }
    if (!readCount(in, count, kMinLayerBytes, false))
        return false;
    event.m_layers.resize(static_cast<size_t>(count));
    for (EventLayerDef& layer : event.m_layers) {
        layer.m_bank = in.u16();
        readSoundText(in, layer.m_sample);
        int32_t curves = 0;
        if (!readCount(in, curves, kMinCurveBytes, false))
            return false;
        if (layer.m_bank >= project.m_banks.size()) {
            error = "layer bank of " + event.m_name;
            return false;
        }
        layer.m_curves.resize(static_cast<size_t>(curves));
        for (EventCurve& curve : layer.m_curves) {
            if (!readCurve(in, curve, error))
                return false;
            if (curve.m_input == EventCurve::InputEventParameter && curve.m_index >= event.m_parameters.size()) {
                error = "curve parameter of " + event.m_name;
                return false;
            }
        }
    }
    return in.ok();
}

bool readProjectBody(ByteReader& in, EventProjectData& project, std::string& error)
{
    static const char kMagic[4] = {'Z', 'V', 'E', 'P'};
    if (!in.match(kMagic, 4) || in.u32() != kProjectVersion) {
        error = "not an event project of this version";
        return false;
    }
    readSoundText(in, project.m_name);
    int32_t count = 0;
    if (!readCount(in, count, 2, true))
        return false;
    project.m_banks.resize(static_cast<size_t>(count));
    for (std::string& bank : project.m_banks)
        readSoundText(in, bank);

    if (!readCount(in, count, kMinCategoryBytes, true))
        return false;
    project.m_categories.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        EventCategoryDef& category = project.m_categories[static_cast<size_t>(i)];
        readSoundText(in, category.m_name);
        category.m_parent = in.i16();
        category.m_volume = in.f32();
        // Parents come first, so the tree has no cycle.
        if (category.m_parent < -1 || category.m_parent >= i || !finite(category.m_volume) || category.m_volume < 0.0f) {
            error = "category " + category.m_name;
            return false;
        }
    }
    if (!readCount(in, count, 2, true))
        return false;
    project.m_groups.resize(static_cast<size_t>(count));
    for (std::string& group : project.m_groups)
        readSoundText(in, group);

    if (!readCount(in, count, kMinEventBytes, true))
        return false;
    project.m_events.resize(static_cast<size_t>(count));
    for (EventDef& event : project.m_events)
        if (!readEvent(in, project, event, error))
            return false;

    if (!readCount(in, count, kMinMusicBytes, true))
        return false;
    project.m_musicParameters.resize(static_cast<size_t>(count));
    for (MusicParameterDef& parameter : project.m_musicParameters) {
        readSoundText(in, parameter.m_name);
        parameter.m_id = in.u32();
        parameter.m_value = in.f32();
    }
    if (!readCount(in, count, 2 + kReverbBytes, true))
        return false;
    project.m_reverbPresets.resize(static_cast<size_t>(count));
    for (ReverbPresetDef& preset : project.m_reverbPresets) {
        readSoundText(in, preset.m_name);
        readReverbProperties(in, preset.m_properties);
    }
    return in.ok();
}

} // namespace

float EventCurve::evaluate(float x) const
{
    if (m_x.empty())
        return 0.0f;
    if (x <= m_x.front())
        return m_y.front();
    for (size_t i = 1; i < m_x.size(); ++i) {
        if (x <= m_x[i]) {
            const float span = m_x[i] - m_x[i - 1];
            const float t = span > 0.0f ? (x - m_x[i - 1]) / span : 1.0f;
            return m_y[i - 1] + (m_y[i] - m_y[i - 1]) * t;
        }
    }
    return m_y.back();
}

bool readSoundText(ByteReader& in, std::string& text)
{
    const int length = in.length(2, kMaxSoundText);
    text.assign(static_cast<size_t>(length), '\0');
    if (length > 0)
        in.bytes(text.data(), length);
    if (!in.ok())
        text.clear();
    return in.ok();
}

void readReverbProperties(ByteReader& in, platform::sound::ReverbProperties& r)
{
    r.m_instance = in.i32();
    r.m_environment = in.i32();
    r.m_envSize = in.f32();
    r.m_envDiffusion = in.f32();
    r.m_room = in.i32();
    r.m_roomHF = in.i32();
    r.m_roomLF = in.i32();
    r.m_decayTime = in.f32();
    r.m_decayHFRatio = in.f32();
    r.m_decayLFRatio = in.f32();
    r.m_reflections = in.i32();
    r.m_reflectionsDelay = in.f32();
    in.readF32s(r.m_reflectionsPan, 3);
    r.m_reverb = in.i32();
    r.m_reverbDelay = in.f32();
    in.readF32s(r.m_reverbPan, 3);
    r.m_echoTime = in.f32();
    r.m_echoDepth = in.f32();
    r.m_modulationTime = in.f32();
    r.m_modulationDepth = in.f32();
    r.m_airAbsorptionHF = in.f32();
    r.m_hfReference = in.f32();
    r.m_lfReference = in.f32();
    r.m_roomRolloffFactor = in.f32();
    r.m_diffusion = in.f32();
    r.m_density = in.f32();
    r.m_flags = in.u32();
}

bool readEventProject(const void* data, int32_t size, EventProjectData& project, std::string& error)
{
    project = EventProjectData();
    ByteReader in(data, size);
    if (readProjectBody(in, project, error) && in.ok())
        return true;
    if (error.empty())
        error = "truncated at byte " + std::to_string(in.position());
    project = EventProjectData();
    return false;
}

} // namespace kz::soundsystem
