#pragma once

#include "kz/network/kzPacketRing.h"
#include "kz/network/kzTransportWindowSettings.h"

#include <cstdint>

namespace kz::network {

// A window of 32 slots over sequence numbers: the item of number s sits in slot s mod 32, and
// the window holds the items from its head to its tail (at most 31). Its byte limit is taken
// against the use of the packet ring its packets live in.
template <typename Item, typename P>
class TransportWindow {
public:
    using Settings = TransportWindowSettings;
    static constexpr uint32_t kSlots = 32;
    static constexpr uint32_t kMask = kSlots - 1;

    uint32_t getCount() const { return (m_tail - m_head) & kMask; }
    bool isEmpty() const { return m_tail == m_head; }
    bool isFull() const { return ((m_tail + 1) & kMask) == m_head; }

    Item& slot(uint32_t sequence) { return m_items[sequence & kMask]; }
    Item& head() { return m_items[m_head]; }
    // The item before the tail: the newest one.
    Item& newest() { return m_items[(m_tail - 1) & kMask]; }

    // Takes number s into its slot; the window grows to reach it and never shrinks here.
    Item& insert(uint16_t s)
    {
        Item& item = m_items[s & kMask];
        item.m_sequence = s;
        item.m_inUse = 1;
        const uint32_t reach = (static_cast<uint32_t>(s) - m_head + 1) & kMask;
        const uint32_t count = getCount();
        m_tail = (m_head + (reach > count ? reach : count)) & kMask;
        return item;
    }
    // The head moves on by one slot (the caller has cleared it).
    void advance() { m_head = (m_head + 1) & kMask; }
    // Forgets every item past the head (the caller has cleared them): the window is empty at the
    // same number.
    void truncate() { m_tail = m_head; }

    // The next number becomes s; the head and tail line up with s's slot (the window must be
    // empty), and the byte capacity follows the settings.
    void setSequence(uint16_t s)
    {
        m_next = s;
        m_head = s & kMask;
        m_tail = m_head;
        const int32_t mtu = m_settings.get(Settings::OptionMTU);
        const int32_t size = m_settings.get(Settings::OptionSize);
        const int32_t maximum = m_settings.get(Settings::OptionMaximumSize);
        const int32_t limit = size < maximum ? size : maximum;
        const int32_t capacity = mtu > limit ? mtu : limit;
        m_byteCapacity = capacity > 0 ? static_cast<uint32_t>(capacity) : 0u;
    }
    uint16_t takeSequence() { return m_next++; }
    uint16_t getSequence() const { return m_next; }

    // The larger of the ring's use against the byte capacity and the items against the slots.
    float getFillRatio() const
    {
        const float bytes = m_byteCapacity > 0 ? static_cast<float>(getRingUse()) / static_cast<float>(m_byteCapacity)
                                               : 0.0f;
        const float items = static_cast<float>(getCount()) / static_cast<float>(kSlots);
        return bytes > items ? bytes : items;
    }
    uint32_t getRingUse() const { return m_ring != nullptr ? m_ring->getBuffered() : 0u; }

    void clear()
    {
        for (Item& item : m_items)
            item.m_inUse = 0;
        m_head = 0;
        m_tail = 0;
        m_next = 0;
        m_byteCapacity = 0;
    }

    void setRing(PacketRing* ring) { m_ring = ring; }
    uint32_t getByteCapacity() const { return m_byteCapacity; }
    uint32_t getHeadIndex() const { return m_head; }
    Settings& getSettings() { return m_settings; }
    const Settings& getSettings() const { return m_settings; }

private:
    Item m_items[kSlots] = {};
    uint32_t m_head = 0;
    uint32_t m_tail = 0;
    PacketRing* m_ring = nullptr;
    uint32_t m_byteCapacity = 0;
    Settings m_settings;
    uint16_t m_next = 0;
};

} // namespace kz::network
