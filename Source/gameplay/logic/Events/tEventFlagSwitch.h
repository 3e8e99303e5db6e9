#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// An event that switches something of its targets off, on or over (type 0, 1, 2): what the
// visibility, physics, effect, state, sound and light events share, the type's chunk record and
// its editor label.
class EventFlagSwitch : public Event {
public:
    static constexpr int32_t kTypeOff = 0;
    static constexpr int32_t kTypeOn = 1;
    static constexpr int32_t kTypeToggle = 2;

    EventFlagSwitch(int32_t kind, kz::BaseObject* object, int32_t defaultType);

    void reset() override;
    void drawEditorLinks() override;
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    int32_t getType() const { return m_type; }
    // Clamped to 0..2.
    void setType(int32_t type);

    // The word with the bit cleared (type 0), set (type 1) or flipped (type 2); other types leave
    // it unchanged.
    static uint16_t switchBit(uint16_t flags, uint16_t bit, int32_t type);

    // The editor label keys of the three types: "EP_OFF", "EP_ON", "EP_TOGGLE".
    virtual const char* labelOf(int32_t type) const;

protected:
    // The type a record of the version stores as this byte means.
    virtual int32_t typeOfStoredByte(uint8_t stored, int32_t version) const { return (void)version, stored; }
    // Whether a version 0 record stores its targets in the first, indexed form.
    virtual bool hasIndexedTargetsInFirstVersion() const { return true; }
    // The type as a record of the version stores it, unclamped: each event says what a type out
    // of range does.
    void setStoredType(uint8_t stored, int32_t version) { m_type = typeOfStoredByte(stored, version); }

private:
    int32_t m_defaultType;
    int32_t m_type;
};

} // namespace TriggerSystem
