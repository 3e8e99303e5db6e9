#pragma once

#include "kz/base/kzHashMap.h"

#include <climits>
#include <cstdint>

namespace kz {
class BaseObject;
}

namespace TriggerSystem {

class ImpulseSender;

// A tick field holding this has not seen its event since the last reset.
constexpr int32_t kNever = INT32_MIN;

// The receiving half of a trigger-system node (events and filters). It knows every sender that
// has at least one output linked to it, so that either side can go without leaving a dangling
// link behind.
class ImpulseListener {
public:
    using SenderSet = kz::HashMap<ImpulseSender*, ImpulseSender*>;

    explicit ImpulseListener(kz::BaseObject* object);
    // Every output that still points here is unlinked (its send time stays).
    virtual ~ImpulseListener() = 0;
    ImpulseListener(const ImpulseListener&) = delete;
    ImpulseListener& operator=(const ImpulseListener&) = delete;

    // 1 for an event, 0 for a filter; impulses go on only from these two.
    virtual int32_t getListenerKind() const = 0;
    virtual kz::BaseObject* getObject() const { return m_listenerObject; }
    // The node's action; bit i of the result sends the impulse on through the node's output i.
    virtual uint8_t onImpulse() = 0;

    // Both keep the link invariant: a sender is forgotten only once none of its outputs points
    // here.
    void addSender(ImpulseSender* sender);
    void removeSender(ImpulseSender* sender);
    // Unlinks this listener from every sender, empties the set and forgets the last impulse.
    void detachFromSenders();
    void clearLastImpulse() { m_lastImpulseTick = kNever; }
    // The pulse tint of an event or filter that received an impulse in the last 30 ticks.
    void tintByState();

    int32_t getLastImpulseTick() const { return m_lastImpulseTick; }
    void setLastImpulseTick(int32_t tick) { m_lastImpulseTick = tick; }
    const SenderSet& getSenders() const { return m_senders; }
    bool hasSender(ImpulseSender* sender) const { return m_senders.contains(sender); }

private:
    kz::BaseObject* m_listenerObject; // not owned
    int32_t m_lastImpulseTick = kNever;
    SenderSet m_senders;
};

} // namespace TriggerSystem
