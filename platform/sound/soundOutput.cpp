/*
 * Lists sound devices and opens the output: a device the library plays to, or a loopback device
 * whose mix the program pulls through render. selectOutput only stores the kind and settings,
 * which the listings and the next open read; it does not reopen an output. At most one Output is
 * open at a time, tracked in g_open. A successful open makes its context current, which is what
 * the listener calls act on.
 */
#include "platform/sound/soundOutput.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstring>

namespace platform::sound {

namespace {

OutputKind g_kind = OutputKind::Devices;
LoopbackSettings g_loopback;
// Not owned: set at the end of a successful open and cleared when that output closes.
Output* g_open = nullptr;

// The library lists its null output and its wave-file writer beside real devices; neither is a
// place anyone hears sound.
constexpr const char* kNullOutputName = "No Output";

bool isRealOutputName(const char* name)
{
    return std::strcmp(name, kNullOutputName) != 0 && std::strcmp(name, "Wave File Writer") != 0;
}

// The library returns names back to back, each ended by a zero byte, with an empty name closing
// the list. Each pass steps over one name and its terminator; a null list gives no names.
std::vector<std::string> splitList(const char* list)
{
    std::vector<std::string> names;
    while (list != nullptr && *list != '\0') {
        names.emplace_back(list);
        list += std::strlen(list) + 1;
    }
    return names;
}

ALCenum channelsOf(Layout layout)
{
    switch (layout) {
    case Layout::Mono: return ALC_MONO_SOFT;
    case Layout::Stereo: return ALC_STEREO_SOFT;
    case Layout::Quad: return ALC_QUAD_SOFT;
    case Layout::Surround51: return ALC_5POINT1_SOFT;
    case Layout::Surround71: return ALC_7POINT1_SOFT;
    }
    // Reached only by a value outside the enum; getLayoutChannels answers 2 for the same case, so
    // the two agree.
    return ALC_STEREO_SOFT;
}

} // namespace

void selectOutput(OutputKind kind, const LoopbackSettings& loopback)
{
    g_kind = kind;
    g_loopback = loopback;
}

OutputKind getSelectedOutput() { return g_kind; }

const LoopbackSettings& getLoopbackSettings() { return g_loopback; }

int32_t getLayoutChannels(Layout layout)
{
    switch (layout) {
    case Layout::Mono: return 1;
    case Layout::Stereo: return 2;
    case Layout::Quad: return 4;
    case Layout::Surround51: return 6;
    case Layout::Surround71: return 8;
    }
    return 2;
}

std::vector<std::string> getPlaybackDeviceNames()
{
    if (g_kind == OutputKind::None)
        return {};
    if (g_kind == OutputKind::Loopback)
        return {"Loopback"};
    std::vector<std::string> names;
    // The null output is kept only for the Silent kind; the wave-file writer is dropped in both
    // remaining kinds.
    for (std::string& name : splitList(alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER)))
        if (isRealOutputName(name.c_str()) || (g_kind == OutputKind::Silent && name == kNullOutputName))
            names.push_back(std::move(name));
    return names;
}

std::vector<std::string> getCaptureDeviceNames()
{
    if (g_kind != OutputKind::Devices)
        return {};
    return splitList(alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER));
}

Layout Output::getPreferredLayout()
{
    return g_kind == OutputKind::Loopback ? g_loopback.m_layout : Layout::Stereo;
}

Output::~Output() { close(); }

Output::OpenResult Output::open(Layout layout)
{
    // Closing this output first allows it to be reopened. If g_open is still set afterwards,
    // another Output holds the place and this call fails.
    close();
    if (g_kind == OutputKind::None || g_open != nullptr)
        return OpenResult::Failed;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    if (g_kind == OutputKind::Loopback) {
        // One bit per layout, at the position of its enum value: a layout with value 2 is refused
        // when mask bit 4 is set.
        if ((g_loopback.m_refusedLayouts & (1u << static_cast<int32_t>(layout))) != 0)
            return OpenResult::LayoutRefused;
        const ALCenum type = g_loopback.m_format == SampleFormat::Float32 ? ALC_FLOAT_SOFT : ALC_SHORT_SOFT;
        device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (device == nullptr)
            return OpenResult::Failed;
        if (!alcIsRenderFormatSupportedSOFT(device, g_loopback.m_rate, channelsOf(layout), type)) {
            // m_device is not set yet, so close would not find this handle; each failing path
            // after the device opens has to close it itself.
            alcCloseDevice(device);
            return OpenResult::LayoutRefused;
        }
        // No head-related filtering: renders must be the same on every machine.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, channelsOf(layout), ALC_FORMAT_TYPE_SOFT, type,
                                     ALC_FREQUENCY, g_loopback.m_rate, ALC_HRTF_SOFT, ALC_FALSE, 0};
        context = alcCreateContext(device, attributes);
        m_rate = g_loopback.m_rate;
        m_channels = getLayoutChannels(layout);
        m_loopback = true;
    } else {
        device = alcOpenDevice(nullptr);
        if (device == nullptr)
            return OpenResult::Failed;
        context = alcCreateContext(device, nullptr);
        ALCint rate = 0;
        // The device chooses its own rate here, so it is read back once the context exists.
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
        m_rate = rate;
        m_channels = getLayoutChannels(layout);
        m_loopback = false;
    }
    if (context == nullptr) {
        alcCloseDevice(device);
        // Reported in the same way as an unsupported render format, for both branches.
        return OpenResult::LayoutRefused;
    }
    alcMakeContextCurrent(context);
    // Distances are clamped between each source's reference and maximum distance.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // Stored only after success, so close does nothing after a failed open.
    m_device = device;
    m_context = context;
    m_renderedFrames = 0;
    g_open = this;
    return OpenResult::Ok;
}

void Output::close()
{
    if (m_device == nullptr)
        return;
    // The order matters: a context must not be current when destroyed, and it has to be gone
    // before its device closes.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(m_context));
    alcCloseDevice(static_cast<ALCdevice*>(m_device));
    m_device = nullptr;
    m_context = nullptr;
    if (g_open == this)
        g_open = nullptr;
}

Output* Output::getOpen() { return g_open; }

bool Output::render(void* buffer, int32_t frames)
{
    if (!m_loopback || m_device == nullptr || buffer == nullptr || frames <= 0)
        return false;
    // Runs before the mix, so changes the hook makes to sources are heard in this very block.
    if (m_renderHook)
        m_renderHook(frames);
    // The buffer must hold frames times channels times sample size in the format chosen at open:
    // 512 frames of float stereo need 4096 bytes.
    alcRenderSamplesSOFT(static_cast<ALCdevice*>(m_device), buffer, frames);
    m_renderedFrames += frames;
    return true;
}

void Output::setListener(const float position[3], const float velocity[3], const float forward[3], const float up[3])
{
    if (m_device == nullptr)
        return;
    // The library's space is right-handed: z is mirrored on the way in.
    alListener3f(AL_POSITION, position[0], position[1], -position[2]);
    alListener3f(AL_VELOCITY, velocity[0], velocity[1], -velocity[2]);
    // OpenAL takes forward and up as one array of six. With z mirrored, a forward of (0, 0, 1)
    // becomes (0, 0, -1), the library's default facing direction.
    const ALfloat orientation[6] = {forward[0], forward[1], -forward[2], up[0], up[1], -up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
}

} // namespace platform::sound
