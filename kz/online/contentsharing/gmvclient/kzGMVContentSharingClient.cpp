/*
 * Turns each content-sharing operation into a task and keeps it in a map under the operation's id.
 * initOperation adds the task, updateTasks updates and starts it, the query methods read its
 * results, and operationCleanUp moves it to the retired list, which the next updateTasks empties.
 * The task lock guards the map and that list alone: tasks are updated, started, queried and
 * destroyed with it released, so the spinlock is held just for short container work.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVContentSharingClient.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVAddScoreTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVCheckAdminStatusTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVCreateContentTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVCreateUgcidTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVDownloadContentTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVDownloadMetadataTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVDownloadReplayTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVDownloadScreenshotsTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVEnumerateContentTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVGetFeedsTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVGetLeaderboardTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVGetScoreTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVRateContentTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVReportContentTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"
#include "kz/thread/kzMutex.h"

namespace kz::online {

GMVContentSharingClient::GMVContentSharingClient() : m_taskLock(thread::Mutex::create(thread::Mutex::TypeSpinlock)) {}

// Takes no lock for the map, since no other thread uses it by now. Both retired tasks and those
// still in the map are destroyed here, so an operation that was not cleaned up does not leak its
// task.
GMVContentSharingClient::~GMVContentSharingClient()
{
    // Every thread that ran tasks has stopped.
    deleteRetired();
    std::vector<GMVPallastreTask*> tasks;
    for (HashMap<uint32_t, GMVPallastreTask*>::Iterator it(&m_tasks); it.isValid(); it.next())
        tasks.push_back(it.getValue());
    // The map is emptied before the first task goes, so it never holds a pointer to a destroyed
    // task.
    m_tasks.clear();
    for (GMVPallastreTask* task : tasks)
        GMVPallastreTask::destroy(task);
    // The handler is a member of this client, so it must not stay published once the client is
    // gone. A handler published since by another client is left in place.
    if (GMVPallastreTaskCallBackHandler::get() == &m_handler)
        GMVPallastreTaskCallBackHandler::publish(nullptr);
}

bool GMVContentSharingClient::init()
{
    // A service that already exists is kept, so a repeated init does not replace it.
    if (GMVUserGeneratedContentService::getInstance() == nullptr)
        GMVUserGeneratedContentService::createInstance();
    ContentSharingClient::init();
    GMVPallastreTaskCallBackHandler::publish(&m_handler);
    KZ_LOG_INFO("GMVContentSharingClient Initialize Complete\n");
    return true;
}

// Ends the service but not the tasks: those, and the published handler, stay until the destructor.
void GMVContentSharingClient::deinit()
{
    GMVUserGeneratedContentService::destroyInstance();
    KZ_LOG_INFO("GMVContentSharingClient Shutdown Complete\n");
}

bool GMVContentSharingClient::isOnline() { return pallastre::isActiveUserOnline(); }

// Builds the task for the operation's type and hands it to the caller, who owns it. Null means
// that the type has no task. The meaning of operation.number depends on the type: a rating, a
// report reason or a count, for example. The score tasks take the track's id from ugcId2, the
// leaderboard task takes both ids, and the others that need an id use ugcId.
GMVPallastreTask* GMVContentSharingClient::makeTask(UGCOperation& operation)
{
    switch (operation.type) {
    case UGCTaskCreateUgcid:
        return new GMVCreateUgcidTask();
    case UGCTaskCreateContent: {
        auto* task = new GMVCreateContentTask();
        task->setData(operation.ugcId, operation.data, operation.blobs);
        return task;
    }
    case UGCTaskDownloadMetadata:
        return new GMVDownloadMetadataTask(operation.ugcId, operation.data, static_cast<uint16_t>(operation.number));
    case UGCTaskDownloadContent: {
        auto* task = new GMVDownloadContentTask();
        task->setData(operation.ugcId, operation.data, operation.blobs);
        return task;
    }
    case UGCTaskRateContent:
        return new GMVRateContentTask(operation.ugcId, operation.number);
    case UGCTaskEnumerateContent: {
        // The search task keeps the query.
        UGCSearchQuery* query = operation.query;
        // Clearing the operation's pointer completes the handover, so that the query does not have
        // two owners.
        operation.query = nullptr;
        return new GMVEnumerateContentTask(operation.data, operation.number, query);
    }
    // Reporting, restoring and removing share one task class and differ in the flag. Here the flag
    // is worked out from the reason; the other two pass a fixed one.
    case UGCTaskReportContent:
        return new GMVReportContentTask(operation.ugcId, GMVReportContentTask::flagForReason(operation.number));
    case UGCTaskGetFeeds: {
        auto* task = new GMVGetFeedsTask();
        task->setData(operation.data, operation.capacity, operation.headers, operation.feeds, operation.number);
        return task;
    }
    case UGCTaskAddScore:
        return new GMVAddScoreTask(operation.ugcId2, operation.score, operation.descriptor, operation.blobs);
    case UGCTaskGetScore:
        return new GMVGetScoreTask(operation.ugcId2);
    case UGCTaskGetLeaderboard:
        return new GMVGetLeaderboardTask(operation.ugcId, operation.ugcId2, operation.leaderboardRequest,
                                         operation.friendRows, operation.globalRows);
    case UGCTaskDownloadReplay:
        return new GMVDownloadReplayTask(operation.ugcId, operation.replayRequests);
    case UGCTaskDownloadScreenshots:
        return new GMVDownloadScreenshotsTask(operation.screenshots, operation.number);
    case UGCTaskCheckAdminStatus:
        return new GMVCheckAdminStatusTask();
    case UGCTaskRestoreContent:
        return new GMVReportContentTask(operation.ugcId, GMVReportContentTask::kFlagRestore);
    case UGCTaskRemoveContent:
        return new GMVReportContentTask(operation.ugcId, GMVReportContentTask::kFlagRemove);
    // These types are known to have no task, so they skip the log line for unhandled ones.
    case UGCTaskUpdateStats:
    case UGCTaskCrossPromoLoad:
        return nullptr;
    default:
        KZ_LOG_INFO("unhandled operation init: %d\n", static_cast<int>(operation.type));
        return nullptr;
    }
}

bool GMVContentSharingClient::initOperation(UGCOperation& operation)
{
    KZ_LOG_INFO("GMVContentSharingClient::initOperation, operation: %d \n", static_cast<int>(operation.type));
    GMVPallastreTask* task = makeTask(operation);
    if (task == nullptr) {
        KZ_LOG_INFO("GMVContentSharingClient::initOperation, fail \n");
        // Still true without a task: the queries then find no entry for the id and answer with
        // their defaults. An UpdateStats operation therefore counts as complete at once, with
        // value 0 and error 0.
        return true;
    }
    // Set before the task enters the map, because the Particles thread can pick it up as soon as
    // the lock is released. The start itself is left to that thread.
    task->setStartPending(true);
    {
        thread::LockGuard guard(m_taskLock.get());
        m_tasks.insert(operation.id, task);
    }
    KZ_LOG_INFO("GMVContentSharingClient::initOperation, success \n");
    return true;
}

void GMVContentSharingClient::deleteRetired()
{
    std::vector<GMVPallastreTask*> retired;
    {
        thread::LockGuard guard(m_taskLock.get());
        // Swapping empties the shared list in one short step. A task retired while these are being
        // destroyed lands in the fresh list and waits for the next pass.
        retired.swap(m_retired);
    }
    for (GMVPallastreTask* task : retired)
        GMVPallastreTask::destroy(task);
}

void GMVContentSharingClient::updateTasks()
{
    // Outside any pass: the tasks cleaned up since the last one go now.
    deleteRetired();
    // The pass works on a copy, so the main thread may add or clean up operations meanwhile. A
    // task cleaned up during the pass is still in the copy, and stays alive because retired tasks
    // are deleted before a copy is made, not after.
    std::vector<GMVPallastreTask*> tasks;
    {
        thread::LockGuard guard(m_taskLock.get());
        for (HashMap<uint32_t, GMVPallastreTask*>::Iterator it(&m_tasks); it.isValid(); it.next())
            tasks.push_back(it.getValue());
    }
    for (GMVPallastreTask* task : tasks) {
        // A new task gets one update before its start: the first pass updates and then starts it,
        // and the second pass brings its first update as a started task.
        task->update();
        if (task->isStartPending()) {
            // Cleared first, so that later passes do not start the task again.
            task->setStartPending(false);
            task->start();
            KZ_LOG_INFO("Starting task (task list size %d)\n", static_cast<int>(tasks.size()));
        }
    }
}

// The query runs after the lock is released. The task cannot go meanwhile: while the client lives,
// only operationCleanUp takes tasks out of the map, and it runs on the main thread, as the queries
// do.
template <typename T, typename Query>
T GMVContentSharingClient::askTask(uint32_t id, T fallback, Query query)
{
    GMVPallastreTask* task = nullptr;
    {
        thread::LockGuard guard(m_taskLock.get());
        GMVPallastreTask** found = m_tasks.find(id);
        task = found != nullptr ? *found : nullptr;
    }
    return task != nullptr ? query(*task) : fallback;
}

bool GMVContentSharingClient::isOperationComplete(uint32_t id)
{
    // An unknown id counts as complete, so nobody waits for a task that does not exist.
    return askTask(id, true, [](GMVPallastreTask& task) { return task.isComplete(); });
}

uint64_t GMVContentSharingClient::getOperationValue(uint32_t id)
{
    return askTask(id, uint64_t{0}, [](GMVPallastreTask& task) { return task.getValue(); });
}

uint64_t GMVContentSharingClient::getOperationValue2(uint32_t id)
{
    return askTask(id, uint64_t{0}, [](GMVPallastreTask& task) { return task.getValue2(); });
}

int32_t GMVContentSharingClient::getOperationValue3(uint32_t id)
{
    return askTask(id, int32_t{0}, [](GMVPallastreTask& task) { return task.getValue3(); });
}

int32_t GMVContentSharingClient::getOperationError(uint32_t id)
{
    return askTask(id, int32_t{0}, [](GMVPallastreTask& task) { return task.getErrorCode(); });
}

int32_t GMVContentSharingClient::getOperationExtendedError(uint32_t id)
{
    return askTask(id, int32_t{0}, [](GMVPallastreTask& task) { return task.getExtendedError(); });
}

bool GMVContentSharingClient::canCleanUpOperation(uint32_t id)
{
    // With no task there is nothing to wait for, so clean-up is allowed.
    return askTask(id, true, [](GMVPallastreTask& task) { return task.canCleanUp(); });
}

// Adding to the retired list and erasing from the map must happen under one lock. If a pass came
// between the two, it could delete the task and then copy its pointer from the map. An unknown id
// is ignored, so a second clean-up does nothing.
void GMVContentSharingClient::operationCleanUp(uint32_t id)
{
    thread::LockGuard guard(m_taskLock.get());
    GMVPallastreTask** found = m_tasks.find(id);
    if (found == nullptr)
        return;
    // The found pointer leads into the map, so it is read before the entry is erased.
    m_retired.push_back(*found);
    m_tasks.erase(id);
    KZ_LOG_INFO("Task %d removed \n", static_cast<int>(id));
}

int32_t GMVContentSharingClient::getTaskCount()
{
    thread::LockGuard guard(m_taskLock.get());
    return m_tasks.getCount();
}

int32_t GMVContentSharingClient::getRetiredCount()
{
    thread::LockGuard guard(m_taskLock.get());
    return static_cast<int32_t>(m_retired.size());
}

} // namespace kz::online
