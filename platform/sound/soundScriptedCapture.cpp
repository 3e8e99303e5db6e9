/*
 * Stands in for a capture device in tests, serving packets that were queued in memory. Each start
 * step succeeds unless its number is the one given to failStep. Reading then goes in rounds:
 * getNextPacketSize looks at the front packet, getBuffer moves it into m_held and releaseBuffer
 * drops it and counts its frames. The queue and the held packet are guarded by m_lock, so one
 * thread can queue while another reads.
 */
#include "platform/sound/soundScriptedCapture.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace platform::sound {

ScriptedCaptureSource::ScriptedCaptureSource(const MixFormat& format) : m_format(format) {}

void ScriptedCaptureSource::failStep(int32_t step)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_failStep = step;
}

void ScriptedCaptureSource::failPackets(bool take, bool release)
{
    // A failed take leaves the packet at the front of the queue; a failed release leaves it held
    // and uncounted.
    std::lock_guard<std::mutex> lock(m_lock);
    m_failTake = take;
    m_failRelease = release;
}

void ScriptedCaptureSource::queueTone(double frequency, uint32_t frames, float amplitude)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Samples in the format the capture was opened with (the device's until then).
    const MixFormat& format = m_open ? m_captureFormat : m_format;
    // Any width other than 32 bits is written as 16-bit integers.
    const bool asFloat = format.m_bitsPerSample == 32;
    Packet packet;
    packet.frames = frames;
    // The loop below writes 4 or 2 bytes per channel, so m_blockAlign must cover that: 480 stereo
    // float frames at 8 bytes take 3840.
    packet.bytes.resize(static_cast<size_t>(frames) * format.m_blockAlign);
    uint8_t* out = packet.bytes.data();
    const double step = 2.0 * std::numbers::pi * frequency / format.m_samplesPerSecond;
    for (uint32_t i = 0; i < frames; ++i) {
        const float value = static_cast<float>(amplitude * std::sin(m_phase));
        // Wrapping keeps the phase small over long runs, and the member carries it into the next
        // tone without a click.
        m_phase = std::fmod(m_phase + step, 2.0 * std::numbers::pi);
        for (uint16_t c = 0; c < format.m_channels; ++c) {
            if (asFloat) {
                std::memcpy(out, &value, 4);
                out += 4;
            } else {
                // Nothing clips here, so the amplitude must stay within 1 to fit 16 bits; 0.5
                // peaks near 16384.
                const int16_t sample = static_cast<int16_t>(std::lround(value * 32767.0f));
                std::memcpy(out, &sample, 2);
                out += 2;
            }
        }
    }
    m_queue.push_back(std::move(packet));
}

void ScriptedCaptureSource::queueSilence(uint32_t frames)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Packet packet;
    packet.frames = frames;
    packet.silent = true;
    m_queue.push_back(std::move(packet));
}

void ScriptedCaptureSource::queueGap()
{
    std::lock_guard<std::mutex> lock(m_lock);
    Packet packet;
    packet.gap = true;
    m_queue.push_back(std::move(packet));
}

size_t ScriptedCaptureSource::getQueuedPackets() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queue.size();
}

bool ScriptedCaptureSource::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open;
}

uint32_t ScriptedCaptureSource::getReleasedFrames() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_releasedFrames;
}

bool ScriptedCaptureSource::step(int32_t number)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_failStep != number;
}

bool ScriptedCaptureSource::openSystem() { return step(StepSystem); }
bool ScriptedCaptureSource::findMonitor() { return step(StepMonitor); }
bool ScriptedCaptureSource::activate() { return step(StepActivate); }

bool ScriptedCaptureSource::getMixFormat(MixFormat& out)
{
    if (!step(StepMixFormat))
        return false;
    out = m_format;
    return true;
}

bool ScriptedCaptureSource::initialise(const MixFormat& format, int64_t bufferDuration)
{
    if (!step(StepInitialise) || bufferDuration <= 0)
        return false;
    // Taken only after step has returned, because step locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_lock);
    m_captureFormat = format;
    m_open = true;
    return true;
}

bool ScriptedCaptureSource::getBufferSize(uint32_t& frames)
{
    // Reports one second of frames, 48000 at 48 kHz.
    frames = m_captureFormat.m_samplesPerSecond;
    return step(StepBufferSize);
}

bool ScriptedCaptureSource::getCaptureService() { return step(StepService); }
bool ScriptedCaptureSource::start() { return step(StepStart); }

bool ScriptedCaptureSource::getNextPacketSize(uint32_t& frames)
{
    std::lock_guard<std::mutex> lock(m_lock);
    frames = 0;
    if (m_queue.empty())
        return true;
    // The gap is used up by this query: with a gap and then 480 frames queued, the first call
    // gives 0 and the second 480. Asking here before getBuffer is therefore what keeps gaps from
    // being taken as packets.
    if (m_queue.front().gap) {
        m_queue.pop_front();
        return true;
    }
    frames = m_queue.front().frames;
    return true;
}

bool ScriptedCaptureSource::getBuffer(const uint8_t*& data, uint32_t& frames, bool& silent)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_failTake || m_queue.empty())
        return false;
    // Held in a member so that the pointer handed out outlives the queue entry; it is good until
    // the next getBuffer, releaseBuffer or close.
    m_held = std::move(m_queue.front());
    m_queue.pop_front();
    data = m_held.silent ? nullptr : m_held.bytes.data();
    frames = m_held.frames;
    silent = m_held.silent;
    return true;
}

bool ScriptedCaptureSource::releaseBuffer(uint32_t frames)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_failRelease)
        return false;
    m_releasedFrames += frames;
    m_held = Packet();
    return true;
}

void ScriptedCaptureSource::close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Queued packets, phase, released count and chosen failures stay for the next opening, while
    // new tones go back to the device's format.
    m_open = false;
    m_held = Packet();
}

} // namespace platform::sound
