/*
 * Translates between game control numbers, their names and hashes, and the pad provider's numbers.
 * The constructor fills the hash table from the names, while the static lookups read constant
 * tables and need no instance. A pad control first becomes a game control position, from which its
 * menu key code is computed.
 */
#include "Source/tGameControlNames.h"

#include "kz/base/kzString.h"

namespace {

// The order must follow the GameControl enum, since the index is the control number: entry 4, "Y",
// belongs to GameControlY.
const char* const kNames[kNamedGameControlCount] = {
    "LEFT",
    "RIGHT",
    "UP",
    "DOWN",
    "Y",
    "X",
    "B",
    "A",
    "BACK",
    "START",
    "LS",
    "RS",
    "LT",
    "RT",
    "LTHUMB",
    "RTHUMB",
    "ANALOG_HORIZONTAL",
    "ANALOG_VERTICAL",
    "ANALOG_HORIZONTAL2",
    "ANALOG_VERTICAL2",
    "ANALOG_TRIGGER1",
    "ANALOG_TRIGGER2",
    "DIGITAL_LEFT",
    "DIGITAL_RIGHT",
    "DIGITAL_UP",
    "DIGITAL_DOWN",
    "PCEDITOR_OPEN_MENU",
};

// Indexed by the pad provider's control number. The provider's control 0 (none) and 13 (unused)
// have no button of their own and stand for LEFT.
const uint8_t kPadControlPositions[GameControlNames::kPadControlCount] = {
    GameControlLeft,
    GameControlLT,
    GameControlRT,
    GameControlStart,
    GameControlBack,
    GameControlLS,
    GameControlRS,
    GameControlY,
    GameControlX,
    GameControlB,
    GameControlA,
    GameControlLThumb,
    GameControlRThumb,
    GameControlLeft,
    GameControlUp,
    GameControlDown,
    GameControlLeft,
    GameControlRight,
    GameControlDigitalUp,
    GameControlDigitalDown,
    GameControlDigitalLeft,
    GameControlDigitalRight,
    GameControlAnalogHorizontal,
    GameControlAnalogVertical,
    GameControlAnalogHorizontal2,
    GameControlAnalogVertical2,
    GameControlAnalogTrigger1,
    GameControlAnalogTrigger2,
};

} // namespace

GameControlNames::GameControlNames()
{
    // Controls 27 to 53 have no name and get 0, so kNames is not read past its end.
    for (uint32_t j = 0; j < kGameControlCount; ++j)
        m_hashes[j] = j < kNamedGameControlCount ? kz::String(kNames[j]).hash() : 0;
}

const char* GameControlNames::getName(uint32_t gameControl)
{
    return gameControl < kNamedGameControlCount ? kNames[gameControl] : nullptr;
}

int32_t GameControlNames::getPadControlPosition(uint32_t padControl)
{
    return padControl < kPadControlCount ? kPadControlPositions[padControl] : -1;
}

uint32_t GameControlNames::getPadKeyCode(uint32_t padControl)
{
    const int32_t position = getPadControlPosition(padControl);
    // Pad control 1 stands for GameControlLT, position 12, and gives 243. The mapped positions run
    // from 0 to 25, so real codes lie between 230 and 255 and cannot be mistaken for the 0 of an
    // unknown control.
    return position < 0 ? 0 : 255u - static_cast<uint32_t>(position);
}
