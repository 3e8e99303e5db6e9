/*
 * Drives a capture source through a fixed sequence of opening steps, then hands out its packets
 * one at a time. start stops at the first step that fails, closes the source and returns that
 * step's code. After success, readPacket and releasePacket manage a single held packet, tracked by
 * its frame count. release puts the object back into its unstarted state; start, fail and the
 * destructor all go through it.
 */
#include "platform/sound/soundAudioLoopbackCapture.h"

#include "platform/sound/soundCaptureSource.h"
#include "platform/sound/soundMonitorCapture.h"

#include <cstdio>

namespace platform::sound {

namespace {

// Not owned. A capture reads it only in its constructor, so a later change leaves existing
// captures on the source they have.
CaptureSource* g_installed = nullptr;

} // namespace

CaptureSource* setCaptureSource(CaptureSource* source)
{
    CaptureSource* previous = g_installed;
    g_installed = source;
    return previous;
}

CaptureSource* getInstalledCaptureSource() { return g_installed; }

AudioLoopbackCapture::AudioLoopbackCapture()
{
    m_source = g_installed;
    if (m_source == nullptr) {
        m_ownSource = std::make_unique<MonitorCaptureSource>();
        m_source = m_ownSource.get();
    }
}

AudioLoopbackCapture::~AudioLoopbackCapture() { release(); }

int32_t AudioLoopbackCapture::convertTo16Bit(MixFormat& format)
{
    // The plain tag has no sub-format to adjust, while an extensible format keeps its tag and
    // changes its sub-format and valid bits instead.
    if (format.m_formatTag == MixFormat::kTagFloat) {
        format.m_formatTag = MixFormat::kTagPcm;
    } else if (format.m_formatTag == MixFormat::kTagExtensible) {
        if (format.m_subFormat != MixFormat::SubFormat::Float) {
            std::printf("Don't know how to coerce mix format to int-16\n");
            return UnknownSubFormat;
        }
        format.m_subFormat = MixFormat::SubFormat::Pcm;
        format.m_validBitsPerSample = 16;
    } else {
        std::printf("Don't know how to coerce WAVEFORMATEX with wFormatTag = 0x%08x to int-16\n",
                    static_cast<unsigned>(format.m_formatTag));
        return UnknownFormatTag;
    }
    format.m_bitsPerSample = 16;
    // These fields must follow the new sample width: 2 channels at 48000 Hz give 4 bytes a frame
    // and 192000 bytes a second.
    format.m_blockAlign = static_cast<uint16_t>(format.m_channels * 16 / 8);
    format.m_averageBytesPerSecond = format.m_blockAlign * format.m_samplesPerSecond;
    return StartOk;
}

int32_t AudioLoopbackCapture::fail(int32_t code)
{
    release();
    return code;
}

int32_t AudioLoopbackCapture::start(int64_t bufferDuration, bool convert)
{
    release();
    // Set before the first step, so that a failure in any step, openSystem included, makes release
    // close the source.
    m_opened = true;
    if (!m_source->openSystem())
        return fail(NoCaptureSystem);
    if (!m_source->findMonitor())
        return fail(NoPlaybackDevice);
    if (!m_source->activate())
        return fail(ActivateFailed);
    MixFormat format;
    if (!m_source->getMixFormat(format))
        return fail(NoMixFormat);
    if (convert) {
        const int32_t converted = convertTo16Bit(format);
        if (converted != StartOk)
            return fail(converted);
    }
    if (!m_source->initialise(format, bufferDuration))
        return fail(InitialiseFailed);
    uint32_t bufferFrames = 0;
    if (!m_source->getBufferSize(bufferFrames))
        return fail(NoBufferSize);
    if (!m_source->getCaptureService())
        return fail(NoCaptureService);
    if (!m_source->start())
        return fail(StartFailed);
    // Stored only once every step has succeeded, so getMixFormat stays null after a failed start.
    m_format = format;
    m_hasFormat = true;
    m_started = true;
    return StartOk;
}

int32_t AudioLoopbackCapture::readPacket(const uint8_t*& data, uint32_t& frames)
{
    if (!m_started)
        return -1;
    // The previous packet goes back first, so its data pointer is dead after this call even when
    // nothing new is waiting.
    if (releasePacket() != 0)
        return -2;
    uint32_t waiting = 0;
    if (!m_source->getNextPacketSize(waiting))
        return -3;
    if (waiting == 0)
        return 1;
    const uint8_t* packet = nullptr;
    uint32_t taken = 0;
    bool silent = false;
    if (!m_source->getBuffer(packet, taken, silent)) {
        frames = 0;
        return -4;
    }
    m_heldFrames = taken;
    frames = taken;
    // frames is still set for a silent packet, which tells the caller how much silence to insert.
    data = silent ? nullptr : packet;
    return 0;
}

int32_t AudioLoopbackCapture::releasePacket()
{
    if (!m_started)
        return -1;
    if (m_heldFrames != 0) {
        // On failure the held count is kept, so the next call tries the release again.
        if (!m_source->releaseBuffer(m_heldFrames))
            return -2;
        m_heldFrames = 0;
    }
    return 0;
}

void AudioLoopbackCapture::release()
{
    if (m_opened)
        m_source->close();
    m_opened = false;
    m_started = false;
    m_hasFormat = false;
    m_format = MixFormat();
    m_heldFrames = 0;
}

} // namespace platform::sound
