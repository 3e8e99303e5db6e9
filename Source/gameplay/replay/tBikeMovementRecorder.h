#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <memory>
#include <vector>

class Checkpoint;
class DrivingLine;
class Track;

// A recorded run in the compact form that travels as a ghost: per stretch between two checkpoints
// the bike passed, a few (distance along the driving line, height) points at equal time steps.
class BikeMovementRecord {
public:
    struct Point {
        float distance = 0.0f;
        float height = 0.0f;
    };
    struct Interval {
        int32_t m_startTime = 0;
        int32_t m_endTime = 0;
        float m_endHeight = 0.0f;
        std::vector<Point> m_points;
        float m_startDistance = 0.0f;
        float m_startLineHeight = 0.0f;
        float m_endDistance = 0.0f;
        float m_endLineHeight = 0.0f;
    };

    std::vector<Interval> m_intervals;
};

// Samples the local bikes once per race tick: per bike a channel of one-byte changes of distance
// and height, and the sample at which each checkpoint was first passed. The game object owns one.
class BikeMovementRecorder {
public:
    static constexpr int kChannels = 4;
    // 31 minutes at 60 ticks a second.
    static constexpr int32_t kMaxSamples = 111600;
    static constexpr int32_t kMaxCheckpoints = 32;

    class BikeRecordChannel {
    public:
        BikeRecordChannel();

        // Starts over at the start checkpoint's index and height.
        void begin(int32_t startIndex, float startHeight);
        // One sample towards the position; a full channel takes no more.
        void addSample(float distance, float height);
        void passedCheckpoint(int32_t checkpointIndex);
        // Back to the samples and position of the last checkpoint passed.
        void rewind();

        // Byte pairs: change of distance, change of height, each in 1/127.
        std::unique_ptr<int8_t[]> m_samples;
        float m_startDistance = 0.0f;
        float m_startHeight = 0.0f;
        float m_lastDistance = 0.0f;
        float m_lastHeight = 0.0f;
        // The sample count at the first pass of each checkpoint index, -1 when skipped; valid up
        // to m_lastCheckpoint.
        int32_t m_checkpointSample[kMaxCheckpoints];
        int32_t m_passedCount = 0;
        float m_checkpointDistance = 0.0f;
        float m_checkpointHeight = 0.0f;
        int32_t m_sampleCount = 0;
        int32_t m_lastCheckpoint = -1;

    private:
        bool m_fullLogged = false;
        bool m_indexLogged = false;
    };

    BikeMovementRecorder() = default;
    BikeMovementRecorder(const BikeMovementRecorder&) = delete;
    BikeMovementRecorder& operator=(const BikeMovementRecorder&) = delete;

    // A channel per local bike of the track, each starting at the track's first checkpoint.
    void start(const Track& track);
    void stop() { m_recording = false; }
    // One sample per channel in use: the bike's distance along its line and its body's height.
    void sample(const Track& track);
    // The first pass of a checkpoint by a bike; only line 0's passes reach channel 0.
    void passedCheckpoint(int32_t drivingLine, int32_t checkpointIndex);
    void rewindToCheckpoint(bool skip);

    bool isRecording() const { return m_recording; }
    uint32_t getChannelCount() const { return m_channelCount; }
    BikeRecordChannel& getChannel(int i) { return m_channels[i]; }
    const BikeRecordChannel& getChannel(int i) const { return m_channels[i]; }

private:
    BikeRecordChannel m_channels[kChannels];
    uint32_t m_channelCount = 0;
    bool m_recording = false;
};

// Turns a channel into a record, a record into the 240 bytes of a leaderboard ghost and back, and
// evaluates a record at a time. Times are milliseconds since the start of the run.
class BikeMovementDataPacker {
public:
    using CheckpointList = kz::List<Checkpoint*>;

    static constexpr int kBlobSize = 240;
    // The ghost starts this far into the leaderboard buffer, after the score block.
    static constexpr int kBlobOffset = 32;
    static constexpr int kBufferSize = kBlobOffset + kBlobSize;

    // Bytes of the blob's checkpoint-time words for a track of checkpointCount checkpoints: one
    // word per intermediate checkpoint, in whole 8-byte units.
    static int headerSize(int checkpointCount);
    // How many control points each interval gets, shared by both directions. lineIndices: the
    // driving-line point index of each passed checkpoint, start first (count of them: passed);
    // counts: passed - 1 entries.
    static void controlPointBudget(const int32_t* lineIndices, int passed, int freeBytes, uint8_t* counts);

    static void createRecord(BikeMovementRecord& out, const BikeMovementRecorder& recorder, int channel,
                             const CheckpointList& checkpoints);
    // Writes the interval data into buffer (kBufferSize bytes); the caller has zeroed it and
    // written the checkpoint-time words.
    static void packRecordToLB(uint8_t* buffer, int checkpointCount, const BikeMovementRecord& record);
    // False (and an empty record) for a blob that is not kBlobSize bytes or whose time words do
    // not fit it, or for a line index outside 0..3.
    static bool unpackRecordFromLB(BikeMovementRecord& out, int32_t finishTimeMs, const uint8_t* blob, int blobSize,
                                   const CheckpointList& checkpoints, const DrivingLine& line, int lineIndex);

    // (distance along the line, height) at the time.
    static kz::Vector2<float> getGhostLinePoint(const BikeMovementRecord& record, int32_t timeMs);
    // The world position at the time on the driving line (the lane lineIndex of the track); the
    // origin for an empty record or without a line or checkpoints.
    static kz::Vector3<float> getGhostPosition(const BikeMovementRecord& record, int32_t timeMs,
                                               const CheckpointList& checkpoints, const DrivingLine* line,
                                               int lineIndex);
    static kz::Vector3<float> getGhostPosition(const BikeMovementRecord& record, int32_t timeMs, const Track& track,
                                               int lineIndex);
};
