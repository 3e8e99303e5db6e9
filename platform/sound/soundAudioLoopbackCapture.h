#pragma once

#include "platform/sound/soundMixFormat.h"

#include <cstdint>
#include <memory>

namespace platform::sound {

class CaptureSource;

// Records what the computer plays: packets of interleaved samples in the mix format, taken from
// the monitor of the default playback device (or the installed capture source). One packet is
// held at a time; reading the next one releases it. Used by one thread at a time.
class AudioLoopbackCapture {
public:
    // Codes of start.
    enum StartResult : int32_t {
        StartOk = 0,
        NoCaptureSystem = -1,
        NoPlaybackDevice = -2, // no playback device, or no monitor of it
        ActivateFailed = -3,
        NoMixFormat = -4,
        UnknownSubFormat = -5,
        UnknownFormatTag = -6,
        InitialiseFailed = -7,
        NoBufferSize = -8,
        NoCaptureService = -9,
        StartFailed = -10,
    };

    AudioLoopbackCapture();
    ~AudioLoopbackCapture();
    AudioLoopbackCapture(const AudioLoopbackCapture&) = delete;
    AudioLoopbackCapture& operator=(const AudioLoopbackCapture&) = delete;

    // Starts capturing with a buffer of `bufferDuration` (100 ns units), in the device's format or
    // converted to 16-bit integers. On failure everything obtained is let go and a code returned.
    int32_t start(int64_t bufferDuration, bool convertTo16Bit);
    // 0 with the next packet (data null when it is flagged silent), 1 when nothing waits (the
    // outputs untouched); -1 not started, -2 the held packet could not be released, -3 the
    // waiting size could not be had, -4 the packet could not be taken (frames 0).
    int32_t readPacket(const uint8_t*& data, uint32_t& frames);
    // Releases the held packet, if any: 0, -1 not started, -2 on failure.
    int32_t releasePacket();
    // Stops and lets go of everything.
    void release();

    // The mix format after a successful start; null otherwise.
    const MixFormat* getMixFormat() const { return m_hasFormat ? &m_format : nullptr; }
    bool isStarted() const { return m_started; }
    // Frames of the packet held (0 when none).
    uint32_t getHeldFrames() const { return m_heldFrames; }

    // Turns a float mix format into 16-bit integers: 0, -5 for an extensible format of another
    // sub-format, -6 for another tag (each with its message on standard output).
    static int32_t convertTo16Bit(MixFormat& format);

private:
    int32_t fail(int32_t code);

    std::unique_ptr<CaptureSource> m_ownSource;
    CaptureSource* m_source = nullptr;
    MixFormat m_format;
    bool m_hasFormat = false;
    bool m_opened = false;
    bool m_started = false;
    uint32_t m_heldFrames = 0;
};

} // namespace platform::sound
