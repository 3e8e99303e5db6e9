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
    FlashCallBacks::sendUserTrackScreenshotWithOnlineId(getOnlineId(), m_texture, false);
}
