/*
 * Writes a WebM file front to back through a Writer, then goes back to fill in sizes and the
 * duration once they are known. Calls go init, tracks and their settings, addFrame for the frames,
 * finalize. addFrame and finalize write the headers if that has not happened yet, and from then on
 * the tracks are fixed. Frames go into clusters, of which at most one is open. Patch positions are
 * kept in members, and after patching the writer is moved back to the end so that appending can go
 * on.
 */
#include "kz/video/kzWebmSegment.h"

#include "kz/video/kzWebmElementBuffer.h"
#include "kz/video/kzWebmIds.h"
#include "kz/video/kzWebmWriter.h"

#include <cmath>

namespace kz::webm {

namespace {

constexpr uint64_t kTimecodeScale = 1000000; // ns per timecode unit: 1 ms
constexpr int kBlockHeaderBytes = 32;
// A cluster holds at most this much time, so that relative block times fit 16 bits.
constexpr int64_t kMaxClusterSpan = 32767;

bool writeAll(Writer& writer, const ElementBuffer& buffer)
{
    // A buffer that overflowed is refused before any of it reaches the writer.
    return buffer.ok() && writer.write(buffer.data(), static_cast<uint32_t>(buffer.length())) == 0;
}

} // namespace

uint64_t Segment::makeUid(uint64_t seed)
{
    // One round of a 64-bit mix: distinct seeds give distinct ids.
    uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Zero is not a valid track UID in Matroska, so it becomes 1.
    return z != 0 ? z : 1;
}

bool Segment::init(Writer* writer)
{
    // Seeking is required because closeCluster and finalize overwrite fields that are already
    // written.
    if (writer == nullptr || !writer->seekable())
        return false;
    m_writer = writer;
    return true;
}

void Segment::setWritingApp(const char* name) { m_writingApp = name != nullptr ? name : ""; }

Segment::Track* Segment::findTrack(uint64_t number)
{
    for (Track& track : m_tracks)
        if (track.number == number)
            return &track;
    return nullptr;
}

uint64_t Segment::addTrack(const Track& track)
{
    // 0 is the answer for failure, so it cannot also be a track number.
    if (track.number == 0 || m_headersWritten || findTrack(track.number) != nullptr)
        return 0;
    m_tracks.push_back(track);
    return track.number;
}

uint64_t Segment::addVideoTrack(int32_t width, int32_t height, uint64_t number, uint64_t uidSeed)
{
    Track track;
    track.number = number;
    track.uid = makeUid(uidSeed);
    track.video = true;
    track.width = width;
    track.height = height;
    return addTrack(track);
}

uint64_t Segment::addAudioTrack(int32_t sampleRate, int32_t channels, uint64_t number, uint64_t uidSeed)
{
    Track track;
    track.number = number;
    track.uid = makeUid(uidSeed);
    track.sampleRate = sampleRate;
    track.channels = channels;
    return addTrack(track);
}

bool Segment::setFrameRate(uint64_t number, double frameRate)
{
    Track* track = findTrack(number);
    // The negated comparison refuses NaN as well as zero and negative rates.
    if (track == nullptr || !track->video || m_headersWritten || !(frameRate > 0.0))
        return false;
    track->frameRate = frameRate;
    return true;
}

bool Segment::setCodecPrivate(uint64_t number, const uint8_t* data, uint64_t length)
{
    Track* track = findTrack(number);
    // The limit of 16 MiB keeps the length well inside the int that writeHeaders casts it to. Null
    // data with length 0 is accepted and leaves the track without private data.
    if (track == nullptr || m_headersWritten || (data == nullptr && length != 0) || length > (1u << 24))
        return false;
    track->codecPrivate.assign(data, data + length);
    return true;
}

bool Segment::writeHeaders()
{
    if (m_headersWritten)
        return true;
    m_headersWritten = true;
    const char* app = m_writingApp.c_str();

    ElementBuffer ebmlBody(128);
    ebmlBody.uintElement(id::EbmlVersion, 1)
        .uintElement(id::EbmlReadVersion, 1)
        .uintElement(id::EbmlMaxIdLength, 4)
        .uintElement(id::EbmlMaxSizeLength, 8)
        .stringElement(id::DocType, "webm")
        .uintElement(id::DocTypeVersion, 2)
        .uintElement(id::DocTypeReadVersion, 2);
    ElementBuffer head(160);
    head.master(id::Ebml, ebmlBody).id(id::Segment);
    if (!writeAll(*m_writer, head))
        return false;
    // Taken between the id and the size field, so that finalize can overwrite exactly those 8
    // bytes.
    m_segmentSizePosition = m_writer->position();
    ElementBuffer sizeField(8);
    sizeField.unknownSize();
    if (!writeAll(*m_writer, sizeField))
        return false;

    // The application name is stored twice, as MuxingApp and as WritingApp.
    ElementBuffer infoBody(128 + 2 * static_cast<int>(m_writingApp.size()));
    infoBody.uintElement(id::TimecodeScale, kTimecodeScale);
    const int durationOffset = infoBody.length() + 3; // after the id (2 bytes) and the size (1)
    infoBody.floatElement(id::Duration, 0.0).stringElement(id::MuxingApp, app).stringElement(id::WritingApp, app);
    ElementBuffer info(infoBody.length() + 16);
    info.id(id::Info).size(static_cast<uint64_t>(infoBody.length()));
    // Must come before the body is appended, while info.length() still counts only the id and
    // size. The duration's value starts 10 bytes into the body (7 of TimecodeScale, 3 of its own
    // id and size), so after a 5-byte Info header it lies 15 bytes past the current position.
    m_durationPosition = m_writer->position() + info.length() + durationOffset;
    info.raw(infoBody.data(), infoBody.length());
    m_writer->elementStartNotify(id::Info, m_writer->position());
    if (!writeAll(*m_writer, info))
        return false;

    int capacity = 64;
    for (const Track& track : m_tracks)
        capacity += 128 + static_cast<int>(track.codecPrivate.size());
    ElementBuffer tracksBody(capacity);
    for (const Track& track : m_tracks) {
        ElementBuffer entry(128 + static_cast<int>(track.codecPrivate.size()));
        entry.uintElement(id::TrackNumber, track.number)
            .uintElement(id::TrackUid, track.uid)
            .uintElement(id::TrackType, track.video ? 1 : 2)
            .stringElement(id::CodecId, track.video ? "V_VP8" : "A_VORBIS");
        if (!track.codecPrivate.empty())
            entry.bytesElement(id::CodecPrivate, track.codecPrivate.data(), static_cast<int>(track.codecPrivate.size()));
        if (track.video) {
            // Nanoseconds per frame: a rate of 25 gives 40000000.
            if (track.frameRate > 0.0)
                entry.uintElement(id::DefaultDuration, static_cast<uint64_t>(std::llround(1e9 / track.frameRate)));
            ElementBuffer video(32);
            video.uintElement(id::PixelWidth, static_cast<uint64_t>(track.width)).uintElement(id::PixelHeight, static_cast<uint64_t>(track.height));
            entry.master(id::Video, video);
        } else {
            ElementBuffer audio(32);
            audio.floatElement(id::SamplingFrequency, track.sampleRate).uintElement(id::Channels, static_cast<uint64_t>(track.channels));
            entry.master(id::Audio, audio);
        }
        // master() copies an entry's bytes but not its failed state, so an overflowed entry has to
        // be caught here.
        if (!entry.ok())
            return false;
        tracksBody.master(id::TrackEntry, entry);
    }
    ElementBuffer tracks(tracksBody.length() + 16);
    tracks.master(id::Tracks, tracksBody);
    m_writer->elementStartNotify(id::Tracks, m_writer->position());
    return writeAll(*m_writer, tracks);
}

bool Segment::patchSize(int64_t sizePosition, uint64_t size)
{
    ElementBuffer field(ElementBuffer::kPatchedSizeBytes);
    field.size(size, ElementBuffer::kPatchedSizeBytes);
    // Leaves the writer just behind the patched field; the caller must seek back to the end before
    // appending.
    return m_writer->seek(sizePosition) == 0 && writeAll(*m_writer, field);
}

bool Segment::startCluster(int64_t timecode)
{
    if (!closeCluster())
        return false;
    m_writer->elementStartNotify(id::Cluster, m_writer->position());
    ElementBuffer cluster(32);
    cluster.id(id::Cluster);
    // The buffer holds only the 4-byte id at this point, so this is where the size field will
    // start in the output.
    m_clusterSizePosition = m_writer->position() + cluster.length();
    cluster.unknownSize().uintElement(id::Timecode, static_cast<uint64_t>(timecode));
    if (!writeAll(*m_writer, cluster))
        return false;
    m_clusterOpen = true;
    m_clusterTimecode = timecode;
    return true;
}

bool Segment::closeCluster()
{
    if (!m_clusterOpen)
        return true;
    m_clusterOpen = false;
    const int64_t end = m_writer->position();
    // The size counts what follows the 8-byte size field: a field at 100 and an end at 1108 give
    // 1000.
    const uint64_t size = static_cast<uint64_t>(end - m_clusterSizePosition - ElementBuffer::kPatchedSizeBytes);
    return patchSize(m_clusterSizePosition, size) && m_writer->seek(end) == 0;
}

bool Segment::addFrame(const uint8_t* data, uint64_t length, uint64_t number, uint64_t timestamp, bool key, uint64_t duration)
{
    const Track* track = findTrack(number);
    // The upper bound on the length lets it be cast to the writer's 32-bit count without loss.
    if (m_writer == nullptr || m_finalized || track == nullptr || data == nullptr || length == 0 || length > UINT32_MAX - kBlockHeaderBytes)
        return false;
    if (!writeHeaders())
        return false;
    const int64_t timecode = static_cast<int64_t>(timestamp / kTimecodeScale);
    const int64_t relative = timecode - m_clusterTimecode;
    // With a cluster at 0 ms, a frame at 32767 ms still fits and one at 32768 ms opens the next. A
    // frame earlier than the cluster also opens one, and so does a video key frame, which
    // therefore comes first in its cluster.
    const bool newCluster = !m_clusterOpen || relative < 0 || relative > kMaxClusterSpan || (track->video && key);
    if (newCluster && !startCluster(timecode))
        return false;
    // The block's time is worked out again from m_clusterTimecode because startCluster may just
    // have changed it; a frame that opens a cluster gets 0. The frame data is written straight
    // from the caller's memory, so this buffer needs room for the header only.
    ElementBuffer block(kBlockHeaderBytes);
    block.id(id::SimpleBlock)
        .size(length + 4)
        .size(number)
        .i16(static_cast<int16_t>(timecode - m_clusterTimecode))
        .u8(key ? 0x80 : 0x00);
    if (!writeAll(*m_writer, block) || m_writer->write(data, static_cast<uint32_t>(length)) != 0)
        return false;
    // Keeps the furthest end seen, since a frame can end before one added earlier, for instance on
    // another track.
    if (timestamp + duration > m_endTime)
        m_endTime = timestamp + duration;
    return true;
}

bool Segment::finalize()
{
    if (m_writer == nullptr || m_finalized)
        return false;
    m_finalized = true;
    if (!writeHeaders() || !closeCluster())
        return false;
    // Read after closeCluster, which has put the writer back at the end, and before the patches
    // below move it.
    const int64_t end = m_writer->position();
    ElementBuffer duration(8);
    // The duration is in timecode units: an end at 2500000000 ns is written as 2500.0. Only the 8
    // bytes of the value are replaced, as its id and size are already in place.
    duration.f64(static_cast<double>(m_endTime) / static_cast<double>(kTimecodeScale));
    const bool patched = m_writer->seek(m_durationPosition) == 0 && writeAll(*m_writer, duration) &&
                         patchSize(m_segmentSizePosition, static_cast<uint64_t>(end - m_segmentSizePosition - ElementBuffer::kPatchedSizeBytes));
    // The return to the end is attempted even when a patch failed.
    return m_writer->seek(end) == 0 && patched;
}

} // namespace kz::webm
