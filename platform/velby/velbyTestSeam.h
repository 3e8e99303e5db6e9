#pragma once

// The test interface of the platform stand-in: queue events, delay or fail operations and read the
// calls made, in order. Recording is off until startRecording, so a game that runs for long keeps
// nothing.

#include "platform/velby/velby.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::velby {

class TestSeam {
public:
    // Clears the recorded calls, delays, failures and the read limit, and records from now on.
    static void startRecording();
    // Stops recording and clears what startRecording clears.
    static void reset();
    // The calls recorded so far, e.g. "VELBY_FRIENDS_Init(0)"; the list is emptied.
    static std::vector<std::string> takeCalls();

    static void queueEvent(const VELBY_Event& event);
    // Operations started from now on complete after that many VELBY_Update calls (0: at once).
    static void setDelay(uint32_t updates);
    // The next operation started by the named call (e.g. "VELBY_ACH_EarnAchievement") completes
    // with the result and without its effect.
    static void failNext(const std::string& call, int32_t result);
    // At most that many bytes per save read (0: no limit).
    static void setReadLimit(uint32_t bytes);
};

} // namespace platform::velby
