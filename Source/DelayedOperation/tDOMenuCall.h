#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "Source/UserInterface/tMenuValues.h"
#include "kz/base/kzString.h"

#include <atomic>
#include <cstdint>

// A delayed menu function's call: the name the movie called and copies of its arguments, run by
// the name's handler on the name's row.
class DOMenuCall : public DelayedOperation {
public:
    DOMenuCall(const kz::String& name, MenuValueArray arguments);
    ~DOMenuCall() override;

    void run() override;

    // Calls queued and not yet run (raised on the Menu thread, lowered on the main thread).
    static int32_t getLiveCount() { return s_liveCount.load(std::memory_order_acquire); }

    kz::String m_name;
    MenuValueArray m_arguments;
    uint32_t m_argumentCount;

private:
    static std::atomic<int32_t> s_liveCount;
};
