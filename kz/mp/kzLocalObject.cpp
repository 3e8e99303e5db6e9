/*
 * Writes an object's motion as unquantised floats in a fixed order, which composites reuse for
 * their root; the body state hooks do nothing until a derived class overrides them.
 */
#include "kz/mp/kzLocalObject.h"

#include "kz/mp/kzStateWriter.h"

namespace kz::mp {

LocalObject::LocalObject(uint32_t type) : NetworkObject(type) {}

LocalObject::~LocalObject() = default;

void LocalObject::saveState(StateWriter& writer)
{
    writer.vector(m_currentState.m_position)
        .vector(m_currentState.m_linearVelocity)
        .quaternion(m_currentState.m_rotation)
        .vector(m_currentState.m_angularVelocity);
}

void LocalObject::saveBodyStates(StateWriter&) {}

void LocalObject::loadBodyStates(StateReader&) {}

} // namespace kz::mp
