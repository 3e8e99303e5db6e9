#pragma once

#include "ViroriDeze/Core/BoundedKey.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

class Buffer;
class ByteArray;

// A payload cipher with a key of bounded length. Results are 0 for success.
class EncryptionAlgorithm : public RootObject {
public:
    using Key = BoundedKey::Bytes;

    EncryptionAlgorithm(qUnsignedInt32 uiMinimumKeyLength, qUnsignedInt32 uiMaximumKeyLength);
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
    const Key& GetKey() const { return m_oKey.GetBytes(); }

protected:
    virtual void OnKeyChanged() {}

private:
    using TwoBufferForm = qUnsignedInt32 (EncryptionAlgorithm::*)(const Buffer&, Buffer&);
    qUnsignedInt32 InPlace(Buffer& oBuffer, TwoBufferForm pForm);

    BoundedKey m_oKey;
};

} // namespace Vexmar
