#pragma once

// The messages with which the peers of a session keep their state machines in step, and the
// events a machine raises to its listeners. All belong to message group 0; type ids 0 to 7 are
// the events (7 also travels: the state the sender has just entered), 8 to 12 the transition
// messages. Bodies follow the header and target, little-endian, no padding.

#include "kz/base/kzMessage.h"

#include <cstdint>

namespace kz {

class Transition;

namespace transition_message {

enum TypeId : uint8_t {
    EventTypeTransitionRequested = 0,
    EventTypeTransitionTimeouted = 1,
    EventTypeTransitionReady = 2,
    EventTypeTransitionFailed = 3,
    EventTypeTransitionCancelled = 4,
    EventTypeUserReady = 5,
    EventTypeTransitionSynced = 6,
    EventTypeTransition = 7,
    MessageTypeTransitionFailed = 8,
    MessageTypeTransitionCancelled = 9,
    MessageTypeTransitionReady = 10,
    MessageTypeTransitionSynced = 11,
    MessageTypeTransitionRequest = 12,
};

// The state machine's message group.
constexpr uint8_t kGroup = 0;

// The type name of a type id, "<invalid>" past the last.
const char* typeName(uint32_t type);

} // namespace transition_message

// An event of a state machine: the transition it concerns and, for the ready and user-ready
// kinds, a value (who became ready).
class TransitionEvent : public Message {
public:
    explicit TransitionEvent(uint8_t type, Transition* transition = nullptr, int32_t value = 0)
        : m_transition(transition), m_value(value)
    {
        m_group = transition_message::kGroup;
        m_type = type;
    }
    const char* getTypeName() const override { return transition_message::typeName(m_type); }

    Transition* m_transition;
    int32_t m_value;
};

// One event class per kind; the kinds differ only in their type id.
template <uint8_t Type>
class TransitionEventOf : public TransitionEvent {
public:
    static constexpr uint8_t kType = Type;
    explicit TransitionEventOf(Transition* transition = nullptr, int32_t value = 0)
        : TransitionEvent(Type, transition, value)
    {
    }
};

using EventTransitionRequested = TransitionEventOf<transition_message::EventTypeTransitionRequested>;
using EventTransitionTimeouted = TransitionEventOf<transition_message::EventTypeTransitionTimeouted>;
using EventTransitionReady = TransitionEventOf<transition_message::EventTypeTransitionReady>;
using EventTransitionFailed = TransitionEventOf<transition_message::EventTypeTransitionFailed>;
using EventTransitionCancelled = TransitionEventOf<transition_message::EventTypeTransitionCancelled>;
using EventUserReady = TransitionEventOf<transition_message::EventTypeUserReady>;
using EventTransitionSynced = TransitionEventOf<transition_message::EventTypeTransitionSynced>;

// A message whose body is one state index: a request, a failure, a cancel, or (EventTransition)
// the state the sender has just entered. The event form carries the state on the wire.
template <uint8_t Type>
class StateByteMessage : public TransitionEvent {
public:
    static constexpr uint8_t kType = Type;
    explicit StateByteMessage(uint8_t state = 0) : TransitionEvent(Type), m_state(state) {}
    void save(ByteWriter& out) const
    {
        saveHeader(out);
        out.u8(m_state);
    }
    void load(ByteReader& in)
    {
        loadHeader(in);
        readField(in, m_state);
    }

    uint8_t m_state;
};

using EventTransition = StateByteMessage<transition_message::EventTypeTransition>;
using MessageTransitionFailed = StateByteMessage<transition_message::MessageTypeTransitionFailed>;
using MessageTransitionCancelled = StateByteMessage<transition_message::MessageTypeTransitionCancelled>;
using MessageTransitionRequest = StateByteMessage<transition_message::MessageTypeTransitionRequest>;

// Which status the sender is ready for in the transition into m_state, and (from the host to a
// member that joins late) how much of the time-out is left; 0 none.
class MessageTransitionReady : public TransitionEvent {
public:
    static constexpr uint8_t kType = transition_message::MessageTypeTransitionReady;
    MessageTransitionReady(uint8_t status = 0, uint8_t state = 0, uint32_t timeout = 0)
        : TransitionEvent(kType), m_status(status), m_state(state), m_timeout(timeout)
    {
    }
    void save(ByteWriter& out) const
    {
        saveHeader(out);
        out.u8(m_status);
        out.u8(m_state);
        out.u32(m_timeout);
    }
    void load(ByteReader& in)
    {
        loadHeader(in);
        readField(in, m_status);
        readField(in, m_state);
        readField(in, m_timeout);
    }

    uint8_t m_status;
    uint8_t m_state;
    uint32_t m_timeout;
};

// The status that is synced in the transition into m_state, and when the step happens in
// milliseconds of the group's synchronised clock.
class MessageTransitionSynced : public TransitionEvent {
public:
    static constexpr uint8_t kType = transition_message::MessageTypeTransitionSynced;
    MessageTransitionSynced(uint8_t status = 0, uint32_t time = 0, uint8_t state = 0)
        : TransitionEvent(kType), m_status(status), m_time(time), m_state(state)
    {
    }
    void save(ByteWriter& out) const
    {
        saveHeader(out);
        out.u8(m_status);
        out.u32(m_time);
        out.u8(m_state);
    }
    void load(ByteReader& in)
    {
        loadHeader(in);
        readField(in, m_status);
        readField(in, m_time);
        readField(in, m_state);
    }

    uint8_t m_status;
    uint32_t m_time;
    uint8_t m_state;
};

} // namespace kz
