#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzString.h"

#include <cstdint>

// A local player signs in to or out of the same-screen race between frames (row 0).
class DOJoinLocalRace : public DelayedOperation {
public:
    static constexpr int32_t kRow = 0;
    static constexpr uint32_t kMaxUsers = 4;

    // The name is not kept: the signed-in player is named by the slot's localised text.
    DOJoinLocalRace(uint32_t userIndex, bool leave, const kz::String& name);

    void run() override;

    uint32_t m_userIndex;
    bool m_leave;
};
