#pragma once

#include "kz/network/kzNetworkSettings.h"

#include <cstdint>

namespace kz::network {

// One layer of a connection's protocol stack, made from a configured protocol descriptor.
// Sockets and connections are layers too.
class Protocol {
public:
    using Settings = ProtocolSettings;

    enum State : int32_t {
        StateNew = 0,
        StateInitialized = 2,
    };

    // The layer keeps a copy of the descriptor of its index.
    Protocol(int32_t desc, const Settings& descriptor);
    virtual ~Protocol() = default;
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    // A new layer becomes initialised; true when it is.
    virtual bool init();
    // Whether the option holds that value.
    virtual bool hasOption(int32_t option, int32_t value) const;
    virtual int32_t onOptionReceived(int32_t option, int32_t value);
    // ret = the option's value.
    virtual int32_t onOptionRequested(int32_t option, int32_t& ret);

    int32_t getDesc() const { return m_desc; }
    int32_t getProtocolState() const { return m_protocolState; }
    Settings& getDescriptor() { return m_descriptor; }
    const Settings& getDescriptor() const { return m_descriptor; }

    uint32_t getPropertySet() const { return propertySetOf(m_descriptor); }
    bool hasProperty(int32_t property) const { return (getPropertySet() & (1u << property)) != 0; }
    int32_t getLayer() const { return layerOf(m_descriptor); }
    const String& getName() const { return nameOf(m_descriptor); }
    int32_t getOption(int32_t option) const { return optionOf(m_descriptor, option); }
    bool isOptionSet(int32_t option) const { return optionIsSet(m_descriptor, option); }
    void setOption(int32_t option, int32_t value);

    // Reading a descriptor never extends its tables: an entry that was not configured reads 0.
    // The property set: bit i holds whether property i is non-zero.
    static uint32_t propertySetOf(const Settings& descriptor);
    // The decimal "ParameterLayer" text.
    static int32_t layerOf(const Settings& descriptor);
    // "ParameterName", which is also the protocol's URL scheme.
    static const String& nameOf(const Settings& descriptor);
    static int32_t optionOf(const Settings& descriptor, int32_t option);
    static bool optionIsSet(const Settings& descriptor, int32_t option);

    // "LayerTransport", "PropertyReliability", ...; "<invalid>" outside the tables.
    static const char* getLayerName(int32_t layer);
    static const char* getPropertyName(int32_t property);

protected:
    int32_t m_desc;
    int32_t m_protocolState = StateNew;
    Settings m_descriptor;
};

} // namespace kz::network
