#pragma once

#include <cstdint>

namespace kz::soundsystem {

// Results of the event system's calls. 0 is success; the others callers test are end of file
// (22), file not found (23), invalid parameter (37) and an output the layout cannot be made for
// (58).
enum EventResult : int32_t {
    EventOk = 0,
    EventErrChannelAlloc = 10,
    EventErrFormat = 19,
    EventErrFileEof = 22,
    EventErrFileNotFound = 23,
    EventErrInvalidHandle = 36,
    EventErrInvalidParam = 37,
    EventErrMemory = 43,
    EventErrNotReady = 46,
    EventErrUninitialized = 48,
    EventErrOutputCreateBuffer = 58,
    EventErrEventNotFound = 65,
};

// How getEvent loads an event's data.
enum EventMode : int32_t {
    EventModeBlocking = 0,
    EventModeNonBlocking = 1,
    EventModeInfoOnly = 4,
};

// Bits of an event's state.
constexpr uint32_t kEventStateReady = 0x1;
constexpr uint32_t kEventStateLoading = 0x2;
constexpr uint32_t kEventStatePlaying = 0x8;
constexpr uint32_t kEventStateChannelsActive = 0x10;

// The event property read by index: the event's maximum playbacks.
constexpr int32_t kEventPropertyMaxPlaybacks = 12;

// An event instance (or an event's information-only handle): a slot and its generation, so that
// a handle taken back fails every later call. 0 is no event.
using EventHandle = uint32_t;
// One parameter of an instance: the instance handle and the parameter's index.
struct EventParameterHandle {
    EventHandle m_event = 0;
    int32_t m_index = -1;
};

// The file access the event system reads every project, bank and sample through. Handles and
// user data are the callbacks' own.
struct EventFileCallbacks {
    int32_t (*m_open)(const char* name, uint32_t* size, void** handle, void** userData) = nullptr;
    int32_t (*m_close)(void* handle, void* userData) = nullptr;
    int32_t (*m_read)(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void* userData) = nullptr;
    int32_t (*m_seek)(void* handle, uint32_t position, void* userData) = nullptr;
};

// A sound the program fills itself (createSound) and the channel that plays it; 0 is none.
using UserSoundHandle = uint32_t;
using ChannelHandle = uint32_t;

// Mode bits createSound takes: a user-created stream is the only kind it makes.
constexpr uint32_t kSoundModeLoopNormal = 0x2;
constexpr uint32_t kSoundMode2D = 0x8;
constexpr uint32_t kSoundModeHardware = 0x20;
constexpr uint32_t kSoundModeCreateStream = 0x80;
constexpr uint32_t kSoundModeOpenUser = 0x400;
// Sample formats of a user-created sound: signed 8-bit or signed 16-bit little-endian PCM.
enum SoundFormat : int32_t {
    SoundFormatPcm8 = 1,
    SoundFormatPcm16 = 2,
};

// The extended creation record of a user-created stream: frames of `m_channels` interleaved samples
// in `m_format`, pulled `m_decodeBufferSize` frames at a time through `m_pcmRead` (which fills
// exactly `bytes` bytes) and played at `m_defaultFrequency`. The stream loops over `m_length`
// frames, telling `m_pcmSetPosition` each time it wraps. Both callbacks get `m_userData`.
struct UserSoundInfo {
    uint32_t m_length = 0;
    int32_t m_channels = 0;
    int32_t m_defaultFrequency = 0;
    int32_t m_format = 0;
    uint32_t m_decodeBufferSize = 0;
    int32_t (*m_pcmRead)(void* userData, void* data, uint32_t bytes) = nullptr;
    int32_t (*m_pcmSetPosition)(void* userData, uint32_t position) = nullptr;
    void* m_userData = nullptr;
};

} // namespace kz::soundsystem
