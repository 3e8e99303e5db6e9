#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"

namespace kz::online {

// The feed lists: every feed's first track (a negative feed index, the topic list) or up to 20
// tracks of the one feed asked for, written feed by feed into at most the caller's capacity of
// items; the header strings get each feed's name and icon.
class GMVGetFeedsTask : public GMVPallastreStepTask {
public:
    static constexpr uint32_t kFeedItems = 20;

    GMVGetFeedsTask();
    void setData(Pallastre::PalUGCDownloadedMetaData* items, int32_t capacity, UGCFeedHeaders* headers,
                 const UGCFeedDefinitions* feeds, int32_t feedIndex);

    void handleError(int32_t code, int32_t extendedError) override;

    // The query id of a feed's sort and game type; 0 when the feed has none.
    static uint32_t queryIdFor(int32_t sort, int32_t gameType);
    // The flag bit of a single game type; 0 for another value.
    static uint64_t gameTypeBit(int32_t gameType);

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 ? 16 : 1; }
    int32_t onUGCSuccess(int32_t callParam) override;
    Pallastre::PalUGCDownloadedMetaData* itemForName(int32_t index) override;

private:
    void requestFeeds();
    void requestFeed(const UGCFeedDefinition& feed, bool all);

    Pallastre::PalUGCDownloadedMetaData* m_items = nullptr;
    UGCFeedHeaders* m_headers = nullptr;
    const UGCFeedDefinitions* m_feeds = nullptr;
    int32_t m_itemIndex = 0;
    int32_t m_feedCount = 0;
    int32_t m_itemTotal = 0;
    int32_t m_requestedIndex = 0;
    int32_t m_capacity = 0;
};

} // namespace kz::online
