#pragma once

#include <cstdint>

// The game's key codes are the classic PC virtual-key numbers, which the input provider's key
// table and the saved control bindings are written in. X keysyms are translated to them here.
namespace platform::window {

namespace vk {
constexpr std::uint32_t Back = 0x08;
constexpr std::uint32_t Tab = 0x09;
constexpr std::uint32_t Clear = 0x0C;
constexpr std::uint32_t Return = 0x0D;
constexpr std::uint32_t Shift = 0x10;
constexpr std::uint32_t Control = 0x11;
constexpr std::uint32_t Menu = 0x12; // Alt
constexpr std::uint32_t Pause = 0x13;
constexpr std::uint32_t Capital = 0x14;
constexpr std::uint32_t Escape = 0x1B;
constexpr std::uint32_t Space = 0x20;
constexpr std::uint32_t Prior = 0x21; // Page Up
constexpr std::uint32_t Next = 0x22;  // Page Down
constexpr std::uint32_t End = 0x23;
constexpr std::uint32_t Home = 0x24;
constexpr std::uint32_t Left = 0x25;
constexpr std::uint32_t Up = 0x26;
constexpr std::uint32_t Right = 0x27;
constexpr std::uint32_t Down = 0x28;
constexpr std::uint32_t Print = 0x2A;
constexpr std::uint32_t Snapshot = 0x2C;
constexpr std::uint32_t Insert = 0x2D;
constexpr std::uint32_t Delete = 0x2E;
constexpr std::uint32_t Key0 = 0x30; // '0'..'9' follow
constexpr std::uint32_t KeyA = 0x41; // 'A'..'Z' follow
constexpr std::uint32_t LeftWin = 0x5B;
constexpr std::uint32_t RightWin = 0x5C;
constexpr std::uint32_t Apps = 0x5D;
constexpr std::uint32_t Numpad0 = 0x60; // Numpad0..Numpad9 follow
constexpr std::uint32_t Multiply = 0x6A;
constexpr std::uint32_t Add = 0x6B;
constexpr std::uint32_t Separator = 0x6C;
constexpr std::uint32_t Subtract = 0x6D;
constexpr std::uint32_t Decimal = 0x6E;
constexpr std::uint32_t Divide = 0x6F;
constexpr std::uint32_t F1 = 0x70; // F1..F24 follow
constexpr std::uint32_t NumLock = 0x90;
constexpr std::uint32_t Scroll = 0x91;
constexpr std::uint32_t Oem1 = 0xBA;      // ';'
constexpr std::uint32_t OemPlus = 0xBB;   // '='
constexpr std::uint32_t OemComma = 0xBC;
constexpr std::uint32_t OemMinus = 0xBD;
constexpr std::uint32_t OemPeriod = 0xBE;
constexpr std::uint32_t Oem2 = 0xBF; // '/'
constexpr std::uint32_t Oem3 = 0xC0; // '`'
constexpr std::uint32_t Oem4 = 0xDB; // '['
constexpr std::uint32_t Oem5 = 0xDC; // '\'
constexpr std::uint32_t Oem6 = 0xDD; // ']'
constexpr std::uint32_t Oem7 = 0xDE; // '\''
constexpr std::uint32_t Oem102 = 0xE2; // the extra key beside left Shift on ISO keyboards
constexpr std::uint32_t ProcessKey = 0xE5;
} // namespace vk

// The virtual key of an X keysym, 0 when it has none. Letters map to their upper-case key
// whatever their case; keypad digits to Numpad0-9, the keypad's navigation symbols to the
// navigation keys. When asked, tells whether the key is one of the extended block (the dedicated
// arrows and navigation keys, keypad Enter and Divide, right-hand Control and Alt), which sets
// the extended bit of the key data.
std::uint32_t keysymToVirtualKey(unsigned long keysym, bool* extended = nullptr);

} // namespace platform::window
