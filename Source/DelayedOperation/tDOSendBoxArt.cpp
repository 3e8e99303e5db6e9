/*
 * Hands a texture and its offer index to the menus.
 */
#include "Source/DelayedOperation/tDOSendBoxArt.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "kz/graphics/kzTexture.h"

DOSendBoxArt::DOSendBoxArt(kz::graphics::Texture* texture, uint32_t offerIndex)
    : m_texture(kz::Ref<kz::graphics::Texture>::adopt(texture)), m_offerIndex(offerIndex)
{
}

void DOSendBoxArt::run()
{
    // detach() empties m_texture, so the destructor does not release the reference passed on.
    FlashCallBacks::sendBoxArt(m_offerIndex, m_texture.detach());
}

DOSendBoxArt::~DOSendBoxArt() = default;
