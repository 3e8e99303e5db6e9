#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzRef.h"

#include <cstdint>

namespace kz::graphics {
class Texture;
}

// A cross-promotion image handed to the menus. The operation takes over its creator's reference of
// the texture, hands it to the menu call when it runs and gives it back with the operation when it
// never does.
class DOSendBoxArt : public DelayedOperation {
public:
    DOSendBoxArt(kz::graphics::Texture* texture, uint32_t offerIndex);
    ~DOSendBoxArt() override;

    void run() override;

    kz::Ref<kz::graphics::Texture> m_texture;
    uint32_t m_offerIndex;
};
