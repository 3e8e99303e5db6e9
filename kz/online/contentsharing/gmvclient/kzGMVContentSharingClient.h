#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"

#include <memory>
#include <vector>

namespace kz::thread {
class Mutex;
}

namespace kz::online {

class GMVPallastreTask;

// The content-sharing client over the back end: each operation runs as one task against the
// content service and user storage. The main thread makes, queries and cleans up tasks; the
// Particles thread runs them. A task cleaned up on the main thread is only taken out of the task
// map there: the Particles thread deletes it at the start of its next pass, never while a pass may
// still hold it.
class GMVContentSharingClient : public ContentSharingClient {
public:
    GMVContentSharingClient();
    ~GMVContentSharingClient() override;

    // Makes the content service and publishes the callback handler.
    bool init() override;
    // Deletes the content service.
    void deinit() override;
    bool isOnline() override;
    void updateTasks() override;

    int32_t getTaskCount();
    int32_t getRetiredCount();
    GMVPallastreTaskCallBackHandler& getCallBackHandler() { return m_handler; }

protected:
    bool initOperation(UGCOperation& operation) override;
    bool isOperationComplete(uint32_t id) override;
    uint64_t getOperationValue(uint32_t id) override;
    uint64_t getOperationValue2(uint32_t id) override;
    int32_t getOperationValue3(uint32_t id) override;
    int32_t getOperationError(uint32_t id) override;
    int32_t getOperationExtendedError(uint32_t id) override;
    void operationCleanUp(uint32_t id) override;
    bool canCleanUpOperation(uint32_t id) override;

private:
    static GMVPallastreTask* makeTask(UGCOperation& operation);
    // The task's answer to the query, or the default when no task has the id.
    template <typename T, typename Query>
    T askTask(uint32_t id, T fallback, Query query);
    void deleteRetired();

    GMVPallastreTaskCallBackHandler m_handler;
    HashMap<uint32_t, GMVPallastreTask*> m_tasks;
    std::unique_ptr<thread::Mutex> m_taskLock;
    // Tasks cleaned up and waiting for the Particles thread to delete them.
    std::vector<GMVPallastreTask*> m_retired;
};

} // namespace kz::online
