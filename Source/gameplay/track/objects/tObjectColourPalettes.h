#pragma once

#include "kz/base/kzColor.h"

// The fixed colour palettes of colourable track objects. Each colourable part of an object
// definition names a palette by number; a new object takes colour 0 of it, and the editor offers
// the others. The table is process-wide and never changes once built.
class ObjectColourPalettes {
public:
    static constexpr int kPaletteCount = 15;

    // Builds the table on the first call; later calls add nothing. Safe from any thread.
    static void build();

    // The palettes built so far: 0 before build, kPaletteCount after.
    static int getPaletteCount();
    // The colours of palette p; 0 for a palette that does not exist.
    static int getColourCount(int palette);
    // Colour c of palette p (red, green, blue, alpha in 0..1), or null when there is none.
    static const kz::Color* getColour(int palette, int colour);
};

// The track's initialisation builds the palettes through this call.
inline void buildObjectColourPalettes()
{
    ObjectColourPalettes::build();
}
