#pragma once

#include "kz/mp/kzNetworkCompositeObject.h"

namespace kz::mp {

// A remote composite: the root state moves the object, and each member entry of a received
// composite state goes to the member with that id.
class RemoteCompositeObject : public NetworkCompositeObject<RemoteObject> {
public:
    RemoteCompositeObject();
    // Destroys the members still held.
    ~RemoteCompositeObject() override;

    // The root moves to its display tick, then every member with the same tick and delay.
    void update(uint32_t tick, int32_t delay) override;
    // The root's 52 bytes, then the member entries. An entry whose id names no member is dropped
    // after its id; reading stops when the block is exhausted.
    void setInitialState(StateReader& reader, uint32_t tick) override;
    void applyState() override;
};

} // namespace kz::mp
