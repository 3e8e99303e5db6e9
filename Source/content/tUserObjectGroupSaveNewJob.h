/*
 * Start stores the name and category in the job and hands it over; run passes both to the
 * manager's save.
 */
#pragma once

#include "Source/content/tUserTrackJob.h"
#include "Source/content/tUserTrackManager.h"
#include "kz/base/kzString.h"

// Saves the object group in the track loader's group buffer as a new container.
class UserObjectGroupSaveNewJob : public UserTrackJob {
public:
    explicit UserObjectGroupSaveNewJob(UserTrackManager& manager)
        : UserTrackJob("UserObjectGroupSaveNewJob::UserObjectGroupSaveNewJob", manager)
    {
    }
    void start(const kz::String& displayName, uint8_t kind)
    {
        if (isBusy())
            return;
        m_displayName = displayName;
        m_kind = kind;
        handOver();
    }
    // The manager takes the kind before the name, the reverse of start, and its last argument is
    // fixed at 0.
    int32_t run() override { return m_manager.saveNewObjectGroupInternal(m_kind, m_displayName, 0); }

private:
    kz::String m_displayName;
    uint8_t m_kind = 0;
};
