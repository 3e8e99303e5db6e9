#include "Source/DelayedOperation/tDOSendBoxArt.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "kz/graphics/kzTexture.h"

void DOSendBoxArt::run()
{
    kz::graphics::Texture* texture = m_texture;
    m_texture = nullptr;
    FlashCallBacks::sendBoxArt(m_offerIndex, texture);
}

DOSendBoxArt::~DOSendBoxArt()
{
    if (m_texture != nullptr)
        m_texture->release();
}
