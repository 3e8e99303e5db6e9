#pragma once

#include "platform/sound/soundCaptureSource.h"

#include <deque>
#include <mutex>
#include <vector>

namespace platform::sound {

// A capture source whose packets the test queues: tones, silent packets and gaps (a read that
// finds nothing waiting). Safe from any thread; reusable after close.
class ScriptedCaptureSource : public CaptureSource {
public:
    // Step numbers of start, for failStep.
    enum Step : int32_t {
        StepNone = 0,
        StepSystem = 1,
        StepMonitor = 2,
        StepActivate = 3,
        StepMixFormat = 4,
        StepInitialise = 6,
        StepBufferSize = 7,
        StepService = 8,
        StepStart = 9,
    };

    explicit ScriptedCaptureSource(const MixFormat& format = MixFormat::floatFormat(2, 48000, false));

    // The step of start that fails from now on (StepNone: none).
    void failStep(int32_t step);
    // Makes taking or releasing packets fail.
    void failPackets(bool take, bool release);

    // A sine of `frequency` Hz at `amplitude` (full scale 1) on every channel, continuing the
    // phase of the tone queued before it.
    void queueTone(double frequency, uint32_t frames, float amplitude = 0.5f);
    // A packet flagged silent.
    void queueSilence(uint32_t frames);
    // One read that finds nothing waiting.
    void queueGap();
    size_t getQueuedPackets() const;

    bool isOpen() const;
    uint32_t getReleasedFrames() const;
    const MixFormat& getFormatSet() const { return m_format; }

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
    struct Packet {
        std::vector<uint8_t> bytes;
        uint32_t frames = 0;
        bool silent = false;
        bool gap = false;
    };

    bool step(int32_t number);

    mutable std::mutex m_lock;
    MixFormat m_format;
    MixFormat m_captureFormat;
    int32_t m_failStep = StepNone;
    bool m_failTake = false;
    bool m_failRelease = false;
    bool m_open = false;
    double m_phase = 0.0;
    std::deque<Packet> m_queue;
    Packet m_held;
    uint32_t m_releasedFrames = 0;
};

} // namespace platform::sound
