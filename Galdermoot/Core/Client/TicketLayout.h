#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class Buffer;
class ByteArray;

// The plaintexts carried inside the ticket authentication's enciphered buffers, little-endian and
// byte-aligned: the ticket data, the answer of a ticket request and the connect authenticator.
// Readers refuse a plaintext shorter than its layout and leave their outputs alone then.
class TicketLayout {
public:
    static constexpr qUnsignedInt32 kKeyLength = 16;

    // u32 owner principal id, 16-byte session key.
    static void WriteTicketData(Buffer& oPlain, qUnsignedInt32 pidOwner, const ByteArray& oSessionKey);
    static bool ReadTicketData(const Buffer& oPlain, qUnsignedInt32* ppidOwner, ByteArray* pSessionKey);

    // 16-byte session key, u32 target principal id, the ticket data as a length-prefixed buffer.
    static void WriteTicketAnswer(Buffer& oPlain, const ByteArray& oSessionKey, qUnsignedInt32 pidTarget,
                                  const Buffer& oTicketData);
    static bool ReadTicketAnswer(const Buffer& oPlain, ByteArray* pSessionKey, qUnsignedInt32* ppidTarget,
                                 Buffer* pTicketData);

    // u32 requester principal id, u32 connection id, u32 check value.
    static void WriteAuthenticator(Buffer& oPlain, qUnsignedInt32 pid, qUnsignedInt32 cid, qUnsignedInt32 uiCheck);
    static bool ReadAuthenticator(const Buffer& oPlain, qUnsignedInt32* ppid, qUnsignedInt32* pcid,
                                  qUnsignedInt32* puiCheck);
};

} // namespace Vexmar
