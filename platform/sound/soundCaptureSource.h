#pragma once

#include "platform/sound/soundMixFormat.h"

#include <cstdint>

namespace platform::sound {

// Where a loopback capture takes its packets from: the monitor of the default playback device
// by default, a scripted source in tests. Each step answers false when it fails; the capture
// turns the failing step into its result code.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    // The system's capture facility.
    virtual bool openSystem() = 0;
    // The default playback device and the capture device that carries its output.
    virtual bool findMonitor() = 0;
    // Opens the playback device to learn its mixing format.
    virtual bool activate() = 0;
    virtual bool getMixFormat(MixFormat& out) = 0;
    // Opens the monitor for capture in `format`, buffering `bufferDuration` (100 ns units).
    virtual bool initialise(const MixFormat& format, int64_t bufferDuration) = 0;
    virtual bool getBufferSize(uint32_t& frames) = 0;
    virtual bool getCaptureService() = 0;
    virtual bool start() = 0;

    // Frames of the packet waiting (0: none).
    virtual bool getNextPacketSize(uint32_t& frames) = 0;
    // Takes the waiting packet; its bytes stay valid until releaseBuffer.
    virtual bool getBuffer(const uint8_t*& data, uint32_t& frames, bool& silent) = 0;
    virtual bool releaseBuffer(uint32_t frames) = 0;
    // Stops and lets go of everything opened; the source can be opened again afterwards.
    virtual void close() = 0;
};

// The source that captures made from now on use: one set with setCaptureSource (kept by the
// caller), else a new monitor source for each capture. Returns the previous one set, or null.
CaptureSource* setCaptureSource(CaptureSource* source);
CaptureSource* getInstalledCaptureSource();

} // namespace platform::sound
