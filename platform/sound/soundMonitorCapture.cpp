/*
 * Implements the capture steps on OpenAL's device interface. findMonitor settles two device names,
 * activate opens the playback device so that its rate can be read, and initialise opens the
 * monitor for capture in the format it is given. Once started, a packet is whatever is waiting at
 * that moment, copied into m_packet. Each step relies on members set by earlier ones, so the order
 * matters; close undoes them together.
 */
#include "platform/sound/soundMonitorCapture.h"

#include "platform/sound/soundOutput.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>

namespace platform::sound {

namespace {

// The float formats of the float32 extension (not in every header).
constexpr ALenum kFormatMonoFloat32 = 0x10010;
constexpr ALenum kFormatStereoFloat32 = 0x10011;

// Prefers the default's name from the full device list, because findMonitor looks it up in that
// same list. Falls back to the basic default name, and to an empty string when there is none.
std::string defaultPlaybackName()
{
    const char* name = nullptr;
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE)
        name = alcGetString(nullptr, ALC_DEFAULT_ALL_DEVICES_SPECIFIER);
    if (name == nullptr || *name == '\0')
        name = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    return name != nullptr ? std::string(name) : std::string();
}

// Gives AL_NONE for more than two channels, or when sample width and kind do not pair up, such as
// 32-bit integers; initialise then fails.
ALenum captureFormatOf(const MixFormat& format)
{
    const bool isFloat = format.m_formatTag == MixFormat::kTagFloat ||
                         (format.m_formatTag == MixFormat::kTagExtensible && format.m_subFormat == MixFormat::SubFormat::Float);
    if (format.m_bitsPerSample == 32 && isFloat)
        return format.m_channels == 1 ? kFormatMonoFloat32 : format.m_channels == 2 ? kFormatStereoFloat32 : AL_NONE;
    if (format.m_bitsPerSample == 16 && !isFloat)
        return format.m_channels == 1 ? AL_FORMAT_MONO16 : format.m_channels == 2 ? AL_FORMAT_STEREO16 : AL_NONE;
    return AL_NONE;
}

} // namespace

MonitorCaptureSource::~MonitorCaptureSource() { close(); }

std::string MonitorCaptureSource::monitorNameOf(const std::string& playbackName) { return "Monitor of " + playbackName; }

bool MonitorCaptureSource::openSystem()
{
    return alcIsExtensionPresent(nullptr, "ALC_EXT_CAPTURE") == ALC_TRUE;
}

bool MonitorCaptureSource::findMonitor()
{
    const std::vector<std::string> outputs = getPlaybackDeviceNames();
    const std::string playback = defaultPlaybackName();
    // The playback list leaves out outputs nobody hears, so a default that is one of those is
    // refused here while real devices are selected.
    if (playback.empty() || std::find(outputs.begin(), outputs.end(), playback) == outputs.end())
        return false;
    const std::vector<std::string> captures = getCaptureDeviceNames();
    const std::string monitor = monitorNameOf(playback);
    // The capture list is empty unless real devices are selected, so this step fails for the other
    // output kinds.
    if (std::find(captures.begin(), captures.end(), monitor) == captures.end())
        return false;
    m_playbackName = playback;
    m_monitorName = monitor;
    return true;
}

bool MonitorCaptureSource::activate()
{
    m_playback = alcOpenDevice(m_playbackName.c_str());
    return m_playback != nullptr;
}

bool MonitorCaptureSource::getMixFormat(MixFormat& out)
{
    ALCint rate = 0;
    // rate keeps its 0 if the query writes nothing, which then counts as failure.
    alcGetIntegerv(m_playback, ALC_FREQUENCY, 1, &rate);
    if (rate <= 0)
        return false;
    // The monitor is captured as stereo whatever the speakers: the capture interface offers no
    // other float layout.
    out = MixFormat::floatFormat(2, static_cast<uint32_t>(rate), false);
    return true;
}

bool MonitorCaptureSource::initialise(const MixFormat& format, int64_t bufferDuration)
{
    const ALenum alFormat = captureFormatOf(format);
    if (alFormat == AL_NONE || bufferDuration <= 0)
        return false;
    // There are 10000000 units of 100 ns in a second: 5000000 units (half a second) at 48000 Hz
    // give 24000 frames. Multiplying first keeps durations under a second from truncating to 0.
    const int64_t frames = bufferDuration * format.m_samplesPerSecond / 10000000;
    if (frames <= 0 || frames > INT32_MAX)
        return false;
    m_capture = alcCaptureOpenDevice(m_monitorName.c_str(), format.m_samplesPerSecond, alFormat, static_cast<ALCsizei>(frames));
    if (m_capture == nullptr)
        return false;
    m_bufferFrames = static_cast<uint32_t>(frames);
    // Follows the format passed in: 8 bytes a frame for float stereo, 4 once converted to 16-bit.
    // getBuffer sizes its copy with it.
    m_frameBytes = format.m_blockAlign;
    return true;
}

bool MonitorCaptureSource::getBufferSize(uint32_t& frames)
{
    frames = m_bufferFrames;
    return frames > 0;
}

bool MonitorCaptureSource::getCaptureService() { return m_capture != nullptr && alcGetError(m_capture) == ALC_NO_ERROR; }

bool MonitorCaptureSource::start()
{
    alcCaptureStart(m_capture);
    // Remembered so that close stops only a capture that is running.
    m_started = alcGetError(m_capture) == ALC_NO_ERROR;
    return m_started;
}

bool MonitorCaptureSource::getNextPacketSize(uint32_t& frames)
{
    ALCint waiting = 0;
    // This query counts sample frames, not bytes or single-channel samples.
    alcGetIntegerv(m_capture, ALC_CAPTURE_SAMPLES, 1, &waiting);
    if (alcGetError(m_capture) != ALC_NO_ERROR || waiting < 0)
        return false;
    frames = static_cast<uint32_t>(waiting);
    return true;
}

bool MonitorCaptureSource::getBuffer(const uint8_t*& data, uint32_t& frames, bool& silent)
{
    uint32_t waiting = 0;
    // The count is asked for again, so the packet can be larger than an earlier getNextPacketSize
    // reported. An empty queue is a failure here, not an empty packet.
    if (!getNextPacketSize(waiting) || waiting == 0)
        return false;
    m_packet.resize(static_cast<size_t>(waiting) * m_frameBytes);
    // Copying also removes the samples from the device's queue, which is why releaseBuffer has
    // nothing to give back.
    alcCaptureSamples(m_capture, m_packet.data(), static_cast<ALCsizei>(waiting));
    if (alcGetError(m_capture) != ALC_NO_ERROR)
        return false;
    data = m_packet.data();
    frames = waiting;
    silent = false;
    return true;
}

bool MonitorCaptureSource::releaseBuffer(uint32_t frames)
{
    (void)frames;
    return true;
}

void MonitorCaptureSource::close()
{
    if (m_capture != nullptr) {
        if (m_started)
            alcCaptureStop(m_capture);
        alcCaptureCloseDevice(m_capture);
    }
    if (m_playback != nullptr)
        alcCloseDevice(m_playback);
    // Nulling the handles makes a second close harmless, such as the destructor's after an
    // explicit one.
    m_capture = nullptr;
    m_playback = nullptr;
    m_started = false;
    m_bufferFrames = 0;
    m_packet.clear();
}

} // namespace platform::sound
