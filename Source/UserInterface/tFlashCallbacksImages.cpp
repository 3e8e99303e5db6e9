// The game-to-menu calls of the pictures the game loads for the menus: user-track screenshots,
// box art and the cross-promotion image, each attached to the target clips the movie names.
#include "Source/DelayedOperation/tDOSendScreenshot.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/kzTexture.h"
#include "kz/swf/as_array.h"
#include "kz/swf/display/character.h"

namespace flash_images {

// At most this many target clips take a screenshot.
constexpr int32_t kMaxTargets = 255;

// The texture on the clip, when the value is a display character; the clip keeps a reference of
// its own.
void attachTexture(const gameswf::as_value& target, kz::graphics::Texture* texture)
{
    auto* clip = dynamic_cast<gameswf::character*>(target.to_object());
    if (clip != nullptr)
        clip->set_engine_texture(texture);
}

// The caller's reference, which each sending call below takes over and gives back at its end.
kz::Ref<kz::graphics::Texture> takeTexture(kz::graphics::Texture* texture)
{
    return kz::Ref<kz::graphics::Texture>::adopt(texture);
}

} // namespace flash_images

void FlashCallBacks::userTrackScreenshotLoadFailed(uint64_t onlineId, bool deferred)
{
    const char* path = "MenuManager.execute.userTrackScreenshotLoadFailed";
    if (deferred)
        queueMenuCall(kMenuRow, path, menuIdValue(onlineId));
    else
        callFunction(path, menuIdValue(onlineId));
}

void FlashCallBacks::userTrackScreenshotLoadFailedLocal(uint16_t localId, bool deferred)
{
    const char* path = "MenuManager.execute.userTrackScreenshotLoadFailed";
    if (deferred)
        queueMenuCall(kMenuRow, path, static_cast<int>(localId));
    else
        callFunction(path, Value(static_cast<int>(localId)));
}

void FlashCallBacks::sendUserTrackScreenshotWithOnlineId(uint64_t onlineId, kz::graphics::Texture* texture,
                                                         bool deferred)
{
    using namespace flash_images;
    if (texture == nullptr) {
        userTrackScreenshotLoadFailed(onlineId, deferred);
        return;
    }
    kz::Ref<kz::graphics::Texture> held = takeTexture(texture);
    if (deferred) {
        // A texture still loading never reaches the movie: the Menu row gets it once its data are
        // there, with this call's reference.
        texture->waitForData(true);
        GameBase* game = GameBase::getInstance();
        if (game == nullptr || game->m_pDelayedOperationQueue == nullptr)
            return;
        game->m_pDelayedOperationQueue->queueOperation(new DOSendScreenshot(held.detach(), onlineId), kMenuRow, 0);
        return;
    }
    KZ_LOG_INFO(" Sending UT Scr Texture for %llu \r\n", static_cast<unsigned long long>(onlineId));
    const Value targets = callFunction("MenuManager.execute.getUserTrackScreenshotTarget", menuIdValue(onlineId));
    if (targets.is_undefined()) {
        KZ_LOG_INFO("No Target clip on screen For User Track Screenshot.\n");
    } else if (gameswf::as_object* object = targets.to_object(); object != nullptr && object->is_array()) {
        const auto* array = static_cast<gameswf::as_array*>(object);
        const int32_t count = array->size() < kMaxTargets ? array->size() : kMaxTargets;
        for (int32_t i = 0; i < count; ++i)
            attachTexture(array->at(i), texture);
    }
}

void FlashCallBacks::sendScreenCapture(uint16_t localId, kz::graphics::Texture* texture, bool deferred)
{
    kz::Ref<kz::graphics::Texture> held = flash_images::takeTexture(texture);
    GameBase* game = GameBase::getInstance();
    UserTrackManager* tracks = game != nullptr ? game->m_pUserTrackManager : nullptr;
    const UserTrackInfo* info = texture != nullptr && tracks != nullptr ? tracks->getUserTrackInfo(localId) : nullptr;
    if (info != nullptr) {
        sendUserTrackScreenshotWithOnlineId(info->onlineId, held.detach(), deferred);
        return;
    }
    held.reset();
    userTrackScreenshotLoadFailedLocal(localId, deferred);
}

void FlashCallBacks::sendBoxArt(uint32_t offerIndex, kz::graphics::Texture* texture)
{
    if (texture == nullptr) {
        callFunction("MenuManager.execute.boxArtLoadFailed", Value(static_cast<double>(offerIndex)));
        return;
    }
    const kz::Ref<kz::graphics::Texture> held = flash_images::takeTexture(texture);
    const Value target =
        callFunction("MenuManager.execute.getXpromoImageTarget", Value(static_cast<double>(offerIndex)));
    if (target.is_undefined())
        KZ_LOG_INFO("No Target clip on screen For boxart %d\n", static_cast<int>(offerIndex));
    else
        flash_images::attachTexture(target, texture);
}

void FlashCallBacks::sendXpromoImage(uint8_t imageIndex, kz::graphics::Texture* texture)
{
    if (texture == nullptr) {
        KZ_LOG_INFO("XPROMO TEXTURE IS NULL!\n");
        return;
    }
    const kz::Ref<kz::graphics::Texture> held = flash_images::takeTexture(texture);
    const Value target = callFunction("MenuManager.execute.getXpromoImageTarget", Value(static_cast<int>(imageIndex)));
    if (target.is_undefined())
        KZ_LOG_INFO("No Target clip for xPromo image!\n");
    else
        flash_images::attachTexture(target, texture);
}
