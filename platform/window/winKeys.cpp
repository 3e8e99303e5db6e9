/*
 * Turns X keysyms into the virtual-key numbers used for the game's controls. Letters, digits,
 * keypad digits and function keys are computed by offset, because both numberings run
 * consecutively there; other keysyms go through a linear search of a constant table. No state is
 * kept, so the result depends on the keysym alone.
 */
#include "platform/window/winKeys.h"

#include <X11/keysym.h>

namespace platform::window {

namespace {

// One keysym and its key. Several rows may share a virtual key and differ only in the flag:
// XK_Left and XK_KP_Left both give Left, but only the dedicated arrow is extended.
struct KeyEntry {
    unsigned long keysym;
    std::uint32_t virtualKey;
    bool extended;
};

// Keysyms without a simple range rule. The unshifted symbol of each physical key is what the
// window layer looks up, so shifted punctuation needs no entry.
constexpr KeyEntry kKeyTable[] = {
    {XK_BackSpace, vk::Back, false},
    {XK_Tab, vk::Tab, false},
    {XK_ISO_Left_Tab, vk::Tab, false},
    {XK_Clear, vk::Clear, false},
    {XK_Return, vk::Return, false},
    {XK_KP_Enter, vk::Return, true},
    {XK_Shift_L, vk::Shift, false},
    {XK_Shift_R, vk::Shift, false},
    {XK_Control_L, vk::Control, false},
    {XK_Control_R, vk::Control, true},
    {XK_Alt_L, vk::Menu, false},
    {XK_Alt_R, vk::Menu, true},
    {XK_ISO_Level3_Shift, vk::Menu, true},
    {XK_Pause, vk::Pause, false},
    {XK_Caps_Lock, vk::Capital, false},
    {XK_Escape, vk::Escape, false},
    {XK_space, vk::Space, false},
    {XK_Prior, vk::Prior, true},
    {XK_Next, vk::Next, true},
    {XK_End, vk::End, true},
    {XK_Home, vk::Home, true},
    {XK_Left, vk::Left, true},
    {XK_Up, vk::Up, true},
    {XK_Right, vk::Right, true},
    {XK_Down, vk::Down, true},
    {XK_Print, vk::Snapshot, true},
    {XK_Insert, vk::Insert, true},
    {XK_Delete, vk::Delete, true},
    {XK_Super_L, vk::LeftWin, true},
    {XK_Super_R, vk::RightWin, true},
    {XK_Menu, vk::Apps, true},
    {XK_KP_Home, vk::Home, false},
    {XK_KP_Left, vk::Left, false},
    {XK_KP_Up, vk::Up, false},
    {XK_KP_Right, vk::Right, false},
    {XK_KP_Down, vk::Down, false},
    {XK_KP_Prior, vk::Prior, false},
    {XK_KP_Next, vk::Next, false},
    {XK_KP_End, vk::End, false},
    {XK_KP_Begin, vk::Clear, false},
    {XK_KP_Insert, vk::Insert, false},
    {XK_KP_Delete, vk::Delete, false},
    {XK_KP_Multiply, vk::Multiply, false},
    {XK_KP_Add, vk::Add, false},
    {XK_KP_Separator, vk::Separator, false},
    {XK_KP_Subtract, vk::Subtract, false},
    {XK_KP_Decimal, vk::Decimal, false},
    {XK_KP_Divide, vk::Divide, true},
    {XK_Num_Lock, vk::NumLock, true},
    {XK_Scroll_Lock, vk::Scroll, false},
    {XK_semicolon, vk::Oem1, false},
    {XK_equal, vk::OemPlus, false},
    {XK_comma, vk::OemComma, false},
    {XK_minus, vk::OemMinus, false},
    {XK_period, vk::OemPeriod, false},
    {XK_slash, vk::Oem2, false},
    {XK_grave, vk::Oem3, false},
    {XK_bracketleft, vk::Oem4, false},
    {XK_backslash, vk::Oem5, false},
    {XK_bracketright, vk::Oem6, false},
    {XK_apostrophe, vk::Oem7, false},
    {XK_less, vk::Oem102, false},
};

} // namespace

std::uint32_t keysymToVirtualKey(unsigned long keysym, bool* extended)
{
    // Cleared first, so the range rules and the not-found path below can return without touching
    // it; only a table match may set it.
    if (extended != nullptr)
        *extended = false;
    // Example: XK_e lies 4 after XK_a, giving 0x41 + 4 = 0x45, the same key that XK_E gives in the
    // next rule.
    if (keysym >= XK_a && keysym <= XK_z)
        return vk::KeyA + static_cast<std::uint32_t>(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z)
        return vk::KeyA + static_cast<std::uint32_t>(keysym - XK_A);
    if (keysym >= XK_0 && keysym <= XK_9)
        return vk::Key0 + static_cast<std::uint32_t>(keysym - XK_0);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return vk::Numpad0 + static_cast<std::uint32_t>(keysym - XK_KP_0);
    // Example: XK_F5 gives 0x70 + 4 = 0x74.
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return vk::F1 + static_cast<std::uint32_t>(keysym - XK_F1);
    // The keysyms in the table lie outside the ranges above, so a new row for a letter, digit or
    // function key would never be reached.
    for (const KeyEntry& entry : kKeyTable) {
        if (entry.keysym == keysym) {
            if (extended != nullptr)
                *extended = entry.extended;
            return entry.virtualKey;
        }
    }
    // Also the result for NoSymbol, which no rule or row matches.
    return 0;
}

} // namespace platform::window
