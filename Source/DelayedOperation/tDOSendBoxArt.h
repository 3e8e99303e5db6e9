#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

#include <cstdint>

namespace kz::graphics {
class Texture;
}

// A cross-promotion image handed to the menus; the producer keeps the texture alive until it ran.
class DOSendBoxArt : public DelayedOperation {
public:
    DOSendBoxArt(kz::graphics::Texture* texture, uint32_t offerIndex) : m_texture(texture), m_offerIndex(offerIndex) {}

    void run() override;

    kz::graphics::Texture* m_texture;
    uint32_t m_offerIndex;
};
