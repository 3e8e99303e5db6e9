#pragma once

#include "platform/sound/soundReverb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kz {
class ByteReader;
}

namespace kz::soundsystem {

// The event project file (".fev"), little-endian, every text a u16 length and its bytes:
//
//   "ZVEP"  u32 version (1)  text project name
//   u16 banks        { text bank file name }
//   u16 categories   { text name, i16 parent (-1: root, else an earlier index), f32 volume }
//   u16 groups       { text path inside the project ("Music", "Bike/Engine") }
//   u16 events       { text name, u32 system id (>= 1), u16 group, u16 category, f32 volume,
//                      f32 pitch (raw units), u16 maximum playbacks (>= 1), u8 flags (1 3D, 2 loop),
//                      f32 minimum distance, f32 maximum distance,
//                      u8 parameters { text name, f32 minimum, f32 maximum, f32 default,
//                                      f32 seek speed (units a second, 0 jumps) },
//                      u8 layers { u16 bank, text sample,
//                                  u8 curves { u8 target (0 volume, 1 pitch), u8 input (0 event
//                                              parameter, 1 music parameter), u16 input index,
//                                              u8 points (>= 1) { f32 x, f32 y } } } }
//   u16 music parameters { text name, u32 id, f32 value }
//   u16 reverb presets   { text name, the 31 reverb fields in stored order }
//
// An event's path is "<project>/<group>/<name>". A volume curve gives a gain factor, a pitch
// curve raw pitch units added to the event's; both are piecewise linear and flat beyond their
// ends, and curve points rise in x. Every count, length and index is checked before use.
struct EventCurve {
    enum Target : uint8_t { TargetVolume = 0, TargetPitch = 1 };
    enum Input : uint8_t { InputEventParameter = 0, InputMusicParameter = 1 };
    uint8_t m_target = TargetVolume;
    uint8_t m_input = InputEventParameter;
    uint16_t m_index = 0;
    std::vector<float> m_x;
    std::vector<float> m_y;

    float evaluate(float x) const;
};

struct EventLayerDef {
    uint16_t m_bank = 0;
    std::string m_sample;
    std::vector<EventCurve> m_curves;
};

struct EventParameterDef {
    std::string m_name;
    float m_minimum = 0.0f;
    float m_maximum = 1.0f;
    float m_default = 0.0f;
    float m_seekSpeed = 0.0f;
};

struct EventDef {
    static constexpr uint8_t kFlag3D = 1;
    static constexpr uint8_t kFlagLoop = 2;

    std::string m_name;
    uint32_t m_systemId = 0;
    uint16_t m_group = 0;
    uint16_t m_category = 0;
    float m_volume = 1.0f;
    float m_pitch = 0.0f;
    uint16_t m_maxPlaybacks = 1;
    uint8_t m_flags = 0;
    float m_minDistance = 1.0f;
    float m_maxDistance = 10000.0f;
    std::vector<EventParameterDef> m_parameters;
    std::vector<EventLayerDef> m_layers;
};

struct EventCategoryDef {
    std::string m_name;
    int16_t m_parent = -1;
    float m_volume = 1.0f;
};

struct MusicParameterDef {
    std::string m_name;
    uint32_t m_id = 0;
    float m_value = 0.0f;
};

struct ReverbPresetDef {
    std::string m_name;
    platform::sound::ReverbProperties m_properties;
};

struct EventProjectData {
    std::string m_name;
    std::vector<std::string> m_banks;
    std::vector<EventCategoryDef> m_categories;
    std::vector<std::string> m_groups;
    std::vector<EventDef> m_events;
    std::vector<MusicParameterDef> m_musicParameters;
    std::vector<ReverbPresetDef> m_reverbPresets;
};

// Reads a whole project; false with a reason in `error` when the data is malformed (the project
// is then left empty).
bool readEventProject(const void* data, int32_t size, EventProjectData& project, std::string& error);

// The 31 reverb fields in stored order.
void readReverbProperties(ByteReader& in, platform::sound::ReverbProperties& properties);
// A text of the sound formats: u16 length (at most kMaxSoundText) and its bytes.
constexpr int kMaxSoundText = 1024;
bool readSoundText(ByteReader& in, std::string& text);

} // namespace kz::soundsystem
