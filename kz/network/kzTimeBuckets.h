#pragma once

#include <cstdint>

namespace kz::network {

// Counts kept per stretch of time: up to five buckets of a fixed length (µs of the engine
// clock), the oldest dropped when a sixth begins. Rates and ratios over the last few seconds are
// sums over the buckets.
template <typename Counts>
class TimeBuckets {
public:
    static constexpr int kBuckets = 5;

    struct Bucket {
        Counts m_counts{};
        uint32_t m_start = 0;
    };

    explicit TimeBuckets(uint32_t lengthUs) : m_length(lengthUs) {}

    // One empty bucket starting at t.
    void restart(uint32_t t)
    {
        m_head = 0;
        m_count = 1;
        m_buckets[0] = Bucket{Counts{}, t};
    }

    // Brings the newest bucket up to t: a gap of more than five lengths restarts the ring at t;
    // otherwise empty buckets follow the newest, one length apart, until t falls inside it. A
    // time before the newest bucket changes nothing.
    void advance(uint32_t t)
    {
        if (m_count == 0) {
            restart(t);
            return;
        }
        const int32_t ahead = static_cast<int32_t>(t - newestBucket().m_start);
        if (ahead < 0)
            return;
        if (static_cast<uint64_t>(ahead) > static_cast<uint64_t>(kBuckets) * m_length) {
            restart(t);
            return;
        }
        while (t - newestBucket().m_start >= m_length) {
            const uint32_t start = newestBucket().m_start + m_length;
            if (m_count == kBuckets)
                m_head = (m_head + 1) % kBuckets;
            else
                ++m_count;
            newestBucket() = Bucket{Counts{}, start};
        }
    }

    // The counts of the newest bucket (the ring must have been started).
    Counts& newest() { return newestBucket().m_counts; }
    // Bucket i counted from the oldest.
    const Bucket& at(int i) const { return m_buckets[(m_head + i) % kBuckets]; }
    int getCount() const { return m_count; }
    uint32_t getLength() const { return m_length; }

private:
    Bucket& newestBucket() { return m_buckets[(m_head + m_count - 1) % kBuckets]; }

    uint32_t m_length;
    int m_head = 0;
    int m_count = 0;
    Bucket m_buckets[kBuckets];
};

} // namespace kz::network
