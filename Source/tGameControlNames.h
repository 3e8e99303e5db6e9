#pragma once

#include "Source/tGameControls.h"

#include <cstdint>

// The table through which the menus find game controls by name ("getControlID",
// "getControlState", "getControlInfo") and the key codes under which pad buttons reach the menus.
// Entry j of the table is the engine string hash of the name of game control j; the entries of
// the unnamed controls are 0 and are never searched (see getNamedCount). Built once, by the
// constructor, when the program starts.
class GameControlNames {
public:
    // The pad provider's control numbers that have a menu key code.
    static constexpr uint32_t kPadControlCount = 28;

    GameControlNames();

    // kGameControlCount hashes, of which the first getNamedCount are names.
    const uint32_t* getTable() const { return m_hashes; }
    static constexpr int getNamedCount() { return static_cast<int>(kNamedGameControlCount); }

    // The name of a named game control; null for the others.
    static const char* getName(uint32_t gameControl);
    // The table position that a pad provider control stands for in the menus; -1 past the map.
    static int32_t getPadControlPosition(uint32_t padControl);
    // The menus' key code of a pad provider control, 255 - its position; 0 past the map.
    static uint32_t getPadKeyCode(uint32_t padControl);

private:
    uint32_t m_hashes[kGameControlCount];
};
