#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

#include <cstdint>

namespace kz::graphics {
class Texture;
}

// A cross-promotion image handed to the menus. The operation holds one reference of the texture,
// given to the menu call when it runs and released with the operation when it never does.
class DOSendBoxArt : public DelayedOperation {
public:
    DOSendBoxArt(kz::graphics::Texture* texture, uint32_t offerIndex) : m_texture(texture), m_offerIndex(offerIndex) {}
    ~DOSendBoxArt() override;

    void run() override;

    kz::graphics::Texture* m_texture;
    uint32_t m_offerIndex;
};
