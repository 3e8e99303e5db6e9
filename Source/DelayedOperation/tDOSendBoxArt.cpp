#include "Source/DelayedOperation/tDOSendBoxArt.h"

#include "Source/UserInterface/tFlashCallbacks.h"

void DOSendBoxArt::run()
{
    FlashCallBacks::sendBoxArt(m_offerIndex, m_texture);
}
