/*
 * Start stores the track's id and hands the job over, and run deletes by that stored id; a call
 * while busy leaves the id alone.
 */
#pragma once

#include "Source/content/tUserTrackJob.h"
#include "Source/content/tUserTrackManager.h"

// Deletes a track's container and its entry.
class UserTrackDeleteJob : public UserTrackJob {
public:
    explicit UserTrackDeleteJob(UserTrackManager& manager) : UserTrackJob("UserTrackDeleteJob::UserTrackDeleteJob", manager) {}
    void start(uint16_t id)
    {
        if (isBusy())
            return;
        m_id = id;
        handOver();
    }
    int32_t run() override { return m_manager.deleteTrackInternal(m_id); }

private:
    uint16_t m_id = 0;
};
