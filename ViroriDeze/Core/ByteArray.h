#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <vector>

namespace Vexmar {

// A reference-counted byte vector: keys and derived keys are handed over in it.
class ByteArray : public RefCountedObject {
public:
    using Bytes = std::vector<qByte, MemAllocator<qByte>>;

    ByteArray() = default;
    ByteArray(const qByte* pBytes, qUnsignedInt32 uiLength);

    Bytes& GetBytes() { return m_vBytes; }
    const Bytes& GetBytes() const { return m_vBytes; }
    qUnsignedInt32 GetLength() const { return static_cast<qUnsignedInt32>(m_vBytes.size()); }
    void Assign(const qByte* pBytes, qUnsignedInt32 uiLength);

    // Two lower-case digits per byte.
    String ToString() const;

private:
    Bytes m_vBytes;
};

} // namespace Vexmar
