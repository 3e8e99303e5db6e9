/*
 * Holds what content tasks have in common: start, failure, the per-frame update and removal. A
 * task is created with its done and error states, start runs its state machine for the first time,
 * and update drains the shared callback handler, which may move other tasks on as well as this
 * one. Tasks should be removed through destroy, which cuts them off from completions first.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <atomic>
#include <ctime>

namespace kz::online {

namespace {

std::atomic<GMVPallastreTask::Clock> s_taskClock{nullptr};

// Index 0 stands in when there is no system or profile manager. The constructor stores the answer,
// so a later profile change does not affect a running task.
int32_t taskUserIndex()
{
    system::System* system = system::System::getInstance();
    return system != nullptr && system->m_profileManager != nullptr ? system->m_profileManager->getActiveProfileIndex()
                                                                    : 0;
}

} // namespace

GMVPallastreTask::GMVPallastreTask(int32_t taskType, int32_t doneState, int32_t errorState)
    : m_userIndex(taskUserIndex()), m_taskType(taskType), m_startTime(now()), m_doneState(doneState),
      m_errorState(errorState)
{
}

GMVPallastreTask::~GMVPallastreTask()
{
    // By now the derived part of the object is gone, so this is too late to keep out a completion
    // on another thread; destroy does that.
    if (GMVPallastreTaskCallBackHandler* handler = GMVPallastreTaskCallBackHandler::get())
        handler->unregister(this);
}

void GMVPallastreTask::destroy(GMVPallastreTask* task)
{
    if (task == nullptr)
        return;
    // Waits for the handler's lock, which is held during a delivery, while the task is still
    // whole.
    if (GMVPallastreTaskCallBackHandler* handler = GMVPallastreTaskCallBackHandler::get())
        handler->unregister(task);
    delete task;
}

void GMVPallastreTask::setClock(Clock clock) { s_taskClock.store(clock); }

uint32_t GMVPallastreTask::now()
{
    const Clock clock = s_taskClock.load();
    return clock != nullptr ? clock() : static_cast<uint32_t>(std::time(nullptr));
}

void GMVPallastreTask::start()
{
    m_startPending = 0;
    RunStateMachine(0, 0);
}

// The state is written last, so a thread that sees the error state also finds both codes. Calls in
// flight are not cancelled.
void GMVPallastreTask::handleError(int32_t code, int32_t extendedError)
{
    m_errorCode = code;
    m_extendedError = extendedError;
    m_state = m_errorState;
}

void GMVPallastreTask::update()
{
    const uint32_t time = now();
    // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 seconds.
    // The warning comes at 121 seconds, not at 120.
    if (time - m_startTime > kLongRunSeconds) {
        KZ_LOG_WARNING("GMVPallastre task taking a long time\n");
        // Restarts the count so that the warning is not logged every frame; the age in dumpStatus
        // then counts from here too.
        m_startTime = time;
    }
    if (GMVPallastreTaskCallBackHandler* handler = GMVPallastreTaskCallBackHandler::get()) {
        handler->handleGametagFetchResults();
        handler->handleUGCResults();
        handler->handleUserStorageResults();
    }
    onFrame();
}

void GMVPallastreTask::dumpStatus()
{
    KZ_LOG_INFO("Task type %d timeAlive %d, active tasks (ugc=%d, userStorage=%d), errorCode %d\n",
                static_cast<int>(m_taskType), static_cast<int>(now() - m_startTime), static_cast<int>(m_activeUGCCalls),
                static_cast<int>(m_activeUserStorageCalls), static_cast<int>(m_errorCode));
}

} // namespace kz::online
