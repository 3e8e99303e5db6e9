#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzRef.h"

#include <cstdint>

namespace kz::graphics {
class Texture;
}

// A user track's screenshot handed to the menus once its data have loaded; without a texture the
// menus hear that it failed. The operation takes over its creator's reference of the texture,
// hands it to the menu call when it runs and gives it back with the operation when it never does.
class DOSendScreenshot : public DelayedOperation {
public:
    DOSendScreenshot(kz::graphics::Texture* texture, uint64_t onlineId);
    ~DOSendScreenshot() override;

    void run() override;
    uint64_t getOnlineId() const { return (static_cast<uint64_t>(m_onlineIdHigh) << 32) | m_onlineIdLow; }

    kz::Ref<kz::graphics::Texture> m_texture;
    uint32_t m_onlineIdLow;
    uint32_t m_onlineIdHigh;
};
