/*
 * The job carries no arguments, so start has nothing to store and hands over directly; the
 * manager's enumerateInternal gives run its result.
 */
#pragma once

#include "Source/content/tUserTrackJob.h"
#include "Source/content/tUserTrackManager.h"

// Reads the saved-games folder into the manager's lists.
class UserTrackEnumerateJob : public UserTrackJob {
public:
    explicit UserTrackEnumerateJob(UserTrackManager& manager)
        : UserTrackJob("UserTrackEnumerateJob::UserTrackEnumerateJob", manager)
    {
    }
    void start() { handOver(); }
    int32_t run() override { return m_manager.enumerateInternal(); }
};
