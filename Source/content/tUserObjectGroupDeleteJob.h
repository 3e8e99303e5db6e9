/*
 * Start stores the group's id before handing the job over, because run takes no arguments and
 * reads it from the job; a call while busy changes nothing.
 */
#pragma once

#include "Source/content/tUserTrackJob.h"
#include "Source/content/tUserTrackManager.h"

// Deletes an object group's container and its entry.
class UserObjectGroupDeleteJob : public UserTrackJob {
public:
    explicit UserObjectGroupDeleteJob(UserTrackManager& manager) : UserTrackJob("UserObjectGroupDeleteJob::UserObjectGroupDeleteJob", manager) {}
    void start(uint16_t id)
    {
        if (isBusy())
            return;
        m_id = id;
        handOver();
    }
    int32_t run() override { return m_manager.deleteObjectGroupInternal(m_id); }

private:
    uint16_t m_id = 0;
};
