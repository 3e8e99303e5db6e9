/*
 * Claims free cache entries, requests a screenshot for each and writes the answers into the
 * entries' own buffers. The entries are shared with other tasks: state, owner and lock decide who
 * may touch one, and the stamp drawn in start marks those of this task. The entry's index travels
 * as the call parameter and comes back with the answer. Ownership is given up when the run
 * finishes or, after a failure, when the last call has come back.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVDownloadScreenshotsTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"

#include <atomic>

namespace kz::online {

namespace {

// Stamps are unique in the process: two tasks started within one second must not take each
// other's entries for their own.
std::atomic<uint32_t> s_stamp{0};

void tellCaches(int32_t index, bool failed)
{
    if (ContentSharingClient* client = ContentSharingClient::getInstance())
        client->sendScreenshotDownloaded(index, failed);
}

} // namespace

// A null array or a negative count becomes a count of 0, so the loops need no check of their own.
GMVDownloadScreenshotsTask::GMVDownloadScreenshotsTask(UGCScreenshotEntry* entries, int32_t count)
    : GMVPallastreStepTask(9, 2, 3), m_entries(entries), m_count(entries != nullptr && count > 0 ? count : 0)
{
}

void GMVDownloadScreenshotsTask::start()
{
    m_startPending = 0;
    // The increment comes first, so the first stamp is 1 and does not clash with owner 0, which
    // means free. It must be drawn before the machine runs, as step 0 writes it into the entries.
    m_stamp = ++s_stamp;
    KZ_LOG_INFO("Screenshot taskId: %u \n", m_stamp);
    RunStateMachine(0, -1);
}

void GMVDownloadScreenshotsTask::RunStateMachine(int32_t, int32_t parameter)
{
    // Failures are handled where the download ends; the machine only moves on.
    GMVPallastreStepTask::RunStateMachine(0, parameter);
}

void GMVDownloadScreenshotsTask::runStep(int32_t step)
{
    if (step == 0) {
        requestScreenshots();
        return;
    }
    m_value = static_cast<uint64_t>(m_count);
    releaseOwned();
}

// Only tests whether the entry may be taken; requestScreenshots does the marking.
bool GMVDownloadScreenshotsTask::claim(UGCScreenshotEntry& entry) const
{
    return entry.locked == 0 && entry.state == UGCScreenshotEntry::StateIdle && entry.owner == 0;
}

void GMVDownloadScreenshotsTask::requestScreenshots()
{
    GMVUserStorageService* storage = m_count > 0 ? storageService() : nullptr;
    for (int32_t i = 0; storage != nullptr && i < m_count && !isComplete(); ++i) {
        UGCScreenshotEntry& entry = m_entries[i];
        if (!claim(entry))
            continue;
        entry.state = UGCScreenshotEntry::StateDownloading;
        entry.owner = m_stamp;
        // A buffer of the right size is used again. Any other is released first, and the new one
        // is flagged as owned by the entry.
        if (entry.capacity != UGCScreenshotEntry::kScreenshotSize || entry.buffer == nullptr) {
            entry.releaseBuffer();
            entry.buffer = new uint8_t[UGCScreenshotEntry::kScreenshotSize];
            entry.capacity = UGCScreenshotEntry::kScreenshotSize;
            entry.owned = 1;
        }
        entry.size = 0;
        KZ_LOG_INFO("Start screenshot download %lld, blob %d\n", static_cast<long long>(entry.contentId),
                    static_cast<int>(Pallastre::UGCBlobSet::kScreenshot));
        const int32_t callId = beginUserStorageCall(i);
        if (!storage->downloadContent(Pallastre::ContentTypeScreenshot, Pallastre::UserStorageQueryId,
                                      pallastre::storageProperties({{Pallastre::SearchPropertyContentId, entry.contentId}}),
                                      1, &GMVPallastreTaskCallBackHandler::userStorageCompletion,
                                      static_cast<uint32_t>(callId))) {
            // Back to idle, so that a later task can claim the entry once its owner is cleared.
            entry.state = UGCScreenshotEntry::StateIdle;
            KZ_LOG_ERROR("Failed to download screenshot\n");
            tellCaches(i, true);
            userStorageRefused();
        }
    }
    // If the task ended in the loop with no call open, no answer will come to clear the stamps,
    // and the entries would stay claimed.
    if (isComplete() && !callsInFlight())
        releaseOwned();
    // Nothing to take: done at once rather than waiting for nothing.
    goOn();
}

void GMVDownloadScreenshotsTask::onUserStorageResult(int32_t error, int32_t callParam)
{
    // The count drops first, so that callsInFlight below no longer includes this call.
    if (m_activeUserStorageCalls > 0)
        --m_activeUserStorageCalls;
    if (callParam < 0 || callParam >= m_count)
        return;
    if (error == 0 && takeScreenshot(callParam)) {
        RunStateMachine(0, callParam);
        return;
    }
    KZ_LOG_ERROR("Failed to download screenshot\n");
    tellCaches(callParam, true);
    // Only the first failure ends the task. Later ones are still told to the receivers, but do not
    // raise a second error.
    if (!isComplete())
        handleError(errorCodeFor(m_state), error != 0 ? error : static_cast<int32_t>(GMVUserStorageService::StatusFailed));
    if (!callsInFlight())
        releaseOwned();
}

bool GMVDownloadScreenshotsTask::takeScreenshot(int32_t index)
{
    GMVUserStorageService* storage = GMVUserStorageService::getInstance();
    UGCScreenshotEntry& entry = m_entries[index];
    uint32_t size = 0;
    if (storage == nullptr || !storage->downloadCompleted(entry.buffer, static_cast<uint32_t>(entry.capacity), &size))
        return false;
    entry.size = static_cast<int32_t>(size);
    KZ_LOG_INFO("Screenshot downloaded userTrackID=%lld, size=%d\n", static_cast<long long>(entry.contentId),
                static_cast<int>(size));
    // The entry may have been locked or given to another task during the download. Its state then
    // stays as it is, though the call still counts as a success.
    if (entry.locked == 0 && entry.state == UGCScreenshotEntry::StateDownloading && entry.owner == m_stamp) {
        entry.state = UGCScreenshotEntry::StateDownloaded;
        tellCaches(index, false);
    }
    return true;
}

void GMVDownloadScreenshotsTask::releaseOwned()
{
    // Entries that carry another task's stamp are left alone, as are locked ones.
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i].locked == 0 && m_entries[i].owner == m_stamp)
            m_entries[i].owner = 0;
}

} // namespace kz::online
