#pragma once

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"

// The player bike's settings on the bike and rider placeholders: invulnerability, toughness and
// durability, ejection forces, driving-line locks, headlight, engine and brakes (shown from the
// first local bike, written into every local bike), and the vibration and sound switches of the
// placeholder's half of the player bike.
namespace BikeSettingRows {

// Registers the builders and setters of the rows.
void registerRows();

} // namespace BikeSettingRows
