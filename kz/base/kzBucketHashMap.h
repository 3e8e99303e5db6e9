#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "kz/base/kzArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzLogSink.h"

namespace kz {

// Map of buckets of three entries. A key's home bucket is (key AND mask); when a bucket fills,
// an overflow bucket from a preallocated pool continues its chain, so a look-up usually reads
// one bucket and inserting never calls the allocator. Keys are not mixed: they are expected to
// be hashes already. Insert does not look for the key first; callers insert each key once.
//
// Home and overflow buckets sit in one 32-byte aligned block and link by index rather than by
// pointer: with 32-bit keys and values a bucket is then exactly 32 bytes on 64-bit builds as
// well, and a copy of the block keeps every link valid.
//
// Overflow buckets leave the free list in address order and never return to it (the map has no
// erase), so the free list is always the untouched tail of the pool: it is kept as the index of
// its first bucket, and a bucket is constructed only when it is taken. The pool is sized far
// above what chains use, and touching all of it up front would cost more than the insertions.
template <typename K, typename V>
class BucketHashMap {
public:
    struct Entry {
        K m_key{};
        V m_value{};
    };

    static constexpr uint32_t EntryBits = 7;  // bits 0-2: entry 0, 1, 2 in use
    static constexpr uint32_t HomeBit = 8;    // a home bucket, the end marker of its chain
    static constexpr uint32_t NoBucket = 0xffffffffu;

    struct alignas(32) Bucket {
        uint32_t m_flags = 0;
        Entry m_entries[3];
        // For a home bucket: the bucket that takes the next insertion of its chain. For an
        // overflow bucket: the one added before it, or the home bucket.
        uint32_t m_next = NoBucket;
    };

    static constexpr int MaxBuckets = 1 << 28;

    explicit BucketHashMap(int expectedEntries = 4) { allocate(expectedEntries); }
    BucketHashMap(const BucketHashMap& other) { copyFrom(other); }
    BucketHashMap(BucketHashMap&& other) noexcept { takeFrom(other); }
    ~BucketHashMap() { release(m_buckets, usedEnd()); }

    BucketHashMap& operator=(const BucketHashMap& other) {
        if (this != &other) {
            release(m_buckets, usedEnd());
            copyFrom(other);
        }
        return *this;
    }
    BucketHashMap& operator=(BucketHashMap&& other) noexcept {
        if (this != &other) {
            release(m_buckets, usedEnd());
            takeFrom(other);
        }
        return *this;
    }

    int getCount() const { return m_entries; }
    int getBucketCount() const { return m_bucketCount; }
    int getOverflowCount() const { return m_overflowCount; }
    int getFreeOverflowCount() const { return totalBuckets() - usedEnd(); }
    bool getGrows() const { return m_grows != 0; }
    // Without growth, an insertion that needs an overflow bucket when none is free fails.
    void setGrows(bool grows) { m_grows = grows; }

    // False only when growth is off and the key's chain needs an overflow bucket while none is
    // left.
    bool insert(K key, V value) {
        if (m_grows && (m_freeList == NoBucket || m_entries >= 2 * m_bucketCount) && m_bucketCount < MaxBuckets)
            rehash(2 * m_bucketCount);
        if (m_freeList == NoBucket) {
            uint32_t openFlags = m_buckets[m_buckets[homeOf(key)].m_next].m_flags & EntryBits;
            bool fillsBucket = openFlags == 3 || openFlags == 5 || openFlags == 6;
            if (fillsBucket) {
                KZ_LOG_ERROR("No free overflow bucket for %d entries\n", m_entries);
                return false;
            }
        }
        store(std::move(key), std::move(value));
        return true;
    }

    // The bucket holding the key with the entry index (0..2) in it, or null.
    Bucket* find(const K& key, int& entryIndex) {
        uint32_t index = homeOf(key);
        Bucket* bucket;
        do {
            bucket = &m_buckets[index];
            for (int e = 0; e < 3; ++e) {
                if ((bucket->m_flags & (1u << e)) && bucket->m_entries[e].m_key == key) {
                    entryIndex = e;
                    return bucket;
                }
            }
            index = bucket->m_next;
        } while (!(m_buckets[index].m_flags & HomeBit));
        return nullptr;
    }

    V* findValue(const K& key) {
        int entryIndex = 0;
        Bucket* bucket = find(key, entryIndex);
        return bucket ? &bucket->m_entries[entryIndex].m_value : nullptr;
    }
    const V* findValue(const K& key) const { return const_cast<BucketHashMap*>(this)->findValue(key); }

    // Rebuilds for n buckets. The count never drops below what keeps the overflow pool large
    // enough for the entries already held.
    void rehash(int n) {
        int needed = (m_entries + 1) / 2;
        if (n < needed)
            n = needed;
        Bucket* old = m_buckets;
        int oldCount = m_bucketCount;
        int oldUsedEnd = usedEnd();
        allocate(n);
        for (int i = 0; i < oldCount; ++i) {
            walkChain(old, static_cast<uint32_t>(i),
                      [this](Entry& entry) { store(std::move(entry.m_key), std::move(entry.m_value)); });
        }
        release(old, oldUsedEnd);
    }

    // Calls fn(key, value) for every entry: buckets 0 to count - 1, each chain from its home
    // bucket through the overflow buckets, most recently added first.
    template <typename Fn>
    void forEach(Fn&& fn) {
        for (int i = 0; i < m_bucketCount; ++i)
            walkChain(m_buckets, static_cast<uint32_t>(i), [&fn](Entry& entry) {
                fn(static_cast<const K&>(entry.m_key), entry.m_value);
            });
    }
    template <typename Fn>
    void forEach(Fn&& fn) const {
        const Bucket* buckets = m_buckets;
        for (int i = 0; i < m_bucketCount; ++i)
            walkChain(buckets, static_cast<uint32_t>(i), [&fn](const Entry& entry) { fn(entry.m_key, entry.m_value); });
    }

    void getValues(Array<V>& values) const {
        values.setSize(m_entries);
        int i = 0;
        forEach([&values, &i](const K&, const V& value) { values[i++] = value; });
    }

private:
    uint32_t homeOf(const K& key) const { return HashMapKey<K>::bits(key) & m_mask; }
    int totalBuckets() const { return m_bucketCount + m_overflowCount; }
    // Buckets below this index are constructed: the homes and the overflow buckets taken so far.
    int usedEnd() const { return m_freeList == NoBucket ? totalBuckets() : static_cast<int>(m_freeList); }

    template <typename BucketT, typename Fn>
    static void walkChain(BucketT* buckets, uint32_t home, Fn&& fn) {
        uint32_t index = home;
        do {
            BucketT& bucket = buckets[index];
            for (int e = 0; e < 3; ++e)
                if (bucket.m_flags & (1u << e))
                    fn(bucket.m_entries[e]);
            index = bucket.m_next;
        } while (!(buckets[index].m_flags & HomeBit));
    }

    static Bucket* allocateBlock(int total) {
        return static_cast<Bucket*>(
            ::operator new(sizeof(Bucket) * static_cast<size_t>(total), std::align_val_t{alignof(Bucket)}));
    }

    static void release(Bucket* buckets, int constructed) {
        if (!buckets)
            return;
        for (int i = 0; i < constructed; ++i)
            buckets[i].~Bucket();
        ::operator delete(buckets, std::align_val_t{alignof(Bucket)});
    }

    // Sizes for n entries: home buckets, then the overflow pool, in one block.
    void allocate(int n) {
        if (n < 0)
            n = 0;
        if (n > MaxBuckets)
            n = MaxBuckets;
        int count = 4;
        while (count < n)
            count <<= 1;
        m_bucketCount = count;
        m_mask = static_cast<uint32_t>(count - 1);
        m_overflowCount = (n / 2) * 3 + 1;
        m_buckets = allocateBlock(count + m_overflowCount);
        for (int i = 0; i < count; ++i) {
            Bucket* home = new (&m_buckets[i]) Bucket();
            home->m_flags = HomeBit;
            home->m_next = static_cast<uint32_t>(i);
        }
        m_freeList = static_cast<uint32_t>(count);
        m_entries = 0;
    }

    uint32_t takeOverflowBucket() {
        uint32_t index = m_freeList;
        new (&m_buckets[index]) Bucket();
        m_freeList = static_cast<int>(index) + 1 < totalBuckets() ? index + 1 : NoBucket;
        return index;
    }

    // Needs a free overflow bucket when the chain's open bucket fills.
    void store(K&& key, V&& value) {
        Bucket& home = m_buckets[homeOf(key)];
        uint32_t targetIndex = home.m_next;
        Bucket& target = m_buckets[targetIndex];
        int e = 0;
        while (target.m_flags & (1u << e))
            ++e;
        target.m_entries[e].m_key = std::move(key);
        target.m_entries[e].m_value = std::move(value);
        target.m_flags |= 1u << e;
        if ((target.m_flags & EntryBits) == EntryBits) {
            uint32_t overflowIndex = takeOverflowBucket();
            m_buckets[overflowIndex].m_next = targetIndex;
            home.m_next = overflowIndex;
        }
        ++m_entries;
    }

    void copyFrom(const BucketHashMap& other) {
        m_bucketCount = other.m_bucketCount;
        m_freeList = other.m_freeList;
        m_overflowCount = other.m_overflowCount;
        m_mask = other.m_mask;
        m_entries = other.m_entries;
        m_grows = other.m_grows;
        m_buckets = allocateBlock(totalBuckets());
        int constructed = usedEnd();
        for (int i = 0; i < constructed; ++i)
            new (&m_buckets[i]) Bucket(other.m_buckets[i]);
    }

    // The source is left as an empty map sized for 4 entries so that it stays usable.
    void takeFrom(BucketHashMap& other) {
        m_buckets = other.m_buckets;
        m_bucketCount = other.m_bucketCount;
        m_freeList = other.m_freeList;
        m_overflowCount = other.m_overflowCount;
        m_mask = other.m_mask;
        m_entries = other.m_entries;
        m_grows = other.m_grows;
        other.allocate(4);
    }

    Bucket* m_buckets = nullptr;
    int m_bucketCount = 0;
    uint32_t m_freeList = NoBucket;  // first free overflow bucket; the rest follow it in address order
    int m_overflowCount = 0;
    uint32_t m_mask = 0;
    int m_entries = 0;
    uint8_t m_grows = 1;
};

}  // namespace kz
