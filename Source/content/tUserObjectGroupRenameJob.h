/*
 * Start stores the id and the new name in the job, then hands it over; run passes both to the
 * manager.
 */
#pragma once

#include "Source/content/tUserTrackJob.h"
#include "Source/content/tUserTrackManager.h"
#include "kz/base/kzString.h"

// Gives an object group a new display name.
class UserObjectGroupRenameJob : public UserTrackJob {
public:
    explicit UserObjectGroupRenameJob(UserTrackManager& manager) : UserTrackJob("UserObjectGroupRenameJob::UserObjectGroupRenameJob", manager) {}
    void start(uint16_t id, const kz::String& displayName)
    {
        // Returning before the assignments keeps a busy job's id and name as they were.
        if (isBusy())
            return;
        m_id = id;
        m_displayName = displayName;
        handOver();
    }
    int32_t run() override { return m_manager.saveObjectGroupRenameInternal(m_id, m_displayName); }

private:
    uint16_t m_id = 0;
    kz::String m_displayName;
};
