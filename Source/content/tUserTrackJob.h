#pragma once

#include "Source/content/tOneAtATimeJob.h"

#include <cstdint>

class UserTrackManager;

// A container operation of the user-track manager run on a worker of the work manager. The
// manager owns one job of each kind and starts it again for every operation of that kind.
class UserTrackJob : public OneAtATimeJob {
protected:
    UserTrackJob(const char* name, UserTrackManager& manager);

    // Marks the job busy and hands it to the manager's work manager; false (nothing changed)
    // while it is busy. The arguments are stored before this.
    bool handOver();
    // Runs on the worker before the manager hears the result: once the manager knows, it may
    // start this job again, so nothing of the job is touched after that.
    virtual void finished(int32_t result) { (void)result; }

    UserTrackManager& m_manager;

private:
    void onDone() final;
};
