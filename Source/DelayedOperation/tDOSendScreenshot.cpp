#include "Source/DelayedOperation/tDOSendScreenshot.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "kz/graphics/kzTexture.h"

void DOSendScreenshot::run()
{
    if (m_texture == nullptr) {
        FlashCallBacks::userTrackScreenshotLoadFailed(getOnlineId(), false);
        return;
    }
    m_texture->waitForData(true);
    kz::graphics::Texture* texture = m_texture;
    m_texture = nullptr;
    FlashCallBacks::sendUserTrackScreenshotWithOnlineId(getOnlineId(), texture, false);
}

DOSendScreenshot::~DOSendScreenshot()
{
    if (m_texture != nullptr)
        m_texture->release();
}
