/*
 * Checks two parts of the window layer through plain function calls: the translation of X11
 * keysyms to virtual key codes, and the message queue that carries key, focus and quit messages.
 * The keysym tests run tables through one function. The queue tests post messages and read them
 * back, watching an active flag that follows the focus messages as they are read, not as they are
 * posted. Queue and flag are reached without a handle, so the queue test sets both to a known
 * state first.
 */
#include "platform/window/winKeys.h"
#include "platform/window/winMessages.h"

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include <cstdint>

namespace {

using namespace platform::window;

struct KeyCase {
    unsigned long keysym;
    std::uint32_t virtualKey;
    // Can tell apart keys that share a code: XK_Return and XK_KP_Enter both give 0x0D, and only
    // the second sets it. For 0x24 it is the other way round: XK_Home sets it and XK_KP_Home does
    // not.
    bool extended;
};

TEST(KeyTable, KeysymsMapToTheirVirtualKeys)
{
    const KeyCase cases[] = {
        {XK_a, 0x41, false},          {XK_A, 0x41, false},         {XK_z, 0x5A, false},
        {XK_Z, 0x5A, false},          {XK_0, 0x30, false},         {XK_9, 0x39, false},
        {XK_Up, 0x26, true},          {XK_Down, 0x28, true},       {XK_Left, 0x25, true},
        {XK_Right, 0x27, true},       {XK_Return, 0x0D, false},    {XK_KP_Enter, 0x0D, true},
        {XK_space, 0x20, false},      {XK_Tab, 0x09, false},       {XK_ISO_Left_Tab, 0x09, false},
        {XK_BackSpace, 0x08, false},  {XK_Control_L, 0x11, false}, {XK_Control_R, 0x11, true},
        {XK_Shift_L, 0x10, false},    {XK_Shift_R, 0x10, false},   {XK_Alt_L, 0x12, false},
        {XK_Escape, 0x1B, false},     {XK_Prior, 0x21, true},      {XK_Next, 0x22, true},
        {XK_Home, 0x24, true},        {XK_End, 0x23, true},        {XK_Insert, 0x2D, true},
        {XK_Delete, 0x2E, true},      {XK_F1, 0x70, false},        {XK_F12, 0x7B, false},
        {XK_F24, 0x87, false},        {XK_KP_0, 0x60, false},      {XK_KP_9, 0x69, false},
        {XK_KP_Multiply, 0x6A, false}, {XK_KP_Add, 0x6B, false},   {XK_KP_Subtract, 0x6D, false},
        {XK_KP_Decimal, 0x6E, false}, {XK_KP_Divide, 0x6F, true},  {XK_KP_Home, 0x24, false},
        {XK_KP_Up, 0x26, false},      {XK_KP_Insert, 0x2D, false}, {XK_KP_Delete, 0x2E, false},
        {XK_comma, 0xBC, false},      {XK_period, 0xBE, false},    {XK_minus, 0xBD, false},
        {XK_equal, 0xBB, false},      {XK_semicolon, 0xBA, false}, {XK_slash, 0xBF, false},
        {XK_grave, 0xC0, false},      {XK_bracketleft, 0xDB, false}, {XK_backslash, 0xDC, false},
        {XK_bracketright, 0xDD, false}, {XK_apostrophe, 0xDE, false}, {XK_Caps_Lock, 0x14, false},
        {XK_Pause, 0x13, false},
    };
    for (const KeyCase& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails for either kind of key.
        bool extended = !c.extended;
        EXPECT_EQ(keysymToVirtualKey(c.keysym, &extended), c.virtualKey) << "keysym 0x" << std::hex << c.keysym;
        EXPECT_EQ(extended, c.extended) << "keysym 0x" << std::hex << c.keysym;
    }
}

TEST(KeyTable, KeysymsWithoutAKeyGiveZero)
{
    const unsigned long unknown[] = {NoSymbol, XK_exclam, XK_eacute, XK_F25, XK_Mode_switch, XK_dead_acute, 0x1000000UL};
    for (const unsigned long keysym : unknown) {
        // Starts true because an unknown keysym must clear the flag, not merely leave it alone.
        bool extended = true;
        EXPECT_EQ(keysymToVirtualKey(keysym, &extended), 0u) << "keysym 0x" << std::hex << keysym;
        EXPECT_FALSE(extended);
    }
    // The flag argument may be left out; the virtual key is returned all the same.
    EXPECT_EQ(keysymToVirtualKey(XK_b), 0x42u);
}

TEST(MessageQueue, PostedMessagesComeOutInOrderAndFocusSetsTheActiveFlag)
{
    clearMessages();
    // Starts active, so the false seen later can come only from reading the focus loss.
    setGameWindowActive(true);
    Message key;
    key.type = MessageType::KeyDown;
    key.virtualKey = 0x41;
    postMessage(key);
    Message focus;
    focus.type = MessageType::KillFocus;
    postMessage(focus);
    postQuitMessage();

    Message out;
    ASSERT_TRUE(peekMessage(out));
    EXPECT_EQ(out.type, MessageType::KeyDown);
    EXPECT_EQ(out.virtualKey, 0x41u);
    EXPECT_TRUE(isGameWindowActive()); // the focus loss has not been read yet
    ASSERT_TRUE(peekMessage(out));
    EXPECT_EQ(out.type, MessageType::KillFocus);
    EXPECT_FALSE(isGameWindowActive());
    ASSERT_TRUE(peekMessage(out));
    EXPECT_EQ(out.type, MessageType::Quit);
    // Each successful peek removed its message, so the fourth finds an empty queue.
    EXPECT_FALSE(peekMessage(out));

    focus.type = MessageType::SetFocus;
    postMessage(focus);
    ASSERT_TRUE(peekMessage(out));
    EXPECT_TRUE(isGameWindowActive());
}

TEST(MessageQueue, NoWindowWithoutADisplay)
{
    // Opening fails on this display name, so the calls below run with no window and must report
    // false.
    EXPECT_FALSE(openGameWindow(":none-such-display", "x", 64, 64));
    EXPECT_FALSE(hasGameWindow());
    std::uint32_t w = 0, h = 0;
    EXPECT_FALSE(getClientSize(w, h));
    EXPECT_FALSE(focusGameWindow(10));
    EXPECT_FALSE(parkPointerInCorner()) << "the pointer is moved only inside a game window";
}

} // namespace
