#pragma once

// The rows of physics connections. This file: what the connection families share (a member's
// connection, the defaults its preset gives) and the rows of targets, enabling, softness,
// damping, restitution, springs and collision. The limits are in tConnectionLimitRows, the
// motors, type, preset, modification type, pivots and strength in tConnectionPresetRows.

#include "Source/gameplay/managers/tPhysicsConnection.h"

#include <cstdint>

class ObjectGroup;

namespace ConnectionRows {

// The connection of a member, or null.
PhysicsConnection* connectionOf(const kz::BaseObject* object);
// The connection of the group's reference member, or null.
PhysicsConnection* referenceConnection(const ObjectGroup& group);

// A switch of a member's connection: off without one.
template <bool (PhysicsConnection::*Get)() const>
bool readSwitch(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    return connection != nullptr && (connection->*Get)();
}

template <void (PhysicsConnection::*Set)(bool)>
void writeSwitch(kz::BaseObject* object, bool on)
{
    if (PhysicsConnection* connection = connectionOf(object))
        (connection->*Set)(on);
}

// The default of a connection row: what the reference member's preset gives for the row's key,
// in the row's form. A preset without the key gives 0 (off for a switch), and the first such
// row of a sheet logs one warning. Rows without a preset key have fixed defaults.
int32_t defaultOf(ObjectGroup& group, int32_t propertyId);
// A new sheet: the next missing key logs again. The type row calls it: it is the first row that
// every connection shows.
void beginSheet();
// How many missing-key warnings have been logged (for the checks of the rows).
int32_t getMissingKeyWarningCount();

void registerRows();

} // namespace ConnectionRows
