#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/Result.h"

namespace Vexmar {

class ByteStream;
class CallProtocolMethodOperation;
class Message;
class Protocol;

// What a protocol needs of the request broker it registers with, and the two header fields every
// remote-call message carries: the protocol id byte and, in a response, the result.
class ProtocolRequestBrokerInterface {
public:
    // Ids from this one on travel as an escape byte and a u16.
    static constexpr qUnsignedInt16 kFirstEscapedID = 127;
    static constexpr qByte kRequestFlag = 0x80;
    static constexpr qByte kEscape = 0x7F;

    virtual ~ProtocolRequestBrokerInterface() = default;
    virtual bool RegisterProtocol(Protocol* pProtocol) = 0;
    virtual bool UnregisterProtocol(Protocol* pProtocol) = 0;
    // Side 0 client, 1 server.
    virtual Protocol* FindProtocol(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiSide) = 0;
    // The operation of the request being processed, or null.
    virtual CallProtocolMethodOperation* GetCurrentOperation() const = 0;
    // Processes a request of an in-process caller at once; its response goes straight to the
    // caller's client protocol. The result tells whether it could be processed.
    virtual Result ProcessLocalMessage(Message* pRequest) = 0;

    static void WriteProtocolID(ByteStream* pMsg, qUnsignedInt16 uiProtocolID, bool bRequest);
    // False when the bytes are missing.
    static bool ReadProtocolID(ByteStream* pMsg, bool* pbRequest, qUnsignedInt16* puiProtocolID);
    static void WriteResult(ByteStream* pMsg, const Result& rResult);

    enum ResultHeader {
        HeaderSuccess,
        HeaderError,
        // A result byte other than 0 and 1, or an error byte followed by a code that is not an error.
        HeaderCorrupt,
        HeaderTruncated,
    };
    // The result of a response; for a corrupt header the byte read is left in *pbyResult.
    static ResultHeader ReadResult(ByteStream* pMsg, Result* pResult, qByte* pbyResult);
};

} // namespace Vexmar
