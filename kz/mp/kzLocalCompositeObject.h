#pragma once

#include "kz/mp/kzNetworkCompositeObject.h"

namespace kz::mp {

// A local composite: its members are sampled when they fall due, every interpolation period of
// theirs, and each due member is written into the next composite state.
//
// Composite state: the root's 52 bytes (as LocalObject::saveState), a u16 count n, then n member
// entries of 23 bytes: the member id (u32), position and linear velocity (3 x i16 each), rotation
// (4 x i8) and angular velocity (3 x i8), quantised.
class LocalCompositeObject : public NetworkCompositeObject<LocalObject> {
public:
    static constexpr int kMemberEntryBytes = 23;
    static constexpr int kRootStateBytes = 52;

    LocalCompositeObject();
    // Destroys the members still held.
    ~LocalCompositeObject() override;

    // The last tick becomes the tick; the members that fall due at it are sampled and listed.
    void setTick(uint32_t tick) override;
    // The composite state with the members due since the last save; the due list is emptied.
    void saveState(StateWriter& writer) override;

protected:
    // Every member whose period divides the ticks since its last tick runs setTick and joins the
    // due list (again, when it is already listed).
    void collectDue(uint32_t tick);
    // The composite state's bytes; empties the due list.
    void writeCompositeState(StateWriter& writer);
};

} // namespace kz::mp
