/*
 * Answers questions about a connection's layers by walking them from the first one appended; an
 * empty stack gives a zero set and a null layer.
 */
#include "kz/network/kzProtocolStack.h"

#include "kz/network/kzProtocol.h"

namespace kz::network {

uint32_t ProtocolStack::getPropertySet() const
{
    uint32_t set = 0;
    for (const Protocol* layer : m_layers)
        set |= layer->getPropertySet();
    return set;
}

Protocol* ProtocolStack::findLayer(int32_t layer) const
{
    for (Protocol* member : m_layers)
        if (member->getLayer() == layer)
            return member;
    return nullptr;
}

} // namespace kz::network
