#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

#include <cstdint>

// One usage statistic, recorded on the Particles thread (row 8). Kind 0 counts one usage event;
// the other kinds (1 to 18) are taken but send nothing.
class DOTelemetry : public DelayedOperation {
public:
    static constexpr int32_t kRow = 8;
    static constexpr int kValueCount = 6;
    // Local users are 0 to 3; a record of any other is dropped.
    static constexpr uint32_t kMaxUsers = 4;
    enum Kind : uint32_t { KindUsageCounter = 0, KindStartSinglePlayerTrack = 1, KindRestart = 2, KindFinishTrack = 3 };

    DOTelemetry(uint32_t kind, uint32_t userIndex, uint8_t profileByte, const uint32_t (&values)[kValueCount]);

    void run() override;

    uint32_t m_kind;
    uint32_t m_userIndex;
    uint8_t m_profileByte;
    uint32_t m_values[kValueCount] = {};
};
