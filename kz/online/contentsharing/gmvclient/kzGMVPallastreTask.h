#pragma once

#include <atomic>
#include <cstdint>

namespace kz::online {

// One content-sharing operation on the back end: a small state machine that issues asynchronous
// calls to the content service, user storage and the player-name cache, and ends in its done state
// with result values or in its error state with an error code. Completions come back through the
// published callback handler, drained by every task's update.
class GMVPallastreTask {
public:
    // The seconds clock: UTC in whole seconds, truncated to 32 bits; only differences count.
    using Clock = uint32_t (*)();
    static constexpr uint32_t kLongRunSeconds = 120;

    GMVPallastreTask(int32_t taskType, int32_t doneState, int32_t errorState);
    // Unregisters the task's calls that are still registered.
    virtual ~GMVPallastreTask();
    GMVPallastreTask(const GMVPallastreTask&) = delete;
    GMVPallastreTask& operator=(const GMVPallastreTask&) = delete;

    // Unregisters the task's calls, then deletes it: a completion being delivered on another
    // thread finishes first, and none reaches the task afterwards.
    static void destroy(GMVPallastreTask* task);

    // The clock of every task (null: the system clock); tests inject theirs.
    static void setClock(Clock clock);
    static uint32_t now();

    virtual bool isComplete() const { return m_state == m_doneState || m_state == m_errorState; }
    virtual void start();
    virtual void handleError(int32_t code, int32_t extendedError);
    // The long-run warning, the three drains, then the per-frame hook.
    virtual void update();
    virtual void onFrame() {}
    virtual bool canCleanUp() const { return m_activeUGCCalls == 0 && m_activeUserStorageCalls == 0; }
    virtual void onUGCResult(int32_t /*error*/, int32_t /*callParam*/) {}
    virtual void onUserStorageResult(int32_t /*error*/, int32_t /*callParam*/) {}
    virtual void onGamertagFetchCompleted(uint64_t /*uid*/, const char* /*name*/, int32_t /*callParam*/) {}
    virtual void onUIDFetchCompleted(const char* /*name*/, uint64_t /*uid*/, int32_t /*callParam*/) {}
    virtual void dumpStatus();
    virtual void RunStateMachine(int32_t taskResult, int32_t parameter) = 0;

    int32_t getUserIndex() const { return m_userIndex; }
    int32_t getTaskType() const { return m_taskType; }
    int32_t getErrorCode() const { return m_errorCode; }
    int32_t getExtendedError() const { return m_extendedError; }
    uint64_t getValue() const { return m_value; }
    uint64_t getValue2() const { return m_value2; }
    int32_t getValue3() const { return m_value3; }
    int32_t getState() const { return m_state; }
    uint32_t getStartTime() const { return m_startTime; }
    bool isStartPending() const { return m_startPending != 0; }
    void setStartPending(bool pending) { m_startPending = pending ? 1 : 0; }

protected:
    int32_t m_userIndex = 0;
    int32_t m_taskType;
    int32_t m_errorCode = 0;
    int32_t m_extendedError = 0;
    uint64_t m_value = 0;
    uint64_t m_value2 = 0;
    int32_t m_value3 = 0;
    // Read by the main thread's queries while the Particles thread runs the task: the results are
    // written before the state turns final.
    std::atomic<int32_t> m_activeUGCCalls{0};
    std::atomic<int32_t> m_activeUserStorageCalls{0};
    uint32_t m_startTime;
    uint8_t m_startPending = 0;
    std::atomic<int32_t> m_state{0};
    int32_t m_doneState;
    int32_t m_errorState;
};

} // namespace kz::online
