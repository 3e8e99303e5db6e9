#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

#include <vector>

namespace Vexmar {

class Buffer;
class ByteArray;

// A payload cipher with a key of bounded length. Results are 0 for success.
class EncryptionAlgorithm : public RootObject {
public:
    using Key = std::vector<qByte, MemAllocator<qByte>>;

    EncryptionAlgorithm(qInt32 iMinimumKeyLength, qInt32 iMaximumKeyLength);
    virtual ~EncryptionAlgorithm();
    EncryptionAlgorithm(const EncryptionAlgorithm&) = delete;
    EncryptionAlgorithm& operator=(const EncryptionAlgorithm&) = delete;

    // In place: the two-buffer form into a temporary buffer, copied back when it succeeded.
    virtual qUnsignedInt32 Encrypt(Buffer& oBuffer);
    virtual qUnsignedInt32 Encrypt(const Buffer& oSource, Buffer& oDestination) = 0;
    virtual qUnsignedInt32 Decrypt(Buffer& oBuffer);
    virtual qUnsignedInt32 Decrypt(const Buffer& oSource, Buffer& oDestination) = 0;
    // Writes a description of the last error when it fits; false otherwise.
    virtual bool GetErrorText(qChar* szBuffer, qUnsignedInt32 uiSize) = 0;

    // False, keeping the previous key, when the length is outside the bounds.
    bool SetKey(const ByteArray& oKey);
    bool SetKey(const qByte* pKey, qUnsignedInt32 uiLength);
    const Key& GetKey() const { return m_vKey; }

protected:
    virtual void OnKeyChanged() {}

private:
    Key m_vKey;
    qInt32 m_iMinimumKeyLength;
    qInt32 m_iMaximumKeyLength;
};

} // namespace Vexmar
