#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace SnsGraph {

// The game's screenshot provider, which the social network's photo post asks for a picture of the
// screen: a request, polls until the picture file is written, and the word that it is done.
class IScreenShotCall {
public:
    virtual ~IScreenShotCall() = default;
    // -1 while a picture is pending, else 0: the screen is grabbed at the end of a drawn frame.
    virtual int32_t requestShot(float x, float y, float width, float height, uint8_t flag) = 0;
    // 0 while pending; 1 with the picture file's path once written (the provider forgets it then);
    // the provider's error code, with the path emptied, when the picture could not be made.
    virtual int32_t pollShot(kz::String& path) = 0;
    virtual void notifyShot(int32_t code) = 0;
};

} // namespace SnsGraph
