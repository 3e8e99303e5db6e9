#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

#include <cstdint>

// A finished track save handed from its worker to the main thread (row 0): a new save's answer to
// the download that asked for it, the editor's save-finished handling, then the menus end their
// saving screen.
class DOUserTrackSaveFinished : public DelayedOperation {
public:
    enum Kind : int32_t { KindSaveNew = 0, KindSaveOver = 1 };

    DOUserTrackSaveFinished(Kind kind, int32_t result, uint16_t runningId)
        : m_kind(kind), m_result(result), m_runningId(runningId)
    {
    }

    void run() override;

    Kind m_kind;
    int32_t m_result;
    // The track the save added when it succeeded.
    uint16_t m_runningId;
};
