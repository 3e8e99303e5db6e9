#pragma once

#include <cstdint>

class Track;

// The results of the running endurance event (a series of tracks, the legs, ridden one after the
// other and scored by their summed faults and times) and of one comparison run. An event is an
// endurance track: a track description whose track list names the legs in order. The game object
// holds one for the life of the process; the menus start and leave the event, the statistics
// handler records each finished leg and moves the results through the leaderboard buffer, and the
// bike's checkpoint pass asks for the running time.
//
// The leaderboard buffer (432 bytes, little-endian): a 16-bit word of the compressed size S
// (bits 0-9, 1..430) and the time shift s (bits 10-15, 0..24), the S bytes of LZMA data, zeros to
// the end. An all-zero buffer carries no results. The data, for L legs with C checkpoint times in
// all: the L checkpoint counts, the low 16 bits and then bits 16-23 of the times of legs 0..L-2,
// the low and then the high bytes of their faults, then three byte planes (bytes 0, 1 and 2) of
// the C checkpoint values. The last leg's time and faults travel in the score's totals. A value is
// the 24-bit step of the checkpoint's time shifted right by s from the leg's previous passed
// checkpoint (0: not passed).
class EnduranceState {
public:
    static constexpr int32_t kMaxLegs = 24;
    static constexpr int32_t kMaxCheckpoints = 20;
    static constexpr int32_t kBufferSize = 432;
    // The compressed data's room behind the buffer's size word.
    static constexpr int32_t kMaxCompressedSize = kBufferSize - 2;
    // Room for the uncompressed data of the largest event.
    static constexpr int32_t kScratchSize = 2088;
    static constexpr int32_t kMaxShift = 24;

    // The results of one run, leg by leg; times are milliseconds.
    struct ResultSet {
        // Per leg, the time since the leg's start at which the bike on driving line 0 passed
        // intermediate checkpoint j + 1 (0: not passed).
        int32_t m_checkpointTimes[kMaxLegs][kMaxCheckpoints] = {};
        // Per leg, its number of intermediate checkpoints (the track's checkpoints less 2).
        uint8_t m_checkpointCounts[kMaxLegs] = {};
        uint32_t m_legTimes[kMaxLegs] = {};
        uint16_t m_legFaults[kMaxLegs] = {};
    };

    // What the run keeps of the endurance track's description: its track id and its number of legs.
    struct EventRecord {
        bool m_present = false;
        uint16_t m_id = 0;
        int32_t m_legCount = 0;
    };

    // Inactive, no leg completed, no comparison.
    void clear();
    // A new run of the endurance track: no leg completed, both result sets zeroed, no comparison, the
    // track's record (none for an id without a description), active. An event of more legs than the
    // storage holds is refused (logged): the state stays inactive.
    void start(uint16_t enduranceTrackId);

    bool isActive() const { return m_active; }
    // An accepted invitation leaves the run.
    void deactivate() { m_active = false; }
    // The completed legs are the event's legs (not without an event record).
    bool isFinished() const;
    const EventRecord& getEvent() const { return m_event; }
    // Legs of the current run completed so far.
    int32_t getCompletedLegCount() const { return completedLegs(); }

    // The finished leg's results from the running track's first local bike and checkpoints, into
    // the next leg of the current run. Past the storage nothing is recorded (logged); a track of
    // more intermediate checkpoints than a leg holds keeps the first ones (logged).
    void recordLegResult();

    // Sums of the current run's leg times and fault counts over the completed legs. The time sum
    // stops at the largest int instead of wrapping.
    int32_t getTotalTime() const;
    int32_t getTotalFaults() const;
    // The last completed leg's time and faults; 0 before the first.
    int32_t getLastLegTime() const;
    int32_t getLastLegFaults() const;

    // The completed legs' time plus, unless the checkpoint is the running track's last, the first
    // local bike's split at its current checkpoint.
    int32_t getCurrentTime(int32_t checkpointIndex) const;
    // The comparison run's time at the checkpoint of the running leg: its completed legs' time,
    // plus its split there for an intermediate checkpoint. 0 without a comparison, and at an
    // intermediate checkpoint the comparison did not pass.
    int32_t getComparisonTime(int32_t checkpointIndex) const;

    // Packs the current run's first legCount legs into the buffer with the smallest time shift
    // whose data fits. A leg count of 0 or above 24, or data that fits at no shift, leaves the
    // buffer all zero.
    void compressToCPResultBuffer(uint8_t (&buffer)[kBufferSize], int32_t legCount) const;
    // Reads the buffer of a run of legCount legs with the run's totals as the comparison. Any
    // buffer the packer cannot have written (a size, shift or leg count out of range, data that
    // does not decompress, counts above 20 or running past the data) leaves no comparison.
    void uncompressFromLBBuffer(int32_t totalTime, int32_t totalFaults, const uint8_t (&buffer)[kBufferSize],
                                int32_t legCount);
    bool hasComparison() const { return m_comparisonValid; }

private:
    friend struct EnduranceStateTestAccess;

    // The run of the event with this record (none when absent).
    void begin(const EventRecord& event);
    void recordLegResult(const Track* track);
    int32_t getCurrentTime(const Track* track, int32_t checkpointIndex) const;
    int32_t getComparisonTime(const Track* track, int32_t checkpointIndex) const;
    // Legs completed, within the storage.
    int32_t completedLegs() const;
    // The uncompressed data of the first legCount legs with the shift's checkpoint values, into
    // scratch; its length.
    int32_t writeRecord(uint8_t (&scratch)[kScratchSize], int32_t legCount, int32_t shift) const;
    // The uncompressed data back into m_comparison; false when its counts are refused.
    bool readRecord(const uint8_t* data, int32_t length, int32_t legCount, int32_t shift, int32_t totalTime,
                    int32_t totalFaults);

    // The running track (the game's), or none.
    static const Track* runningTrack();
    // The endurance track's description by id: the length of its track list is the leg count.
    static bool findEvent(uint16_t enduranceTrackId, EventRecord& event);

    bool m_active = false;
    EventRecord m_event;
    int32_t m_legIndex = 0;
    ResultSet m_current;
    bool m_comparisonValid = false;
    ResultSet m_comparison;
};
