/*
 * Delivers a screenshot to the menus, or reports the failure when there is no texture, both under
 * the same online id.
 */
#include "Source/DelayedOperation/tDOSendScreenshot.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "kz/graphics/kzTexture.h"

// The id is kept in two halves: 0x0000000500000007 becomes low 7 and high 5, which getOnlineId()
// joins again.
DOSendScreenshot::DOSendScreenshot(kz::graphics::Texture* texture, uint64_t onlineId)
    : m_texture(kz::Ref<kz::graphics::Texture>::adopt(texture)), m_onlineIdLow(static_cast<uint32_t>(onlineId)),
      m_onlineIdHigh(static_cast<uint32_t>(onlineId >> 32))
{
}

void DOSendScreenshot::run()
{
    if (!m_texture) {
        FlashCallBacks::userTrackScreenshotLoadFailed(getOnlineId(), false);
        return;
    }
    m_texture->waitForData(true);
    FlashCallBacks::sendUserTrackScreenshotWithOnlineId(getOnlineId(), m_texture.detach(), false);
}

DOSendScreenshot::~DOSendScreenshot() = default;
