#pragma once

#include <cstdint>

// Follows a general file job of the user-track manager; called on the job's worker thread with
// the manager's list lock held and the container mounted.
class UserTrackFileListener {
public:
    virtual ~UserTrackFileListener() = default;
    virtual void onJobStarted(int32_t context1, int32_t context2) = 0;
    // The listener may change the operation's buffer length here.
    virtual void onOperationStarted(int32_t operationIndex, int32_t word1, int32_t word2, uint32_t* bufferLength,
                                    int32_t context1, int32_t context2) = 0;
    virtual void onOperationDone(int32_t result, int32_t operationIndex, uint32_t bytesLoaded, int32_t member,
                                 int32_t mode, int32_t word1, int32_t word2, int32_t context1, int32_t context2) = 0;
    virtual void onJobFinished(int32_t result, int32_t context1, int32_t context2) = 0;
};
