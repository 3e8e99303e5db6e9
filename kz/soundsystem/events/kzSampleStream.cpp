/*
 * Turns one sound bank entry into a running queue of decoded 16-bit buffers on a voice. open must
 * succeed first: it checks the entry against the file, sets up the decoder where one is needed,
 * makes the buffers and seeks to the starting frame. After that, repeated refill calls drive
 * everything: played buffers come back, decode fills them through readFrames, wrapping with
 * seekFrame, and they are queued again. m_frame is the next frame to decode, so it runs ahead of
 * what is heard; m_queued remembers where each waiting buffer began, which lets getPlayedFrame
 * work back to the audible position.
 */
#include "kz/soundsystem/events/kzSampleStream.h"

#include "kz/base/kzByteReader.h"
#include "platform/sound/soundBuffer.h"
#include "platform/sound/soundVoice.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace kz::soundsystem {

// The Vorbis decoder reading the entry's bytes through the stream's file.
struct SampleStream::Decoder {
    OggVorbis_File m_vorbis;
    bool m_open = false;
    // Bytes into the entry's data.
    uint32_t m_position = 0;

    ~Decoder()
    {
        // ov_clear is only valid on a file vorbisfile has opened, so a failed open must leave
        // m_open false.
        if (m_open)
            ov_clear(&m_vorbis);
    }
};

// Callbacks through which vorbisfile reads the entry as if it were a whole file: positions count
// from the entry's start, and reads stop at its end even though the bank continues.
struct SampleStreamAccess {
    static size_t read(void* target, size_t size, size_t count, void* source)
    {
        auto* stream = static_cast<SampleStream*>(source);
        SampleStream::Decoder& decoder = *stream->m_decoder;
        if (size == 0)
            return 0;
        const uint32_t left = stream->m_entry.m_size - decoder.m_position;
        const auto want = static_cast<uint32_t>(std::min<size_t>(size * count, left));
        uint32_t got = 0;
        stream->m_files.read(stream->m_file, target, want, got);
        decoder.m_position += got;
        return got / size;
    }

    static int seek(void* source, ogg_int64_t offset, int whence)
    {
        auto* stream = static_cast<SampleStream*>(source);
        SampleStream::Decoder& decoder = *stream->m_decoder;
        ogg_int64_t base = 0;
        if (whence == SEEK_CUR)
            base = decoder.m_position;
        else if (whence == SEEK_END)
            base = stream->m_entry.m_size;
        const ogg_int64_t position = base + offset;
        // The end itself is a valid position, since vorbisfile seeks there to learn the length.
        if (position < 0 || position > static_cast<ogg_int64_t>(stream->m_entry.m_size))
            return -1;
        if (stream->m_files.seek(stream->m_file, stream->m_entry.m_offset + static_cast<uint32_t>(position)) != EventOk)
            return -1;
        decoder.m_position = static_cast<uint32_t>(position);
        return 0;
    }

    static long tell(void* source) { return static_cast<long>(static_cast<SampleStream*>(source)->m_decoder->m_position); }
};

SampleStream::SampleStream(const EventFileReader& files, std::string file, const SoundBankEntry& entry)
    : m_files(files), m_fileName(std::move(file)), m_entry(entry)
{
}

SampleStream::~SampleStream()
{
    m_decoder.reset();
    m_files.close(m_file);
}

bool SampleStream::open(int64_t frame)
{
    if (m_files.open(m_fileName, m_file) != EventOk)
        return false;
    // Added in 64 bits, so that a large offset and size cannot wrap round and pass the check.
    if (static_cast<uint64_t>(m_entry.m_offset) + m_entry.m_size > m_file.m_size)
        return false;
    if (m_entry.m_encoding == SoundBankEntry::kEncodingPcm16) {
        m_frames = m_entry.m_size / (2 * m_entry.m_channels);
    } else {
        // Made before ov_open_callbacks, which already calls read and seek, and both use
        // m_decoder.
        m_decoder = std::make_unique<Decoder>();
        if (m_files.seek(m_file, m_entry.m_offset) != EventOk)
            return false;
        // No close callback: the stream owns m_file and closes it in its destructor.
        const ov_callbacks callbacks{SampleStreamAccess::read, SampleStreamAccess::seek, nullptr, SampleStreamAccess::tell};
        if (ov_open_callbacks(this, &m_decoder->m_vorbis, nullptr, 0, callbacks) != 0)
            return false;
        m_decoder->m_open = true;
        const vorbis_info* info = ov_info(&m_decoder->m_vorbis, -1);
        if (info == nullptr || info->channels != m_entry.m_channels || info->rate != m_entry.m_rate)
            return false;
        m_frames = ov_pcm_total(&m_decoder->m_vorbis, -1);
    }
    // Also catches the negative error code of ov_pcm_total, and keeps the modulo below from
    // dividing by zero.
    if (m_frames <= 0)
        return false;
    for (int32_t i = 0; i < kBuffers; ++i) {
        m_buffers.push_back(std::make_unique<platform::sound::Buffer>());
        m_free.push_back(m_buffers.back().get());
    }
    m_scratch.resize(static_cast<size_t>(kBufferFrames) * m_entry.m_channels);
    // A start past the end wraps: frame 25000 of a 10000-frame sample starts at 5000.
    return seekFrame(frame % m_frames);
}

bool SampleStream::seekFrame(int64_t frame)
{
    m_frame = frame;
    if (m_entry.m_encoding == SoundBankEntry::kEncodingPcm16)
        return m_files.seek(m_file, m_entry.m_offset + static_cast<uint32_t>(frame * 2 * m_entry.m_channels)) == EventOk;
    return ov_pcm_seek(&m_decoder->m_vorbis, frame) == 0;
}

int32_t SampleStream::readFrames(int16_t* out, int32_t frames)
{
    if (m_entry.m_encoding == SoundBankEntry::kEncodingPcm16) {
        const uint32_t frameBytes = 2u * m_entry.m_channels;
        std::vector<uint8_t> bytes(static_cast<size_t>(frames) * frameBytes);
        uint32_t got = 0;
        m_files.read(m_file, bytes.data(), static_cast<uint32_t>(bytes.size()), got);
        // Only whole frames count: 10 bytes of stereo, at 4 bytes a frame, give 2 frames.
        const int32_t whole = static_cast<int32_t>(got / frameBytes);
        ByteReader in(bytes.data(), static_cast<int>(whole * frameBytes));
        for (int32_t i = 0; i < whole * m_entry.m_channels; ++i)
            out[i] = in.i16();
        return whole;
    }
    int section = 0;
    // Little-endian, 16-bit, signed. ov_read may return far less than asked, so decode keeps
    // calling until its buffer is full.
    const long got = ov_read(&m_decoder->m_vorbis, reinterpret_cast<char*>(out), frames * 2 * m_entry.m_channels, 0, 2, 1, &section);
    return got > 0 ? static_cast<int32_t>(got / (2 * m_entry.m_channels)) : 0;
}

// Fills up to `frames` frames, crossing the loop point within one buffer if need be. With a loop
// from 2000 to 8000 and m_frame at 7000, a request for 4096 reads 1000 frames, wraps to 2000,
// reads 3096 more and leaves m_frame at 5096. Returns less only when the data ends or a wrap
// fails.
int32_t SampleStream::decode(int16_t* out, int32_t frames)
{
    int32_t done = 0;
    bool wrapped = false;
    while (done < frames) {
        const bool loop = m_loop.load();
        const int64_t loopEnd = m_entry.m_loopEnd != 0 ? std::min<int64_t>(m_entry.m_loopEnd, m_frames) : m_frames;
        const int64_t end = loop ? loopEnd : m_frames;
        if (m_frame >= end) {
            // A loop that gave nothing since its last wrap would spin for ever.
            if (!loop || wrapped || !seekFrame(m_entry.m_loopEnd != 0 ? m_entry.m_loopStart : 0))
                break;
            wrapped = true;
            continue;
        }
        const auto want = static_cast<int32_t>(std::min<int64_t>(frames - done, end - m_frame));
        const int32_t got = readFrames(out + static_cast<size_t>(done) * m_entry.m_channels, want);
        if (got <= 0) {
            // The data ended before its recorded length: that is its end.
            m_frames = m_frame;
            continue;
        }
        wrapped = false;
        done += got;
        m_frame += got;
    }
    return done;
}

void SampleStream::refill(platform::sound::Voice& voice, bool paused)
{
    if (m_buffers.empty())
        return;
    uint32_t ids[kBuffers];
    const int32_t processed = voice.unqueueProcessed(ids, kBuffers);
    for (int32_t i = 0; i < processed && !m_queued.empty(); ++i) {
        // Voices hand buffers back in the order they were queued, so the front entry belongs to
        // this one.
        m_queued.pop_front();
        for (const auto& buffer : m_buffers)
            if (buffer->getId() == ids[i])
                m_free.push_back(buffer.get());
    }
    while (!m_free.empty() && !m_exhausted.load()) {
        const int64_t start = m_frame;
        const int32_t frames = decode(m_scratch.data(), kBufferFrames);
        if (frames <= 0) {
            // Final: later calls decode nothing more, even if looping is switched on afterwards.
            m_exhausted.store(true);
            break;
        }
        platform::sound::Buffer* buffer = m_free.back();
        m_free.pop_back();
        buffer->upload(m_entry.m_channels, m_entry.m_rate, m_scratch.data(), frames);
        voice.queue(*buffer);
        m_queued.emplace_back(start, frames);
    }
    // Running out of data is not yet the end, as queued buffers are still to be heard.
    if (m_exhausted.load() && m_queued.empty()) {
        m_ended.store(true);
        return;
    }
    const platform::sound::Voice::State state = voice.getState();
    if (!paused && state != platform::sound::Voice::State::Playing && !m_queued.empty())
        voice.play();
}

int64_t SampleStream::getPlayedFrame(const platform::sound::Voice& voice) const
{
    if (m_queued.empty())
        return m_frame;
    // Front buffer at 8192 and offset 2000 in a 10000-frame sample give 10192, which wraps to 192.
    // The lower bound of 1 guards against a length that decode has cut to 0.
    return (m_queued.front().first + voice.getSampleOffset()) % std::max<int64_t>(m_frames, 1);
}

} // namespace kz::soundsystem
