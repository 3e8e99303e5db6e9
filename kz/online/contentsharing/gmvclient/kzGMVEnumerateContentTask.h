#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"

#include <memory>

namespace kz::online {

// Searches tracks: resolves an author's name to a principal id first when the query names one,
// then asks for at most the caller's maximum of tracks with their metadata blobs.
class GMVEnumerateContentTask : public GMVPallastreStepTask {
public:
    // Takes the query.
    GMVEnumerateContentTask(Pallastre::PalUGCDownloadedMetaData* results, int32_t maxResults, UGCSearchQuery* query);

    void handleError(int32_t code, int32_t extendedError) override;
    void onUIDFetchCompleted(const char* name, uint64_t uid, int32_t callParam) override;

    // The query id of a sort: 7 for 0, 6 for 1, else none.
    static uint32_t queryIdForSort(int32_t sort) { return sort == 0 ? 7 : sort == 1 ? 6 : 0; }

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 2 ? 13 : 1; }
    int32_t onUGCSuccess(int32_t callParam) override;
    Pallastre::PalUGCDownloadedMetaData* itemForName(int32_t index) override;

private:
    void resolveAuthor();
    void search();

    int32_t m_resultCount = 0;
    uint8_t m_authorNotFound = 0;
    Pallastre::PalUGCDownloadedMetaData* m_results;
    int32_t m_maxResults;
    std::unique_ptr<UGCSearchQuery> m_query;
    int32_t m_signInState = 0;
};

} // namespace kz::online
