#pragma once

#include <cstdint>

// The numbered game controls of the control mapper, per user. The first 27 carry names by which
// the menus address them; the editor and the garage read 27 to 52 by number. The menus see
// control n as key 255 - n. The editor's keyboard adds 32 (Z) and 53 (Y) for undo and redo.
enum GameControl : uint32_t {
    GameControlLeft = 0,
    GameControlRight = 1,
    GameControlUp = 2,
    GameControlDown = 3,
    GameControlY = 4,
    GameControlX = 5,
    GameControlB = 6,
    GameControlA = 7,
    GameControlBack = 8,
    GameControlStart = 9,
    GameControlLS = 10,
    GameControlRS = 11,
    GameControlLT = 12,
    GameControlRT = 13,
    GameControlLThumb = 14,
    GameControlRThumb = 15,
    GameControlAnalogHorizontal = 16,
    GameControlAnalogVertical = 17,
    GameControlAnalogHorizontal2 = 18,
    GameControlAnalogVertical2 = 19,
    GameControlAnalogTrigger1 = 20,
    GameControlAnalogTrigger2 = 21,
    GameControlDigitalLeft = 22,
    GameControlDigitalRight = 23,
    GameControlDigitalUp = 24,
    GameControlDigitalDown = 25,
    GameControlEditorOpenMenu = 26,
};

// How many game controls the mapper carries for the game, and how many of them have names.
constexpr uint32_t kGameControlCount = 54;
constexpr uint32_t kNamedGameControlCount = 27;
