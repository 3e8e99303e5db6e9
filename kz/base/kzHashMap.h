#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "kz/base/kzLogSink.h"

namespace kz {

// Integer mix of a 32-bit key; it spreads ids and pointers, whose low bits vary little, over
// every bit so that masking with a power of two makes a good slot index.
inline uint32_t mixInt32(uint32_t key) {
    key += ~(key << 15);
    key ^= key >> 10;
    key += key << 3;
    key ^= key >> 6;
    key += ~(key << 11);
    key ^= key >> 16;
    return key;
}

// The 32 key bits the maps work on. Integers, enums and pointers are handled here; another key
// type specialises HashMapKey with a static `uint32_t bits(const K&)`. Keys wider than 32 bits
// (64-bit ids, pointers) are folded so that their high half still counts. A specialisation whose
// bits are already well mixed says so with `static constexpr bool kMixed = true`; the map then
// takes them as they are instead of mixing them again.
template <typename K>
struct HashMapKey {
    static uint32_t bits(const K& key) {
        if constexpr (std::is_pointer_v<K>) {
            return fold(reinterpret_cast<uintptr_t>(key));
        } else if constexpr (std::is_enum_v<K>) {
            return fold(static_cast<uint64_t>(static_cast<std::underlying_type_t<K>>(key)));
        } else {
            static_assert(std::is_integral_v<K>, "specialise kz::HashMapKey for this key type");
            return fold(static_cast<uint64_t>(key));
        }
    }

private:
    static uint32_t fold(uint64_t value) {
        return static_cast<uint32_t>(value) ^ static_cast<uint32_t>(value >> 32);
    }
};

// Open-addressing map with linear probing over 4 * 2^k slots (size class k). Erased entries
// leave deleted slots that look-ups step over and insertions reuse; rebuilding to another size
// class drops them. Keys are compared with ==.
template <typename K, typename V>
class HashMap {
public:
    enum SlotState : uint8_t { SlotEmpty = 0, SlotDeleted = 1, SlotInUse = 2 };

    struct Slot {
        K m_key{};
        V m_value{};
        uint8_t m_state = SlotEmpty;
    };

    static constexpr int MaxSizeClass = 28;  // 2^30 slots

    // Walks the slots in use in slot order; the index is -1 past the end.
    template <typename MapT, typename ValueT>
    class BasicIterator {
    public:
        explicit BasicIterator(MapT* map) : m_map(map), m_index(-1) { advanceFrom(0); }
        // Starts at the first slot in use at or after firstSlot.
        BasicIterator(MapT* map, int firstSlot) : m_map(map), m_index(-1) { advanceFrom(firstSlot < 0 ? 0 : firstSlot); }
        bool isValid() const { return m_index >= 0; }
        int getIndex() const { return m_index; }
        const K& getKey() const { return m_map->m_slots[m_index].m_key; }
        ValueT& getValue() const { return m_map->m_slots[m_index].m_value; }
        // False once the end is reached.
        bool next() {
            advanceFrom(m_index + 1);
            return m_index >= 0;
        }

    private:
        void advanceFrom(int index) {
            for (int i = index; i < m_map->m_capacity; ++i) {
                if (m_map->m_slots[i].m_state == SlotInUse) {
                    m_index = i;
                    return;
                }
            }
            m_index = -1;
        }

        MapT* m_map;
        int m_index;
    };
    using Iterator = BasicIterator<HashMap, V>;
    using ConstIterator = BasicIterator<const HashMap, const V>;

    // A map never shrinks below minSizeClass (at most its starting class).
    explicit HashMap(int sizeClass = 0, int minSizeClass = 0) {
        if (sizeClass < 0 || sizeClass > MaxSizeClass) {
            KZ_LOG_WARNING("Hash map size class %d out of range\n", sizeClass);
            sizeClass = sizeClass < 0 ? 0 : MaxSizeClass;
        }
        m_minSizeClass = minSizeClass < 0 ? 0 : minSizeClass > sizeClass ? sizeClass : minSizeClass;
        allocate(sizeClass);
    }
    HashMap(const HashMap& other) { copyFrom(other); }
    HashMap(HashMap&& other) noexcept { takeFrom(other); }
    ~HashMap() { delete[] m_slots; }

    HashMap& operator=(const HashMap& other) {
        if (this != &other) {
            delete[] m_slots;
            copyFrom(other);
        }
        return *this;
    }
    HashMap& operator=(HashMap&& other) noexcept {
        if (this != &other) {
            delete[] m_slots;
            takeFrom(other);
        }
        return *this;
    }

    int getCount() const { return m_used; }
    bool isEmpty() const { return m_used == 0; }
    int getCapacity() const { return m_capacity; }
    int getSizeClass() const { return m_sizeClass; }
    int getFreeSlots() const { return m_freeSlots; }
    const Slot& slotAt(int index) const { return m_slots[index]; }

    // Stores the value under the key, replacing the value of a key already present. False only
    // when the largest size class is too full to take another key. Both are taken by value: they
    // may live in this map's own slots, which growth frees.
    bool insert(K key, V value) {
        if (needsGrowth()) {
            if (m_sizeClass < MaxSizeClass) {
                rebuild(m_sizeClass + 1);
            } else {
                rebuild(m_sizeClass);
                if (needsGrowth() && findIndex(key) < 0) {
                    KZ_LOG_ERROR("Hash map full at %d entries\n", m_used);
                    return false;
                }
            }
        }
        place(key, std::move(value));
        return true;
    }

    // The stored value, or null when the key is absent.
    V* find(const K& key) {
        int index = findIndex(key);
        return index >= 0 ? &m_slots[index].m_value : nullptr;
    }
    const V* find(const K& key) const { return const_cast<HashMap*>(this)->find(key); }

    // The stored value, or a value-initialised V (null for maps of pointers) when absent.
    V findValue(const K& key) const {
        const V* value = find(key);
        return value ? *value : V{};
    }

    bool contains(const K& key) const { return findIndex(key) >= 0; }

    // Index of the slot holding the key, or -1.
    int findIndex(const K& key) const {
        const uint32_t mask = static_cast<uint32_t>(m_capacity) - 1;
        uint32_t index = homeOf(key) & mask;
        for (;;) {
            const Slot& slot = m_slots[index];
            if (slot.m_state == SlotEmpty)
                return -1;
            if (slot.m_state == SlotInUse && slot.m_key == key)
                return static_cast<int>(index);
            index = (index + 1) & mask;
        }
    }

    // False when the key is absent. Drops to the previous size class once fewer than a quarter
    // of the slots are in use.
    bool erase(const K& key) {
        int index = findIndex(key);
        if (index < 0)
            return false;
        Slot& slot = m_slots[index];
        slot.m_state = SlotDeleted;
        // Released now rather than when the slot is reused, so erased values free what they hold.
        slot.m_key = K{};
        slot.m_value = V{};
        --m_used;
        if (m_used < m_capacity / 4 && m_sizeClass > m_minSizeClass)
            rebuild(m_sizeClass - 1);
        return true;
    }

    // The size class that the given number of keys reaches when inserted into a map of class 0.
    static int sizeClassFor(int count) {
        int sizeClass = 0;
        while (sizeClass < MaxSizeClass && (count - 1) / 2 + (count - 1) + 1 >= (4 << sizeClass))
            ++sizeClass;
        return sizeClass;
    }

    // Empties every slot; the size class stays.
    void clear() {
        for (int i = 0; i < m_capacity; ++i)
            m_slots[i] = Slot{};
        m_used = 0;
        m_freeSlots = m_capacity;
    }

    // Empties the map. Tables below size class 3 (or at their smallest) keep their slots; larger
    // ones give them back and start again at their smallest, so that a table filled once by a
    // burst does not stay large.
    void reset() {
        if (m_sizeClass < 3 || m_sizeClass == m_minSizeClass) {
            clear();
            return;
        }
        delete[] m_slots;
        allocate(m_minSizeClass);
    }

    Iterator begin() { return Iterator(this); }
    ConstIterator begin() const { return ConstIterator(this); }
    // The walk from a slot index on, for owners that visit a large map a stretch at a time.
    Iterator beginAt(int firstSlot) { return Iterator(this, firstSlot); }
    ConstIterator beginAt(int firstSlot) const { return ConstIterator(this, firstSlot); }

private:
    static int capacityOf(int sizeClass) { return 4 << sizeClass; }

    static uint32_t homeOf(const K& key) {
        if constexpr (requires { requires HashMapKey<K>::kMixed; })
            return HashMapKey<K>::bits(key);
        else
            return mixInt32(HashMapKey<K>::bits(key));
    }

    // Deleted slots count as taken: they lengthen probes as much as live entries do.
    bool needsGrowth() const {
        int taken = m_capacity - m_freeSlots;
        return taken / 2 + taken + 1 >= m_capacity;
    }

    void allocate(int sizeClass) {
        m_sizeClass = sizeClass;
        m_capacity = capacityOf(sizeClass);
        m_slots = new Slot[m_capacity];
        m_used = 0;
        m_freeSlots = m_capacity;
    }

    // The key's own slot when it is present, else the first deleted slot on its probe path,
    // else the empty slot that ends it. The probe runs on past deleted slots to the end of the
    // path: stopping at the first one would store a second copy of a key that sits further on,
    // and erasing that copy later would bring the old value back.
    void place(const K& key, V&& value) {
        const uint32_t mask = static_cast<uint32_t>(m_capacity) - 1;
        uint32_t index = homeOf(key) & mask;
        uint32_t firstDeleted = 0;
        bool sawDeleted = false;
        for (;;) {
            Slot& slot = m_slots[index];
            if (slot.m_state == SlotEmpty)
                break;
            if (slot.m_state == SlotInUse) {
                if (slot.m_key == key) {
                    slot.m_value = std::move(value);
                    return;
                }
            } else if (!sawDeleted) {
                firstDeleted = index;
                sawDeleted = true;
            }
            index = (index + 1) & mask;
        }
        Slot& slot = m_slots[sawDeleted ? firstDeleted : index];
        if (slot.m_state == SlotEmpty)
            --m_freeSlots;
        ++m_used;
        slot.m_key = key;
        slot.m_value = std::move(value);
        slot.m_state = SlotInUse;
    }

    void rebuild(int sizeClass) {
        Slot* old = m_slots;
        int oldCapacity = m_capacity;
        allocate(sizeClass);
        for (int i = 0; i < oldCapacity; ++i)
            if (old[i].m_state == SlotInUse)
                place(old[i].m_key, std::move(old[i].m_value));
        delete[] old;
    }

    void copyFrom(const HashMap& other) {
        m_minSizeClass = other.m_minSizeClass;
        m_sizeClass = other.m_sizeClass;
        m_capacity = other.m_capacity;
        m_used = other.m_used;
        m_freeSlots = other.m_freeSlots;
        m_slots = new Slot[m_capacity];
        for (int i = 0; i < m_capacity; ++i)
            m_slots[i] = other.m_slots[i];
    }

    // The source is left as an empty map of size class 0 so that it stays usable.
    void takeFrom(HashMap& other) {
        m_minSizeClass = other.m_minSizeClass;
        m_used = other.m_used;
        m_freeSlots = other.m_freeSlots;
        m_sizeClass = other.m_sizeClass;
        m_capacity = other.m_capacity;
        m_slots = other.m_slots;
        other.allocate(other.m_minSizeClass);
    }

    int m_used = 0;
    int m_freeSlots = 0;
    int m_minSizeClass = 0;
    int m_sizeClass = 0;
    int m_capacity = 0;
    Slot* m_slots = nullptr;
};

}  // namespace kz
