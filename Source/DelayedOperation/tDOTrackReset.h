#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzList.h"

#include <cstdint>

class Checkpoint;

// A reset of the track carried to the main thread between frames (row 3): the reset flags and
// the node of the track's checkpoint list where the bikes restart. The node is looked up in the
// track's list when the operation runs; a node that left the list meanwhile resets nothing.
class DOTrackReset : public DelayedOperation {
public:
    using CheckpointNode = kz::List<Checkpoint*>::Node;

    // The checkpoint is the first node of the running track's list (the start); the reason is
    // only for the producer's reading.
    DOTrackReset(uint32_t resetFlags, const char* reason, int32_t frames);

    void run() override;
    // The reset no longer runs (a later reset of the same bike stands for it).
    void callOff() { m_calledOff = true; }
    bool isCalledOff() const { return m_calledOff; }

    uint32_t m_resetFlags;
    CheckpointNode* m_pCheckpoint;

protected:
    DOTrackReset(uint32_t resetFlags, int32_t frames, CheckpointNode* checkpoint);

private:
    bool m_calledOff = false;
};

// The same reset with its own checkpoint node, queued by a bike that starts a reset.
class DODelayedTrackReset : public DOTrackReset {
public:
    DODelayedTrackReset(uint32_t resetFlags, int32_t frames, CheckpointNode* checkpoint);
};
