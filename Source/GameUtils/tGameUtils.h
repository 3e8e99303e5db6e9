#pragma once

#include "kz/base/kzColor.h"

// Gameplay functions shared by the track, the editor, the garage and the menus.
class GameUtils {
public:
    // Hue (0..1 is one full turn), saturation and value.
    struct Hsv {
        float h = 0.0f;
        float s = 0.0f;
        float v = 0.0f;
    };

    // Value is clamped to at most 1; a hue below 0 or of 7/6 and above gives black. Alpha is 1.
    static kz::Color hsvToRgb(const Hsv& hsv);
    // Alpha is ignored; a grey or black colour has hue 0.
    static Hsv rgbToHsv(const kz::Color& color);
};
