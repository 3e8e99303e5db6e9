/*
 * Picks the members of a local composite that are due at a tick and packs them behind the root's
 * state. setTick fills the due list through collectDue, and writeCompositeState writes that list
 * and empties it. The list holds pointers, so an entry carries the member's state at the time of
 * writing, not at the tick it fell due.
 */
#include "kz/mp/kzLocalCompositeObject.h"

#include "kz/base/kzLogSink.h"
#include "kz/mp/kzStateWriter.h"

#include <algorithm>

namespace kz::mp {

LocalCompositeObject::LocalCompositeObject() : NetworkCompositeObject<LocalObject>(TypeComposite) {}

LocalCompositeObject::~LocalCompositeObject()
{
    // The members are the composite's own; a composite dropped without a reset must not leak them.
    for (LocalObject* member : getMembers())
        delete member;
}

void LocalCompositeObject::collectDue(uint32_t tick)
{
    for (LocalObject* member : getMembers()) {
        const int32_t period = member->getSettings().getOption(Settings::OptionInterpolationPeriod);
        // A member that was never initialised has no period and never falls due.
        if (period <= 0)
            continue;
        // The unsigned difference stays right when the tick counter wraps. With period 4 and last
        // tick 96, tick 100 is due (4 % 4 is 0) and tick 98 is not.
        if ((tick - member->getLastTick()) % static_cast<uint32_t>(period) == 0) {
            member->setTick(tick);
            m_dueMembers.add(member);
        }
    }
}

void LocalCompositeObject::setTick(uint32_t tick)
{
    m_lastTick = tick;
    collectDue(tick);
}

void LocalCompositeObject::writeCompositeState(StateWriter& writer)
{
    // The call must stay qualified: saveState is overridden to end up here, so a virtual call
    // would recurse.
    LocalObject::saveState(writer);
    // The count travels as a u16, and the loop shares the capped value so that count and entries
    // agree.
    const int count = std::min(m_dueMembers.getCount(), 0xFFFF);
    writer.u16(static_cast<uint16_t>(count));
    for (int i = 0; i < count; ++i) {
        const LocalObject* member = m_dueMembers[i];
        const State& state = member->getCurrentState();
        writer.u32(member->getId());
        m_quantizers.m_position.write(writer, state.m_position);
        m_quantizers.m_linearVelocity.write(writer, state.m_linearVelocity);
        m_quantizers.m_rotation.write(writer, state.m_rotation);
        m_quantizers.m_angularVelocity.write(writer, state.m_angularVelocity);
    }
    m_dueMembers.clear();
}

void LocalCompositeObject::saveState(StateWriter& writer)
{
    KZ_LOG_INFO("Saving composite state of %u objects at tick %u\n", static_cast<uint32_t>(m_dueMembers.getCount()),
                m_currentState.m_tick);
    writeCompositeState(writer);
}

} // namespace kz::mp
