#pragma once

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"

// The first rows of the advanced-physics page: linear and angular damping (shown as the cube in
// percent), the player bike's mass factors and the mass of an object, spread over its bodies.
namespace PhysicsMassRows {

// The damping d the sheet shows as the percentage p = d cubed times 100, and back.
int32_t dampingPercent(float damping);
float dampingOfPercent(float percent);
// Spreads the mass over the member's bodies: a glue object (or its marker) over its glued
// objects in proportion to their masses, at least 0.1 each; any other object in the proportions
// of its prototype's bodies. A total or definition mass of 0 leaves the masses as they are.
void setObjectMass(kz::BaseObject* member, float mass);
// Registers the builders and setters of the rows.
void registerRows();

} // namespace PhysicsMassRows
