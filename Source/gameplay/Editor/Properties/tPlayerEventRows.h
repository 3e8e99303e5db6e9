#pragma once

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"

// The settings of the colour, game, sound, bike-control and afterburner events.
namespace PlayerEventRows {

// The range of a bike-control value for the event type: gas, brake, lean and bail out.
void bikeControlRange(uint32_t type, int32_t& minimum, int32_t& maximum);
// The value as an event of the type stores it: clamped to the type's range, a bail out as it is.
float clampBikeControlValue(uint32_t type, float value);
// Registers the builders and setters of the rows.
void registerRows();

} // namespace PlayerEventRows
