#pragma once

#include "platform/sound/soundCaptureSource.h"

#include <string>
#include <vector>

struct ALCdevice_struct;

namespace platform::sound {

// Captures what the default playback device plays through the capture device the sound server
// offers for it ("Monitor of <playback device>"), as 32-bit float (or, converted, 16-bit)
// interleaved stereo at the playback device's rate.
class MonitorCaptureSource : public CaptureSource {
public:
    MonitorCaptureSource() = default;
    ~MonitorCaptureSource() override;
    MonitorCaptureSource(const MonitorCaptureSource&) = delete;
    MonitorCaptureSource& operator=(const MonitorCaptureSource&) = delete;

    // The monitor's name for a playback device's name.
    static std::string monitorNameOf(const std::string& playbackName);

    bool openSystem() override;
    bool findMonitor() override;
    bool activate() override;
    bool getMixFormat(MixFormat& out) override;
    bool initialise(const MixFormat& format, int64_t bufferDuration) override;
    bool getBufferSize(uint32_t& frames) override;
    bool getCaptureService() override;
    bool start() override;
    bool getNextPacketSize(uint32_t& frames) override;
    bool getBuffer(const uint8_t*& data, uint32_t& frames, bool& silent) override;
    bool releaseBuffer(uint32_t frames) override;
    void close() override;

private:
    std::string m_playbackName;
    std::string m_monitorName;
    ALCdevice_struct* m_playback = nullptr;
    ALCdevice_struct* m_capture = nullptr;
    bool m_started = false;
    uint32_t m_bufferFrames = 0;
    uint32_t m_frameBytes = 0;
    std::vector<uint8_t> m_packet;
};

} // namespace platform::sound
