#pragma once

#include "kz/online/contentsharing/kzContentSharingClient.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {
class Texture;
}

// The recommendations page's offers of other games: loads them through the content-sharing client,
// sends them to the menus with their box art, and opens one on request. The sharing manager owns
// it, is the load's listener and hands it the load's completion.
class CrossPromoHandler {
public:
    using Offer = kz::online::UGCCrossPromoOffer;

    static constexpr int32_t kMaxOffers = 4;
    // The offer shown for index 0; showing an offer is an empty operation on this platform.
    static constexpr uint32_t kDefaultOfferId = 0x5A560001u;
    // The code an offer is shown with.
    static constexpr int32_t kShowOfferCode = 253;
    // Box art i is sent kBoxArtFirstFrames + i frames after the offers.
    static constexpr int32_t kBoxArtFirstFrames = 2;

    explicit CrossPromoHandler(kz::online::ContentSharingClient::UGCListener* listener);
    ~CrossPromoHandler();
    CrossPromoHandler(const CrossPromoHandler&) = delete;
    CrossPromoHandler& operator=(const CrossPromoHandler&) = delete;

    // A start while loading only keeps the load (a pending exit is forgotten).
    void startCrossPromoLoad();
    // While loading the offers go when the load ends.
    void clearOffers();
    void openCrossPromo(int32_t index);
    void loadFinished(bool success);
    void doFlashCallBack();

    bool isLoading() const { return m_loading != 0; }
    bool isAbortPending() const { return m_abortPending != 0; }
    const std::vector<Offer>& getOffers() const { return m_offers; }

private:
    // The offer's box art through the texture manager, loaded now; null when it does not load.
    static kz::graphics::Texture* loadBoxArt(Offer& offer);

    uint8_t m_abortPending = 0;
    uint8_t m_loading = 0;
    std::vector<Offer> m_offers;
    kz::online::ContentSharingClient::UGCListener* m_listener;
};
