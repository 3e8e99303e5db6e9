#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/network/kzNetworkSettings.h"

#include <cstdint>

namespace kz::network {

class Protocol;

// Knows every configured protocol descriptor (indexed by its "Desc") and makes protocol layers
// from them: by index, by exact property set and layer, or by the best property match.
class ProtocolFactory {
public:
    using Descriptors = SettingArray<ProtocolSettings>;

    ProtocolFactory() = default;
    // Deletes the shared layers.
    virtual ~ProtocolFactory();
    ProtocolFactory(const ProtocolFactory&) = delete;
    ProtocolFactory& operator=(const ProtocolFactory&) = delete;

    // The descriptors of the network settings; not owned.
    virtual void setDescriptors(Descriptors* descriptors) { m_descriptors = descriptors; }
    virtual bool init() { return true; }
    // The first descriptor whose property set is exactly propertySet and whose layer is layer
    // (any layer for LayerAny), as a layer; null when none is, or it makes no layer.
    virtual Protocol* findProtocol(uint32_t propertySet, int32_t layer);
    // The descriptor sharing the most properties with properties (the first of equals), as a
    // layer; remaining = properties that it lacks. Null when no descriptor shares one.
    virtual Protocol* findBestProtocol(uint32_t properties, uint32_t& remaining);
    // Deletes the layer unless a shared instance serves its index.
    virtual void releaseProtocol(Protocol* protocol);
    // The one shared layer of an index, made on first use.
    virtual Protocol* getSharedProtocol(int32_t index);
    // A new layer for a configured index; null for the fragmenter, datagram and flow-controller
    // layers, which this stack does not have, and for an index that is not configured.
    virtual Protocol* createProtocol(int32_t index);

    // The shared instance for an index served by one, else a new layer.
    Protocol* getProtocol(int32_t index);
    // Makes an index served by its shared instance.
    void setShared(int32_t index);

    // "ParameterName" of a descriptor (empty for one that is not configured).
    const String& getProtocolName(uint32_t index) const;
    // The first index whose name is exactly name; 0 when none is.
    uint32_t findProtocolByName(const char* name) const;
    // Sets and marks an option of a descriptor.
    void setProtocolOption(int32_t index, int32_t option, int32_t value);

    int getDescriptorCount() const { return m_descriptors != nullptr ? m_descriptors->getCount() : 0; }
    // Null for an index that is not configured.
    const ProtocolSettings* getDescriptor(int32_t index) const;

    // The network subsystem's factory; null without one.
    static const ProtocolFactory* getInstalled();

private:
    Descriptors* m_descriptors = nullptr;
    HashMap<int32_t, Protocol*> m_sharedInstances;
    HashMap<int32_t, bool> m_sharedIndices;
};

} // namespace kz::network
