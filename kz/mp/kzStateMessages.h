#pragma once

#include "kz/base/kzMessage.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace kz::mp {

// The states of some objects of one peer at one of its ticks. Body: tick (u32), id count (u16),
// the ids (u16 each); the payload that follows is the zlib stream of the objects' saved states,
// concatenated in id order. Sent to a sub-group (member mask) of the messaging group.
class MessageStateUpdate : public Message {
public:
    static constexpr uint8_t kType = 64;
    static constexpr uint8_t kGroup = 4;
    // More ids than this never fit the group's 4096-byte message buffer.
    static constexpr int kMaxIds = 2048;

    MessageStateUpdate();
    const char* getTypeName() const override { return "MessageStateUpdate"; }

    void save(ByteWriter& out) const;
    // The ids are bounded by the bytes that arrived: a count beyond them reads only the ids that
    // are there (and kMaxIds at most).
    void load(ByteReader& in);

    // Appends an id; false when the list is full.
    bool addId(uint16_t id);

    uint32_t m_tick = 0;
    uint16_t m_idCount = 0;
    uint16_t m_ids[kMaxIds] = {};
};

// Places one object anew: the tick at which it restarts and its position and rotation then.
// Sent to the whole group.
class MessageStateReset : public Message {
public:
    static constexpr uint8_t kType = 65;

    MessageStateReset();
    const char* getTypeName() const override { return "MessageStateReset"; }

    void save(ByteWriter& out) const;
    void load(ByteReader& in);

    uint32_t m_tick = 0;
    uint16_t m_objectId = 0;
    Vector3<float> m_objectPosition;
    Quaternion<float> m_objectRotation;
};

} // namespace kz::mp
