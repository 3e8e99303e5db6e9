#pragma once

#include "kz/gameswf/kzMenuTextBatches.h"

namespace kz {

// The video placed on a menu clip as the text batches draw it: the engine's video object
// (a VideoDecoder::Video) copies its current picture into its next set of plane textures, whose
// Y, U and V textures are then shown.
class MenuVideoPlanes : public MenuTextBatches::VideoSource {
public:
    bool currentPlanes(void* video, graphics::Texture* planes[3]) override;
};

} // namespace kz
