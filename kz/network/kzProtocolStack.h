#pragma once

#include "kz/base/kzDynamicArray.h"

#include <cstdint>

namespace kz::network {

class Protocol;

// The layers of one connection, the socket first. The stack does not own its layers: the
// connection that takes it does.
class ProtocolStack {
public:
    ProtocolStack() : m_layers(16) {}

    void append(Protocol* layer) { m_layers.pushBack(layer); }
    int getCount() const { return m_layers.getCount(); }
    Protocol* at(int i) const { return m_layers[i]; }

    // The OR of the layers' property sets.
    uint32_t getPropertySet() const;
    bool hasProperty(int32_t property) const { return (getPropertySet() & (1u << property)) != 0; }
    // The first layer whose "ParameterLayer" is layer, or null.
    Protocol* findLayer(int32_t layer) const;

private:
    DynamicArray<Protocol*> m_layers;
};

} // namespace kz::network
