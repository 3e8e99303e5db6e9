#pragma once

#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

class HMACMD5Checksum;

// The signatures a stream asks its peers to put in every packet of a connection. Only the stream
// that made a signature checks it, so its form is this station's own business. Keyed (the
// setting "KeyedTransportSignatures", on by default): the first 32 bits of an HMAC-MD5 over the
// peer's address, port and connection time, under a 16-byte key drawn from the system's random
// source when the generator is made, so that no one off the path can work a signature out.
// Plain: (port << 16) | address, which anyone who knows the address can forge.
class TransportSignatureGenerator : public RootObject {
public:
    static constexpr qUnsignedInt32 kKeyLength = 16;

    TransportSignatureGenerator();
    ~TransportSignatureGenerator();
    TransportSignatureGenerator(const TransportSignatureGenerator&) = delete;
    TransportSignatureGenerator& operator=(const TransportSignatureGenerator&) = delete;

    qUnsignedInt32 GenerateSignature(qUnsignedInt32 uiAddress, qUnsignedInt16 uiPort, Time tConnectionTime) const;
    bool IsKeyed() const { return m_pHash != nullptr; }

private:
    HMACMD5Checksum* m_pHash = nullptr;
};

} // namespace Vexmar
