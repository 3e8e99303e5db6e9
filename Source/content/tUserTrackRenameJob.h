/*
 * Carries a rename as a job: start stores the id and name, and run passes them to the manager.
 */
#pragma once

#include "Source/content/tUserTrackJob.h"
#include "Source/content/tUserTrackManager.h"
#include "kz/base/kzString.h"

// Gives a track a new display name.
class UserTrackRenameJob : public UserTrackJob {
public:
    explicit UserTrackRenameJob(UserTrackManager& manager) : UserTrackJob("UserTrackRenameJob::UserTrackRenameJob", manager) {}
    void start(uint16_t id, const kz::String& displayName)
    {
        // A call made while busy is ignored, so the stored values stay fixed for the rename under
        // way.
        if (isBusy())
            return;
        m_id = id;
        m_displayName = displayName;
        handOver();
    }
    int32_t run() override { return m_manager.saveTrackRenameInternal(m_id, m_displayName); }

private:
    uint16_t m_id = 0;
    kz::String m_displayName;
};
