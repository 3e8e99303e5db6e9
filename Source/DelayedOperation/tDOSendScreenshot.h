#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

#include <cstdint>

namespace kz::graphics {
class Texture;
}

// A user track's screenshot handed to the menus once its data have loaded; without a texture the
// menus hear that it failed. The operation holds one reference of the texture, given to the menu
// call when it runs and released with the operation when it never does.
class DOSendScreenshot : public DelayedOperation {
public:
    DOSendScreenshot(kz::graphics::Texture* texture, uint64_t onlineId)
        : m_texture(texture), m_onlineIdLow(static_cast<uint32_t>(onlineId)),
          m_onlineIdHigh(static_cast<uint32_t>(onlineId >> 32))
    {
    }
    ~DOSendScreenshot() override;

    void run() override;
    uint64_t getOnlineId() const { return (static_cast<uint64_t>(m_onlineIdHigh) << 32) | m_onlineIdLow; }

    kz::graphics::Texture* m_texture;
    uint32_t m_onlineIdLow;
    uint32_t m_onlineIdHigh;
};
