#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

#include <functional>
#include <map>
#include <vector>

namespace Vexmar {

class Buffer;

// Derived keys by iteration count, each with the password it was derived from. One entry per
// count: storing again replaces it, whatever the password.
class KeyCache : public RootObject {
public:
    using Bytes = std::vector<qByte, MemAllocator<qByte>>;

    // True, with the key, when the count is cached for this very password.
    bool Lookup(qInt32 iIterations, const Buffer& oPassword, Bytes& vKey);
    bool Lookup(qInt32 iIterations, const qChar* szPassword, Bytes& vKey);
    void Store(qInt32 iIterations, const Buffer& oPassword, const Bytes& vKey);
    void Store(qInt32 iIterations, const qChar* szPassword, const Bytes& vKey);

private:
    template <typename V>
    using Map = std::map<qInt32, V, std::less<qInt32>, MemAllocator<std::pair<const qInt32, V>>>;

    Map<Bytes> m_mapPassword;
    Map<Bytes> m_mapKey;
    CriticalSection m_cs;
};

} // namespace Vexmar
