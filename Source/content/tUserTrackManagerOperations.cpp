/*
 * Runs the manager's operations one at a time. The start functions claim the single slot,
 * m_operation, through startOperation and hand the work to a job, or return false when the slot is
 * taken. update collects a finished job, frees the slot and reports the result; when the slot is
 * free it starts a requested enumeration or the next queued file request, so it has to be called
 * repeatedly. The state lock covers claims and the queue lock covers the ring of file requests;
 * where both are held, the state lock comes first.
 */
#include "Source/content/tUserTrackManager.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"

#include "Source/DelayedOperation/tDOUserTrackSaveFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/content/tUserObjectGroupDeleteJob.h"
#include "Source/content/tUserObjectGroupRenameJob.h"
#include "Source/content/tUserObjectGroupSaveNewJob.h"
#include "Source/content/tUserTrackDeleteJob.h"
#include "Source/content/tUserTrackEnumerateJob.h"
#include "Source/content/tUserTrackGeneralFileJob.h"
#include "Source/content/tUserTrackRenameJob.h"
#include "Source/content/tUserTrackSaveNewJob.h"
#include "Source/content/tUserTrackSaveReplaceJob.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/thread/kzMutex.h"

namespace {

constexpr int32_t kSaveFinishedRow = 0;

} // namespace

// Claims the slot and calls start under the state lock. The callers' lambdas capture their
// arguments by reference, which holds because start is called before this returns.
template <typename Start>
bool UserTrackManager::startOperation(Operation operation, Start&& start)
{
    // A first look without the lock; the test is repeated under it, because another thread may
    // claim the slot in between.
    if (getOperation() != OperationNone)
        return false;
    kz::thread::LockGuard state(m_stateLock);
    if (getOperation() != OperationNone)
        return false;
    // The slot is marked before the job starts, so a job that finishes at once already has its
    // operation on record for update.
    m_operation.store(operation, std::memory_order_release);
    start();
    return true;
}

bool UserTrackManager::startDeleteTrack(uint16_t runningId)
{
    return startOperation(OperationDeleteTrack, [&] { m_deleteJob->start(runningId); });
}

bool UserTrackManager::startSaveOver(uint16_t runningId)
{
    return startOperation(OperationSaveOver, [&] { m_saveReplaceJob->start(runningId); });
}

bool UserTrackManager::startSaveNew(const kz::String& displayName)
{
    return startOperation(OperationSaveNew, [&] { m_saveNewJob->start(displayName); });
}

bool UserTrackManager::startRenameTrack(uint16_t runningId, const kz::String& displayName)
{
    return startOperation(OperationRenameTrack, [&] { m_renameJob->start(runningId, displayName); });
}

bool UserTrackManager::startDeleteObjectGroup(uint16_t id)
{
    return startOperation(OperationDeleteObjectGroup, [&] { m_groupDeleteJob->start(id); });
}

bool UserTrackManager::startRenameObjectGroup(uint16_t id, const kz::String& displayName)
{
    return startOperation(OperationRenameObjectGroup, [&] { m_groupRenameJob->start(id, displayName); });
}

bool UserTrackManager::startSaveNewObjectGroup(uint8_t kind, const kz::String& displayName)
{
    return startOperation(OperationSaveNewObjectGroup, [&] { m_groupSaveNewJob->start(displayName, kind); });
}

void UserTrackManager::requestEnumeration()
{
    bool requested = false;
    // The exchange succeeds only from false to true, so repeated requests before the enumeration
    // starts merge into one run and one menu message.
    if (m_enumerationRequested.compare_exchange_strong(requested, true))
        sendMenuCall("MenuManager.execute.userTrackEnumerationStarted");
}

bool UserTrackManager::startGeneralAsynchFileOperation(uint16_t runningId, const UserTrackFileRequest& request)
{
    kz::thread::LockGuard queue(m_queueLock);
    // Head and tail are equal both when the ring is empty and when it is full, so the count
    // decides.
    if (m_fileQueueCount >= kFileRequestQueueSize) {
        KZ_LOG_WARNING("File operation queue full, request for %u refused\n", static_cast<unsigned>(runningId));
        return false;
    }
    QueuedFileRequest& entry = m_fileQueue[static_cast<size_t>(m_fileQueueTail)];
    entry.runningId = runningId;
    entry.request = request;
    m_fileQueueTail = (m_fileQueueTail + 1) % kFileRequestQueueSize;
    ++m_fileQueueCount;
    KZ_LOG_INFO("Queued file operation item\n");
    return true;
}

bool UserTrackManager::hasQueuedFileRequest()
{
    kz::thread::LockGuard queue(m_queueLock);
    return m_fileQueueCount > 0;
}

void UserTrackManager::update()
{
    if (m_done.load(std::memory_order_acquire)) {
        const Operation operation = getOperation();
        const int32_t result = m_result.load(std::memory_order_relaxed);
        // Done is cleared before the state frees, so that a job started at once by another thread
        // cannot have its completion cleared here.
        m_done.store(false, std::memory_order_relaxed);
        m_operation.store(OperationNone, std::memory_order_release);
        // Both values were copied before the slot was freed, since a new job may have claimed it
        // by now.
        reportOperation(operation, result);
        return;
    }
    if (getOperation() != OperationNone)
        return;
    if (m_enumerationRequested.load()) {
        // Clearing the flag inside the claim keeps the request when another thread wins the slot.
        // Clearing it before the job starts lets a request made during the run cause another one.
        startOperation(OperationEnumerate, [&] {
            m_enumerationRequested.store(false);
            m_enumerateJob->start();
        });
        return;
    }
    if (!hasQueuedFileRequest())
        return;
    startOperation(OperationGeneralFile, [&] {
        QueuedFileRequest taken;
        {
            kz::thread::LockGuard queue(m_queueLock);
            // The request leaves the ring only once the slot is claimed, so after a lost claim it
            // waits at the head for a later update. Code that holds the queue lock must not claim
            // the slot, or the two locks would be taken in opposite orders.
            taken = std::move(m_fileQueue[static_cast<size_t>(m_fileQueueHead)]);
            // A fresh entry replaces the moved-from one, so the ring keeps nothing of the request.
            m_fileQueue[static_cast<size_t>(m_fileQueueHead)] = QueuedFileRequest();
            m_fileQueueHead = (m_fileQueueHead + 1) % kFileRequestQueueSize;
            --m_fileQueueCount;
        }
        m_generalFileJob->init(taken.runningId, taken.request);
    });
}

void UserTrackManager::reportOperation(Operation operation, int32_t result)
{
    switch (operation) {
    case OperationEnumerate:
        sendMenuCall("MenuManager.execute.userTrackEnumerationCompleted");
        break;
    case OperationDeleteTrack:
        sendMenuResult("MenuManager.execute.sendTrackDeleteResult", result == kOk);
        break;
    case OperationRenameTrack:
        sendMenuResult("MenuManager.getCurrentMenu.sendTrackRenameResult", result == kOk);
        break;
    case OperationDeleteObjectGroup:
    case OperationRenameObjectGroup:
        sendMenuCall("MenuManager.execute.objectGroupOperationDone");
        break;
    case OperationSaveNewObjectGroup:
        showFavouriteSaveResult(result);
        if (result == kOk)
            checkAndWarnAboutLowStorage();
        break;
    default:
        // The saves and the general file operations report through their jobs.
        break;
    }
}

void UserTrackManager::onSaveFinished(bool saveNew, int32_t result)
{
    // The id is read here and travels inside the queued operation, whatever track is handled
    // later. Without a queue the result is dropped.
    const uint16_t runningId = getLastHandledRunningId();
    if (DelayedOperationQueue* delayed = delayedOperations()) {
        const auto kind = saveNew ? DOUserTrackSaveFinished::KindSaveNew : DOUserTrackSaveFinished::KindSaveOver;
        delayed->queueOperation(new DOUserTrackSaveFinished(kind, result, runningId), kSaveFinishedRow, 0);
    }
}

DelayedOperationQueue* UserTrackManager::delayedOperations() const
{
    // A queue set on the manager wins over the game's; the result is null when neither exists.
    if (m_delayed != nullptr)
        return m_delayed;
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pDelayedOperationQueue : nullptr;
}

// The menu function by its path, queued for the Menu row.
void UserTrackManager::sendMenuCall(const char* path)
{
    queueMenuCall(FlashCallBacks::kMenuRow, path);
}

void UserTrackManager::sendMenuResult(const char* path, bool success)
{
    queueMenuCall(FlashCallBacks::kMenuRow, path, success);
}

void UserTrackManager::showFavouriteSaveResult(int32_t result)
{
    FlashCallBacks::showFavouriteSaveResult(result);
}

// The track editor warns at once when the storage has no room for another track.
void UserTrackManager::checkAndWarnAboutLowStorage()
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pEditor != nullptr)
        game->m_pEditor->checkAndWarnAboutLowStorage(false);
}
