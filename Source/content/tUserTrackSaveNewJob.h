#pragma once

#include "Source/content/tUserTrackJob.h"
#include "Source/content/tUserTrackManager.h"

// Saves the track being edited, with the save info, as a new user track.
class UserTrackSaveNewJob : public UserTrackJob {
public:
    explicit UserTrackSaveNewJob(UserTrackManager& manager) : UserTrackJob("UserTrackSaveNewJob::UserTrackSaveNewJob", manager) {}
    void start(const kz::String& argument)
    {
        if (isBusy())
            return;
        m_displayName = argument;
        handOver();
    }
    int32_t run() override { return m_manager.saveNewTrackInternal(m_displayName, 0); }

private:
    void finished(int32_t result) override;

    kz::String m_displayName;
};
