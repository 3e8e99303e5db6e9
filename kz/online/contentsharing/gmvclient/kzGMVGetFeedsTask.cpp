/*
 * Fetches the tracks of one feed, or a preview of every feed, and writes a header pair for each
 * definition. Step 0 sends all requests together, and the answers are appended to one shared item
 * array in the order they arrive. The feed's index travels with each request and is stored in its
 * items, which is how they can be told apart later. setData must run first, and its arrays must
 * live until the task ends, since names are filled in after the items.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVGetFeedsTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreMetadata.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"

#include <ctime>
#include <vector>

namespace kz::online {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kAllTimeYears = 100;

// The feed's start: days back from now, or the same date 100 years ago for days 0.
Vexmar::DateTime feedStart(int32_t days)
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // With 7 days the start is now minus 604800 seconds. The multiplication is done in 64 bits, so
    // a large day count does not overflow an int.
    const std::time_t start = days > 0 ? now - static_cast<std::time_t>(days) * kSecondsPerDay : now;
    gmtime_r(&start, &parts);
    // tm_year counts from 1900 and tm_mon from 0, hence the 1900 here and the 1 added to the month
    // below.
    int year = parts.tm_year + 1900;
    if (days <= 0)
        year -= kAllTimeYears;
    return Vexmar::DateTime(static_cast<Vexmar::qUnsignedInt16>(year), static_cast<Vexmar::qByte>(parts.tm_mon + 1),
                            static_cast<Vexmar::qByte>(parts.tm_mday), static_cast<Vexmar::qByte>(parts.tm_hour),
                            static_cast<Vexmar::qByte>(parts.tm_min), static_cast<Vexmar::qByte>(parts.tm_sec));
}

} // namespace

GMVGetFeedsTask::GMVGetFeedsTask() : GMVPallastreStepTask(12, 2, 3) {}

// A negative feedIndex asks for all feeds; otherwise it is a position in the definitions.
void GMVGetFeedsTask::setData(Pallastre::PalUGCDownloadedMetaData* items, int32_t capacity, UGCFeedHeaders* headers,
                              const UGCFeedDefinitions* feeds, int32_t feedIndex)
{
    KZ_LOG_INFO("GMVGetFeedsTask::setData \n");
    m_items = items;
    m_capacity = items != nullptr && capacity > 0 ? capacity : 0;
    m_headers = headers;
    m_feeds = feeds;
    m_requestedIndex = feedIndex;
}

// Picks the stored query for a sort and game type, with 0 for pairs that have none. Highest rated
// with type 2 gives 4 and with all types 5, while newest with all types gives 0, and requestFeed
// then sends nothing.
uint32_t GMVGetFeedsTask::queryIdFor(int32_t sort, int32_t gameType)
{
    const bool single = gameType == 0 || gameType == 2 || gameType == 3;
    const bool all = gameType == UGCFeedDefinition::kGameTypeAll;
    switch (sort) {
    case UGCFeedDefinition::SortHighestRated:
        return single ? 4 : all ? 5 : 0;
    case UGCFeedDefinition::SortNewest:
        return single ? 2 : 0;
    case UGCFeedDefinition::SortMostDownloaded:
        return all ? 3 : 0;
    default:
        return 0;
    }
}

uint64_t GMVGetFeedsTask::gameTypeBit(int32_t gameType)
{
    static constexpr uint64_t kBits[] = {1024, 512, 2048, 4096, 8192};
    // The range test guards the table: type 2 gives 2048, while 5 or -1 gives 0.
    return gameType >= 0 && gameType < 5 ? kBits[gameType] : 0;
}

void GMVGetFeedsTask::handleError(int32_t code, int32_t extendedError)
{
    KZ_LOG_INFO("Get feeds, error: %d \n", static_cast<int>(code));
    GMVPallastreStepTask::handleError(code, extendedError);
}

void GMVGetFeedsTask::runStep(int32_t step)
{
    if (step == 0) {
        if (!pallastre::isSignedIn(m_userIndex)) {
            handleError(16, 0);
            return;
        }
        requestFeeds();
        return;
    }
    KZ_LOG_INFO("GetFeeds done: %d feeds, %d items\n", static_cast<int>(m_feedCount), static_cast<int>(m_itemTotal));
    m_value = static_cast<uint64_t>(m_itemTotal);
    m_value2 = static_cast<uint64_t>(m_feedCount);
    m_value3 = m_requestedIndex;
}

void GMVGetFeedsTask::requestFeeds()
{
    m_feedCount = m_feeds != nullptr ? m_feeds->getCount() : 0;
    m_itemIndex = 0;
    m_itemTotal = 0;
    if (m_headers != nullptr) {
        // Each feed takes two slots, its name at 2i and its icon at 2i + 1. For 3 feeds the last
        // index is 5 and the length 6. With no feeds, 2 * 0 - 1 would be -1, so growing is
        // skipped.
        if (m_feedCount > 0)
            m_headers->atGrow(2 * m_feedCount - 1);
        m_headers->truncate(2 * m_feedCount);
    }
    const bool all = m_requestedIndex < 0;
    // A position past the end matches no feed: the headers are still written, but nothing is
    // requested.
    const bool known = !all && m_requestedIndex < m_feedCount;
    // Holds the machine until every feed is asked for.
    ++m_pendingLookups;
    for (int32_t i = 0; i < m_feedCount; ++i) {
        const UGCFeedDefinition& feed = (*m_feeds)[i];
        // Feeds are compared by feedIndex and not by position, so definitions that share the index
        // are fetched together.
        const bool fetch = all || (known && feed.feedIndex == (*m_feeds)[m_requestedIndex].feedIndex);
        if (m_headers != nullptr) {
            (*m_headers)[2 * i] = feed.displayName;
            (*m_headers)[2 * i + 1] = feed.iconId;
        }
        KZ_LOG_INFO("FeedHeaderCustom[%d] = %s:  toGet=%s\n", static_cast<int>(i), feed.displayName.getData(),
                    fetch ? "YES" : "NO");
        if (fetch && !isComplete())
            requestFeed(feed, all);
    }
    // The hold must be dropped before goOn, or it would still count as an open lookup.
    --m_pendingLookups;
    goOn();
}

void GMVGetFeedsTask::requestFeed(const UGCFeedDefinition& feed, bool all)
{
    GMVUserGeneratedContentService* service = ugcService();
    if (service == nullptr)
        return;
    if (feed.gameType == UGCFeedDefinition::kGameTypeList) {
        const int32_t listed = feed.listed != nullptr && feed.listedCount > 0 ? feed.listedCount : 0;
        // A preview of all feeds takes only the first listed track. A list of 5 gives 1 in that
        // case and 5 when the feed is asked for alone; an empty list gives 0.
        const uint32_t count = static_cast<uint32_t>(all && listed > 1 ? 1 : listed);
        service->downloadTracksMetadataAndBlob(feed.listed, count, &GMVPallastreTaskCallBackHandler::ugcCompletion,
                                               beginUGCCall(feed.feedIndex));
        return;
    }
    const uint32_t queryId = queryIdFor(feed.sort, feed.gameType);
    if (queryId == 0)
        return;
    std::vector<uint32_t> ids;
    std::vector<Vexmar::Variant> values;
    // The flags filter is left out for all game types, as gameTypeBit has a bit only for types 0
    // to 4.
    if (feed.gameType != UGCFeedDefinition::kGameTypeAll) {
        ids.push_back(Pallastre::PropertyFlags);
        values.emplace_back(static_cast<Vexmar::qUnsignedInt64>(gameTypeBit(feed.gameType)));
    }
    ids.push_back(Pallastre::PropertyCreated);
    values.emplace_back(feedStart(feed.days));
    // One track per feed is enough when all are asked for; a single feed gets up to kFeedItems.
    service->queryTracksMetadataAndBlob(queryId, 0, all ? 1 : kFeedItems, ids.data(), values.data(),
                                        static_cast<uint32_t>(ids.size()), &GMVPallastreTaskCallBackHandler::ugcCompletion,
                                        beginUGCCall(feed.feedIndex));
}

int32_t GMVGetFeedsTask::onUGCSuccess(int32_t callParam)
{
    GMVUserGeneratedContentService* service = GMVUserGeneratedContentService::getInstance();
    if (service == nullptr)
        return 0;
    // Keeps the task open while the list is walked, since a name lookup may be answered at once.
    ++m_pendingLookups;
    for (const Vexmar::UGCContentWithMetadataBlob& content : service->getMetadataAndBlobResults()) {
        if (m_itemIndex >= m_capacity) {
            KZ_LOG_WARNING("Feed %d: track %lld dropped, the %d items are full\n", static_cast<int>(callParam),
                           static_cast<long long>(content.m_idContent), static_cast<int>(m_capacity));
            // The loop goes on instead of stopping, so every dropped track is logged.
            continue;
        }
        Pallastre::PalUGCDownloadedMetaData& item = m_items[m_itemIndex];
        readContentWithBlob(content, item);
        item.feedId = callParam;
        KZ_LOG_INFO("FeedItem[%d]: ContentID=%lld; type=%d; name=%s; uiFeedIndex=%d; metaBlobSize=%d\n",
                    static_cast<int>(m_itemIndex), static_cast<long long>(item.contentId), static_cast<int>(item.flags),
                    item.name.getData(), static_cast<int>(callParam), static_cast<int>(item.metadataBlobSize));
        // m_itemIndex runs on across feeds, so a second answer continues behind the first. It
        // moves up before the lookup because itemForName accepts only indexes below it.
        const int32_t index = m_itemIndex++;
        ++m_itemTotal;
        lookUpCreatorName(item, index, true);
    }
    --m_pendingLookups;
    return 0;
}

Pallastre::PalUGCDownloadedMetaData* GMVGetFeedsTask::itemForName(int32_t index)
{
    return m_items != nullptr && index >= 0 && index < m_itemIndex ? &m_items[index] : nullptr;
}

} // namespace kz::online
