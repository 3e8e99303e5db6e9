/*
 * Runs a track search in two stages: step 0 makes sure the author is known by id, and step 1 sends
 * the query. The answer fills the caller's result array, and a creator name is then looked up for
 * each track kept. Lookups may answer at once or later, so m_pendingLookups counts the open ones
 * and keeps the machine from moving on too early. The query belongs to the task and is freed at
 * the end or on an error.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVEnumerateContentTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreMetadata.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"
#include "kz/online/friends/kzGamertagCacheClient.h"

#include <vector>

namespace kz::online {

GMVEnumerateContentTask::GMVEnumerateContentTask(Pallastre::PalUGCDownloadedMetaData* results, int32_t maxResults,
                                                 UGCSearchQuery* query)
    : GMVPallastreStepTask(10, 3, 4), m_results(results), m_maxResults(maxResults > 0 ? maxResults : 0),
      m_query(query)
{
}

void GMVEnumerateContentTask::handleError(int32_t code, int32_t extendedError)
{
    KZ_LOG_INFO("Pallastre error: %d, 0x%x \n", static_cast<int>(code), static_cast<unsigned>(extendedError));
    GMVPallastreStepTask::handleError(code, extendedError);
    // Cleared after the base has handled the error. Answers that arrive late then find no array to
    // write to, as onUGCSuccess and itemForName both test it.
    m_results = nullptr;
    m_query.reset();
}

void GMVEnumerateContentTask::runStep(int32_t step)
{
    switch (step) {
    case 0:
        m_signInState = pallastre::signInState(m_userIndex);
        if (!pallastre::isSignedIn(m_userIndex) || m_query == nullptr) {
            handleError(13, 0);
            return;
        }
        resolveAuthor();
        return;
    case 1:
        // An unknown author is not an error: the search is skipped and the task ends with 0
        // results. Searching anyway would leave out the creator filter, as the id is 0, and bring
        // tracks by anyone.
        if (m_authorNotFound != 0) {
            goOn();
            return;
        }
        search();
        return;
    default:
        m_value = static_cast<uint64_t>(m_resultCount);
        m_query.reset();
        KZ_LOG_INFO("Enumeration task done \n");
        return;
    }
}

void GMVEnumerateContentTask::resolveAuthor()
{
    // An id given by the caller wins over the name. Otherwise the local cache is asked first, and
    // only a pid of 0 leads to a request.
    if (m_query->authorId == 0 && !m_query->authorName.isEmpty()) {
        GamertagCacheClient* cache = GamertagCacheClient::getInstance();
        const uint64_t pid = cache != nullptr ? cache->getPid(m_query->authorName.getData()) : 0;
        if (pid == 0) {
            // The answer runs the machine on; it may come at once.
            ++m_pendingLookups;
            if (GMVPallastreTaskCallBackHandler* handler = GMVPallastreTaskCallBackHandler::get())
                handler->fetchUID(m_query->authorName.getData(), this, 0);
            return;
        }
        m_query->authorId = pid;
    }
    goOn();
}

void GMVEnumerateContentTask::onUIDFetchCompleted(const char* name, uint64_t uid, int32_t)
{
    KZ_LOG_INFO("UID fetch result %lld for %s\n", static_cast<long long>(uid), name != nullptr ? name : "");
    // The query is gone if the task failed while the lookup was open.
    if (m_query != nullptr)
        m_query->authorId = uid;
    m_authorNotFound = uid == 0 ? 1 : 0;
    if (m_pendingLookups > 0)
        --m_pendingLookups;
    // The count has to fall before this test, or the last answer would not move the machine on.
    if (m_pendingLookups == 0)
        goOn();
}

void GMVEnumerateContentTask::search()
{
    // The two lists run in parallel: values[i] is the value for property ids[i], so each filter
    // must add to both. Fields left at 0 add no filter.
    std::vector<uint32_t> ids;
    std::vector<Vexmar::Variant> values;
    const UGCSearchQuery& query = *m_query;
    if (query.searchByName != 0) {
        ids.push_back(Pallastre::PropertyName);
        values.emplace_back(query.trackName.getData());
    }
    if (query.flags != 0) {
        ids.push_back(Pallastre::PropertyFlags);
        values.emplace_back(static_cast<Vexmar::qUnsignedInt64>(query.flags));
    }
    if (query.tag != 0) {
        ids.push_back(Pallastre::PropertyTag1);
        values.emplace_back(static_cast<Vexmar::qInt64>(query.tag));
    }
    if (query.authorId != 0) {
        ids.push_back(Pallastre::PropertyCreator);
        values.emplace_back(static_cast<Vexmar::qUnsignedInt64>(query.authorId));
    }
    const Vexmar::DateTime date(query.year, static_cast<Vexmar::qByte>(query.month), static_cast<Vexmar::qByte>(query.day),
                                static_cast<Vexmar::qByte>(query.hour), static_cast<Vexmar::qByte>(query.minute),
                                static_cast<Vexmar::qByte>(query.second));
    // A year below 1900, such as 0, means the search has no date filter.
    if (query.year >= 1900 && date.IsValid()) {
        ids.push_back(Pallastre::PropertyCreated);
        values.emplace_back(date);
    }
    if (GMVUserGeneratedContentService* service = ugcService())
        service->queryTracksMetadataAndBlob(queryIdForSort(query.sort), 0, static_cast<uint32_t>(m_maxResults),
                                            ids.data(), values.data(), static_cast<uint32_t>(ids.size()),
                                            &GMVPallastreTaskCallBackHandler::ugcCompletion, beginUGCCall(0));
}

int32_t GMVEnumerateContentTask::onUGCSuccess(int32_t)
{
    GMVUserGeneratedContentService* service = GMVUserGeneratedContentService::getInstance();
    // Only state 2 holds a search answer, and the array is null after an error.
    if (m_state != 2 || service == nullptr || m_results == nullptr)
        return 0;
    const auto& contents = service->getMetadataAndBlobResults();
    // The size is widened to a signed type, so the comparison with the signed maximum does not mix
    // signs.
    if (static_cast<int64_t>(contents.size()) > m_maxResults)
        KZ_LOG_WARNING("Search answered %d tracks: the first %d are kept\n", static_cast<int>(contents.size()),
                       static_cast<int>(m_maxResults));
    // Holds the machine while the names are asked for: an answer given at once must not end the
    // task in the middle of the list.
    ++m_pendingLookups;
    m_resultCount = 0;
    int32_t index = 0;
    for (const Vexmar::UGCContentWithMetadataBlob& content : contents) {
        if (index >= m_maxResults)
            break;
        Pallastre::PalUGCDownloadedMetaData& item = m_results[index];
        readContentWithBlob(content, item);
        KZ_LOG_INFO("SearchResult[%d]: ContentID=%lld; type=%d; name=%s; metaBlobSize=%d\n", static_cast<int>(index),
                    static_cast<long long>(item.contentId), static_cast<int>(item.flags), item.name.getData(),
                    static_cast<int>(item.metadataBlobSize));
        // The count is raised before the lookup because itemForName accepts only indexes below it.
        // For the first track it becomes 1 and index 0 is passed, so even a name that comes at
        // once finds its item.
        m_resultCount = ++index;
        lookUpCreatorName(item, index - 1, true);
    }
    --m_pendingLookups;
    return 0;
}

// Gives null for an index outside the filled part, and for any index after an error has dropped
// the array.
Pallastre::PalUGCDownloadedMetaData* GMVEnumerateContentTask::itemForName(int32_t index)
{
    return m_results != nullptr && index >= 0 && index < m_resultCount ? &m_results[index] : nullptr;
}

} // namespace kz::online
