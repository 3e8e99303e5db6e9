/*
 * Creates protocol layers from a table of descriptors, chosen by index or by the properties they
 * offer. An index marked by setShared yields one instance that the factory keeps, other indices a
 * new object per call, which releaseProtocol deletes. Ownership is decided by the mark at the time
 * of release, so an index has to be marked before its first layer is handed out.
 */
#include "kz/network/kzProtocolFactory.h"

#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocol.h"

namespace kz::network {

namespace {

int countBits(uint32_t bits)
{
    int n = 0;
    // Each step clears the lowest set bit: 12 (1100) becomes 8, then 0, which counts 2.
    for (; bits != 0; bits &= bits - 1)
        ++n;
    return n;
}

} // namespace

ProtocolFactory::~ProtocolFactory()
{
    // Pointers to shared layers end with the factory; layers created for a single caller are not
    // tracked here.
    for (auto it = m_sharedInstances.begin(); it.isValid(); it.next())
        delete it.getValue();
}

const ProtocolSettings* ProtocolFactory::getDescriptor(int32_t index) const
{
    if (index < 0 || index >= getDescriptorCount())
        return nullptr;
    return &(*m_descriptors)[index];
}

Protocol* ProtocolFactory::createProtocol(int32_t index)
{
    // These indices get no layer even when the table describes them, so callers must expect null
    // for a valid index.
    switch (index) {
    case ProtocolSettings::DescFragmenter:
    case ProtocolSettings::DescDatagram:
    case ProtocolSettings::DescFlowController:
        return nullptr;
    default:
        break;
    }
    const ProtocolSettings* descriptor = getDescriptor(index);
    return descriptor != nullptr ? new Protocol(index, *descriptor) : nullptr;
}

Protocol* ProtocolFactory::getSharedProtocol(int32_t index)
{
    if (Protocol* shared = m_sharedInstances.findValue(index))
        return shared;
    Protocol* shared = createProtocol(index);
    // A null result is not stored, so the next call tries the index again.
    if (shared != nullptr)
        m_sharedInstances.insert(index, shared);
    return shared;
}

Protocol* ProtocolFactory::getProtocol(int32_t index)
{
    return m_sharedIndices.contains(index) ? getSharedProtocol(index) : createProtocol(index);
}

void ProtocolFactory::setShared(int32_t index)
{
    m_sharedIndices.insert(index, true);
}

void ProtocolFactory::releaseProtocol(Protocol* protocol)
{
    if (protocol != nullptr && !m_sharedIndices.contains(protocol->getDesc()))
        delete protocol;
}

Protocol* ProtocolFactory::findProtocol(uint32_t propertySet, int32_t layer)
{
    const int count = getDescriptorCount();
    for (int i = 0; i < count; ++i) {
        const ProtocolSettings& descriptor = (*m_descriptors)[i];
        if (Protocol::propertySetOf(descriptor) != propertySet)
            continue;
        // The property set must match exactly, and the first match in table order decides, even if
        // getProtocol then returns null.
        if (layer == ProtocolSettings::LayerAny || Protocol::layerOf(descriptor) == layer)
            return getProtocol(i);
    }
    return nullptr;
}

Protocol* ProtocolFactory::findBestProtocol(uint32_t properties, uint32_t& remaining)
{
    remaining = properties;
    int best = -1;
    int bestShared = 0;
    const int count = getDescriptorCount();
    for (int i = 0; i < count; ++i) {
        const int shared = countBits(Protocol::propertySetOf((*m_descriptors)[i]) & properties);
        // Only a larger overlap replaces the best, so the lower index wins a tie and a descriptor
        // without a common property is never chosen. For properties 0111, a descriptor with 0001
        // shares one bit and a later one with 0110 shares two; the later wins and 0001 remains.
        if (shared > bestShared) {
            best = i;
            bestShared = shared;
        }
    }
    if (best < 0)
        return nullptr;
    remaining = properties & ~Protocol::propertySetOf((*m_descriptors)[best]);
    return getProtocol(best);
}

const String& ProtocolFactory::getProtocolName(uint32_t index) const
{
    // Static, because the function returns a reference that must outlive the call.
    static const String empty;
    const ProtocolSettings* descriptor = getDescriptor(static_cast<int32_t>(index));
    return descriptor != nullptr ? Protocol::nameOf(*descriptor) : empty;
}

uint32_t ProtocolFactory::findProtocolByName(const char* name) const
{
    const int count = getDescriptorCount();
    for (int i = 0; i < count; ++i)
        if (Protocol::nameOf((*m_descriptors)[i]).equals(name))
            return static_cast<uint32_t>(i);
    // A result of 0 stands both for the first descriptor and for a name that was not found.
    return 0;
}

void ProtocolFactory::setProtocolOption(int32_t index, int32_t option, int32_t value)
{
    if (m_descriptors == nullptr || index < 0 || option <= 0)
        return;
    // Existing layers hold their own copy of the descriptor, so the new value reaches only layers
    // created afterwards.
    Settings::optionAt(m_descriptors->at(index).m_options, option).set(value);
}

const ProtocolFactory* ProtocolFactory::getInstalled()
{
    const NetworkSubSystem* network = NetworkSubSystem::getInstance();
    return network != nullptr ? network->getProtocolFactory() : nullptr;
}

} // namespace kz::network
