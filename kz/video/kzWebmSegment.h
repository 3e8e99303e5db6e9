#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kz::webm {

class Writer;

// The WebM segment a capture writes: one VP8 video track and an optional Vorbis audio track,
// clusters of simple blocks, a timecode scale of 1 ms, no cue index. The output must be seekable:
// sizes and the duration are patched in by finalize.
class Segment {
public:
    Segment() = default;
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    // False for a null or unseekable writer.
    bool init(Writer* writer);
    // Also the muxing application.
    void setWritingApp(const char* name);
    // The track's number, or 0 when it cannot be added (number 0 or taken, after the first frame).
    uint64_t addVideoTrack(int32_t width, int32_t height, uint64_t number, uint64_t uidSeed);
    uint64_t addAudioTrack(int32_t sampleRate, int32_t channels, uint64_t number, uint64_t uidSeed);
    // Frames per second of a video track (its default frame duration).
    bool setFrameRate(uint64_t number, double frameRate);
    bool setCodecPrivate(uint64_t number, const uint8_t* data, uint64_t length);

    // Adds a frame of the track at `timestamp` (ns) as a simple block; `duration` (ns, 0 when not
    // known) only lengthens the segment's duration. False when the frame cannot be written.
    bool addFrame(const uint8_t* data, uint64_t length, uint64_t number, uint64_t timestamp, bool key, uint64_t duration = 0);
    // Writes what is still missing and patches the sizes and the duration.
    bool finalize();

    // A track's unique id made from its seed (never 0).
    static uint64_t makeUid(uint64_t seed);

private:
    struct Track {
        uint64_t number = 0;
        uint64_t uid = 0;
        bool video = false;
        int32_t width = 0;
        int32_t height = 0;
        double frameRate = 0.0;
        int32_t sampleRate = 0;
        int32_t channels = 0;
        std::vector<uint8_t> codecPrivate;
    };

    Track* findTrack(uint64_t number);
    uint64_t addTrack(const Track& track);
    bool writeHeaders();
    bool startCluster(int64_t timecode);
    bool closeCluster();
    bool patchSize(int64_t sizePosition, uint64_t size);

    Writer* m_writer = nullptr;
    std::string m_writingApp;
    std::vector<Track> m_tracks;
    bool m_headersWritten = false;
    bool m_finalized = false;
    int64_t m_segmentSizePosition = 0;
    int64_t m_durationPosition = 0;
    bool m_clusterOpen = false;
    int64_t m_clusterSizePosition = 0;
    int64_t m_clusterTimecode = 0;
    uint64_t m_endTime = 0;
};

} // namespace kz::webm
