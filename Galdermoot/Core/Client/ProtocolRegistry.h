#pragma once

#include "Galdermoot/Core/Common/Protocol.h"

#include <map>

namespace Vexmar {

// The protocols of an instance by id, one map per side. It owns what it holds. Used under the
// system lock.
class ProtocolRegistry {
public:
    ProtocolRegistry() = default;
    ProtocolRegistry(const ProtocolRegistry&) = delete;
    ProtocolRegistry& operator=(const ProtocolRegistry&) = delete;
    ~ProtocolRegistry();

    // Takes ownership; a protocol whose id is taken on its side is deleted. Always true.
    bool Register(Protocol* pProtocol);
    Protocol* Find(qUnsignedInt16 uiProtocolID, Protocol::Side eSide) const;
    std::size_t GetNbProtocols(Protocol::Side eSide) const;

private:
    std::map<qUnsignedInt16, Protocol*> m_mapProtocols[2];
};

} // namespace Vexmar
