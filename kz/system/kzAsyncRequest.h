#pragma once

#include <cstdint>

namespace kz {

// The base of requests held by a request processor (kz/system/kzAsyncRequestProcessor.h). A
// request is {kind, request state, error code, flags, start time, parameter}; the three bytes
// after the kind are also reachable as raw flag bytes 0..2, the form in which the platform's
// request type uses them.
class AsyncRequest {
public:
    enum State : uint8_t {
        StateNew = 0,
        StateCancelled = 1,
        StateQueued = 2,
        StateRunning = 3,
        StateFinished = 4,
        StateFailed = 5,
    };

    static constexpr int kFlagByteCount = 3;
    // Raw flag byte indexes.
    static constexpr int kStateByte = 0;
    static constexpr int kErrorCodeByte = 1;
    static constexpr int kFlagsByte = 2;

    // Bits of the flags byte.
    static constexpr uint8_t kFlagKeep = 1;        // the processor does not delete it when it ends
    static constexpr uint8_t kFlagActive = 4;      // in the processor's active set
    static constexpr uint8_t kFlagDeallocated = 8; // already released by the processor
    // The older name of the active bit: an active request is the one kept in step with the peers.
    static constexpr uint8_t kFlagSynchronised = kFlagActive;

    AsyncRequest(uint8_t kind, int32_t parameter);
    virtual ~AsyncRequest();

    uint8_t getKind() const { return m_kind; }
    uint8_t getType() const { return m_kind; }
    int32_t getParameter() const { return m_parameter; }
    int32_t getId() const { return m_parameter; }
    void setParameter(int32_t parameter) { m_parameter = parameter; }

    uint8_t getState() const { return m_flags[kStateByte]; }
    void setState(uint8_t state) { m_flags[kStateByte] = state; }
    bool isRunning() const { return getState() == StateRunning; }
    uint8_t getErrorCode() const { return m_flags[kErrorCodeByte]; }
    // Ends a running or starting request as failed with its error code.
    void fail(uint8_t errorCode);

    bool isKept() const { return hasFlag(kFlagKeep); }
    void setKeep(bool keep) { setFlag(kFlagKeep, keep); }
    bool isActive() const { return hasFlag(kFlagActive); }
    void setActive(bool active) { setFlag(kFlagActive, active); }
    bool isDeallocated() const { return hasFlag(kFlagDeallocated); }
    void setDeallocated(bool deallocated) { setFlag(kFlagDeallocated, deallocated); }
    bool isSynchronised() const { return isActive(); }

    // Engine milliseconds at which the request started running.
    uint32_t getStartTime() const { return m_startTime; }
    void setStartTime(uint32_t milliseconds) { m_startTime = milliseconds; }

    // index 0..2; out-of-range indexes read 0 and are not written.
    uint8_t getFlags(int index) const;
    void setFlags(int index, uint8_t flags);

    // A running request becomes finished; any other keeps its state, with a warning. Either way
    // it leaves the active set, and the processor's next poll ends it.
    void end();

    // One step of a running request, called by the processor's poll. Requests that work while
    // they run declare their own poll(now), which the processor calls by their type.
    void poll(uint32_t /*now*/) {}

private:
    bool hasFlag(uint8_t bit) const { return (m_flags[kFlagsByte] & bit) != 0; }
    void setFlag(uint8_t bit, bool on);

    uint8_t m_kind;
    uint8_t m_flags[kFlagByteCount] = {0, 0, 0};
    uint32_t m_startTime = 0;
    int32_t m_parameter;
};

} // namespace kz
