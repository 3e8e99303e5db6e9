#include "kz/mp/kzRemoteCompositeObject.h"

#include "kz/mp/kzStateReader.h"

namespace kz::mp {

RemoteCompositeObject::RemoteCompositeObject() : NetworkCompositeObject<RemoteObject>(TypeRemote | TypeComposite) {}

RemoteCompositeObject::~RemoteCompositeObject()
{
    // The members are the composite's own; a composite dropped without a reset must not leak them.
    for (RemoteObject* member : getMembers())
        delete member;
}

void RemoteCompositeObject::update(uint32_t tick, int32_t delay)
{
    RemoteObject::update(tick, delay);
    for (RemoteObject* member : getMembers())
        member->update(tick, delay);
}

void RemoteCompositeObject::setInitialState(StateReader& reader, uint32_t tick)
{
    RemoteObject::setInitialState(reader, tick);
    const uint32_t count = reader.u16();
    // The count comes from the peer: entries stop with the data, however many it announced.
    for (uint32_t i = 0; i < count && !reader.exhausted(); ++i) {
        const uint32_t id = reader.u32();
        if (id < static_cast<uint32_t>(getMemberCount()))
            getMember(static_cast<int>(id))->loadState(reader, tick, m_quantizers);
    }
}

void RemoteCompositeObject::applyState()
{
    for (RemoteObject* member : getMembers())
        member->applyState();
}

} // namespace kz::mp
