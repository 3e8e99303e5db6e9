/*
 * Keeps the reverse side of the links: each listener holds the set of senders whose outputs point
 * at it. ImpulseSender calls addSender and removeSender as it changes an output, while
 * detachFromSenders breaks the links from this side. The last impulse tick drives the editor's
 * pulse tint.
 */
#include "Source/gameplay/logic/tImpulseListener.h"

#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tFilter.h"
#include "Source/gameplay/logic/tImpulseSender.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"

namespace TriggerSystem {

ImpulseListener::ImpulseListener(kz::BaseObject* object) : m_listenerObject(object) {}

ImpulseListener::~ImpulseListener()
{
    detachFromSenders();
}

void ImpulseListener::addSender(ImpulseSender* sender)
{
    if (sender != nullptr)
        m_senders.insert(sender, sender);
}

void ImpulseListener::removeSender(ImpulseSender* sender)
{
    // The sender must clear its slot before calling, or findOutput still finds it and the entry
    // stays.
    if (sender != nullptr && sender->findOutput(this) < 0)
        m_senders.erase(sender);
}

void ImpulseListener::detachFromSenders()
{
    // Collected first: unlinking may not touch the set while it is walked.
    kz::DynamicArray<ImpulseSender*> senders;
    for (auto it = m_senders.begin(); it.isValid(); it.next())
        senders.pushBack(it.getKey());
    // Passing false stops the sender from calling removeSender back; the set is emptied in one go
    // afterwards.
    for (ImpulseSender* sender : senders)
        sender->unlinkListener(this, false);
    m_senders.reset();
    m_lastImpulseTick = kNever;
}

void ImpulseListener::tintByState()
{
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager == nullptr || m_lastImpulseTick == kNever)
        return;
    const int32_t now = manager->getCurrentTick();
    const int64_t since = static_cast<int64_t>(now) - m_lastImpulseTick;
    if (since < 1 || since > kPulseTicks)
        return;
    const float q = pulse(m_lastImpulseTick, now, 1.0f);
    const ImpulseSender* sender = senderPartOf(this);
    if (sender == nullptr)
        return;
    kz::Color base(0.5f, 0.5f, 0.5f, 1.0f);
    if (sender->isEnabled()) {
        // A sender part exists only for kinds 1 and 0, so a node that is not an event here is a
        // Filter and the cast below holds.
        if (getListenerKind() == 1)
            base = kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
        else if (static_cast<const Filter*>(this)->isConditionMet())
            base = kz::Color(0.1f, 1.0f, 0.1f, 1.0f);
        else
            base = kz::Color(1.0f, 0.1f, 0.1f, 1.0f);
    }
    tintObject(getObject(), kz::Color(base.r + q, base.g + q, base.b + q, 1.0f));
}

} // namespace TriggerSystem
