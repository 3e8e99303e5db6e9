#pragma once

// What an X server shows in a window (or on its whole screen), read over a connection of its own.
// Include it after gtest: the X headers' macros (None, Bool) would rename gtest's names.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

namespace zvtest {

// The window's pixels as red, green, blue, width by height from its corner; window 0 reads the
// screen (the root window). Empty when the display can't be opened or the window read.
inline std::vector<uint8_t> readWindowRgb(const char* displayName, unsigned long window, uint32_t width,
                                          uint32_t height)
{
    std::vector<uint8_t> rgb;
    ::Display* x = XOpenDisplay(displayName);
    if (x == nullptr)
        return rgb;
    XSync(x, False);
    if (XImage* image =
            XGetImage(x, window != 0 ? window : DefaultRootWindow(x), 0, 0, width, height, AllPlanes, ZPixmap)) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t px = 0; px < width; ++px) {
                const unsigned long pixel = XGetPixel(image, int(px), int(y));
                rgb.push_back(uint8_t((pixel & image->red_mask) >> 16));
                rgb.push_back(uint8_t((pixel & image->green_mask) >> 8));
                rgb.push_back(uint8_t(pixel & image->blue_mask));
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(x);
    return rgb;
}

} // namespace zvtest
