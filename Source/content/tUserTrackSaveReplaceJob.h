/*
 * Keeps the target id from start until run hands it to the manager's save-over.
 */
#pragma once

#include "Source/content/tUserTrackJob.h"
#include "Source/content/tUserTrackManager.h"

// Saves the track being edited over an existing user track.
class UserTrackSaveReplaceJob : public UserTrackJob {
public:
    explicit UserTrackSaveReplaceJob(UserTrackManager& manager) : UserTrackJob("UserTrackSaveReplaceJob::UserTrackSaveReplaceJob", manager) {}
    void start(uint16_t argument)
    {
        // A call made while busy is ignored, so the id stays fixed for the save under way.
        if (isBusy())
            return;
        m_id = argument;
        handOver();
    }
    int32_t run() override { return m_manager.saveOverTrackInternal(m_id); }

private:
    void finished(int32_t result) override;

    uint16_t m_id{};
};
