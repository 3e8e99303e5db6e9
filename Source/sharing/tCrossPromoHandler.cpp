/*
 * Loads up to four offers of other games, passes them to the menus as one array and then sends
 * their pictures one by one. startCrossPromoLoad gives the client a pointer to m_offers, and
 * loadFinished must be called when that load ends, since it resets m_loading and triggers the menu
 * call. While m_loading is set the vector belongs to the load, so clearOffers just records an
 * abort that loadFinished carries out. The menus number the offers from 1, and openCrossPromo
 * turns such a number back into an offer id.
 */
#include "Source/sharing/tCrossPromoHandler.h"

#include "Source/DelayedOperation/tDOSendBoxArt.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/swf/as_array.h"
#include "kz/system/kzServiceRegistry.h"

#include <string>

namespace {

// The friends line: the text with "%NUMBER%" replaced by the count, or the "be first" text for 0.
kz::String friendsLine(const std::string& friendsText, const kz::String& beFirst, uint32_t count)
{
    if (count == 0)
        return beFirst;
    std::string text = friendsText;
    const std::string number = std::to_string(count);
    // The search goes on behind the inserted digits, so replaced text is not scanned again. The 8
    // is the length of "%NUMBER%": with a count of 12, "%NUMBER% friends" becomes "12 friends".
    for (size_t at = text.find("%NUMBER%"); at != std::string::npos; at = text.find("%NUMBER%", at + number.size()))
        text.replace(at, 8, number);
    return kz::String(text.c_str());
}

} // namespace

CrossPromoHandler::CrossPromoHandler(kz::online::ContentSharingClient::UGCListener* listener) : m_listener(listener)
{
}

CrossPromoHandler::~CrossPromoHandler() = default;

void CrossPromoHandler::startCrossPromoLoad()
{
    // The client is still filling m_offers, so no second request goes out; dropping the abort lets
    // the running load deliver its offers.
    if (m_loading != 0) {
        m_abortPending = 0;
        return;
    }
    KZ_LOG_INFO("Start cross promo\n");
    clearOffers();
    // Set before the request, so that a completion arriving inside the call finds the load marked
    // and its reset to 0 lasts.
    m_loading = 1;
    kz::online::ContentSharingClient* client = kz::online::ContentSharingClient::getInstance();
    if (client == nullptr) {
        loadFinished(false);
        return;
    }
    client->loadCrossPromo(&m_offers, kMaxOffers, m_listener);
}

void CrossPromoHandler::clearOffers()
{
    if (m_loading != 0) {
        m_abortPending = 1;
        return;
    }
    // Swapping with an empty vector also gives back the capacity, which clear() would keep.
    std::vector<Offer>().swap(m_offers);
}

void CrossPromoHandler::loadFinished(bool success)
{
    if (m_abortPending != 0) {
        m_abortPending = 0;
        // This must reach 0 before clearOffers runs; otherwise clearOffers would record another
        // abort and keep the offers.
        m_loading = 0;
        clearOffers();
        return;
    }
    // A client never gives more than it was asked for; kept within the menus' four if it did.
    if (m_offers.size() > static_cast<size_t>(kMaxOffers))
        m_offers.resize(kMaxOffers);
    KZ_LOG_INFO("Load finished, data size %d\n ", static_cast<int>(m_offers.size()));
    if (success && !m_offers.empty())
        doFlashCallBack();
    else
        KZ_LOG_INFO("Zero results in cross promo (success %d)\n", success ? 1 : 0);
    m_loading = 0;
}

void CrossPromoHandler::doFlashCallBack()
{
    const std::string friendsText = GameModeRace::localize("RECOMMENDATIONS_MENU_FRIENDS_PLAYED_THIS_GAME").getData();
    const kz::String beFirst = GameModeRace::localize("RECOMMENDATIONS_MENU_BE_FIRST");
    {
        // The lock covers the building and queueing of menu objects; the block ends it before the
        // slower texture loads below.
        const MenuHeapLock heap;
        gameswf::as_array* offers = newMenuArray();
        if (offers == nullptr) {
            KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.crossPromoLoaded");
        } else {
            // Holds a reference to the array while the items are made and pushed.
            const gameswf::as_value keep(offers);
            for (const Offer& offer : m_offers) {
                KZ_LOG_INFO("OfferId 0x%llx\n", static_cast<unsigned long long>(offer.offerId));
                KZ_LOG_INFO("Title %s\n", offer.title.getData() != nullptr ? offer.title.getData() : "");
                KZ_LOG_INFO("Description %s\n",
                            offer.description.getData() != nullptr ? offer.description.getData() : "");
                KZ_LOG_INFO("Image size %d\n", static_cast<int>(offer.image.size()));
                gameswf::as_object* item = newMenuObject();
                if (item == nullptr)
                    continue;
                item->set_member("title", gameswf::as_value(offer.title.getData()));
                item->set_member("description", gameswf::as_value(offer.description.getData()));
                item->set_member("friends",
                                 gameswf::as_value(friendsLine(friendsText, beFirst, offer.friendsCount).getData()));
                offers->push(gameswf::as_value(item));
            }
            queueMenuCall(FlashCallBacks::kMenuRow, "MenuManager.execute.crossPromoLoaded", keep);
        }
    }
    GameBase* game = GameBase::getInstance();
    for (size_t i = 0; i < m_offers.size(); ++i) {
        kz::graphics::Texture* texture = loadBoxArt(m_offers[i]);
        KZ_LOG_INFO(texture != nullptr ? "Great success loading texture!\n" : "Tex could not be loaded\n");
        // The picture carries the offer's number counted from 1, because index 0 means the default
        // offer in openCrossPromo. The third offer (i = 2) is sent as 3 after 2 + 2 = 4 frames. A
        // null texture is sent as well.
        auto* send = new DOSendBoxArt(texture, static_cast<uint32_t>(i + 1));
        if (game == nullptr || game->m_pDelayedOperationQueue == nullptr) {
            delete send;
            continue;
        }
        game->m_pDelayedOperationQueue->queueOperation(send, FlashCallBacks::kMenuRow,
                                                       kBoxArtFirstFrames + static_cast<int32_t>(i));
    }
}

kz::graphics::Texture* CrossPromoHandler::loadBoxArt(Offer& offer)
{
    auto* textures = kz::getService<kz::graphics::TextureManager>();
    if (textures == nullptr || offer.image.empty())
        return nullptr;
    // The bytes open under a registered name only for the load.
    kz::String name = kz::file::registerMemoryBlock(offer.image.data(), static_cast<int>(offer.image.size()));
    if (name.isEmpty())
        return nullptr;
    // Kept without the extension, because the block has to be unregistered under the name it was
    // registered with.
    const kz::String block = name;
    name.append(".dds");
    kz::Ref<kz::graphics::Texture> texture =
        kz::Ref<kz::graphics::Texture>::adopt(textures->getTexture(name.getData(), 0, false));
    // The wait has to come before the block is unregistered, since the texture's data is read from
    // it.
    if (texture)
        texture->waitForData(true);
    kz::file::unregisterMemoryBlock(block);
    if (texture && (texture->getWidth() <= 0 || texture->getHeight() <= 0))
        texture.reset();
    // The reference taken by adopt passes to the caller.
    return texture.detach();
}

void CrossPromoHandler::openCrossPromo(int32_t index)
{
    KZ_LOG_INFO("open cross promo, index %d\n", static_cast<int>(index));
    TelemetryManager* telemetry = TelemetryManager::get();
    uint32_t high = 0;
    uint32_t low = 0;
    if (index == 0) {
        high = kDefaultOfferId;
    } else if (index >= 1 && index <= static_cast<int32_t>(m_offers.size())) {
        // The id is logged as two 32-bit halves, and telemetry gets just the upper one: the
        // default offer has 0x5A560001 above and 0 below.
        const uint64_t id = m_offers[static_cast<size_t>(index - 1)].offerId;
        high = static_cast<uint32_t>(id >> 32);
        low = static_cast<uint32_t>(id);
    } else {
        if (telemetry != nullptr)
            telemetry->setStatCrossPromo(0, index);
        return;
    }
    // No marketplace component on this platform: showing the offer does nothing.
    KZ_LOG_INFO("Show offer 0x%08x%08x (code %d)\n", high, low, static_cast<int>(kShowOfferCode));
    if (telemetry != nullptr)
        telemetry->setStatCrossPromo(static_cast<int32_t>(high), index);
}
