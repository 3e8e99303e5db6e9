#pragma once

#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

namespace Vexmar {

class Buffer;
class ConnectionOrientedStream;
class EndPointEventHandler;

// This station's side of one connection to one peer over a connection-oriented stream: the
// connection states, the public connect, send and disconnect calls with their traces, the
// identifiers the stream indexes it by, and the count of users that hold it open. The carrying
// protocol implements the operations behind the calls.
class EndPoint : public RootObject {
public:
    enum State : qUnsignedInt32 {
        NotConnected = 0,
        Connecting = 1,
        Connected = 2,
        Disconnecting = 3,
        Faulty = 4,
        FaultyToDisconnect = 5,
        FaultyDisconnecting = 6,
    };
    // Send options.
    static constexpr qUnsignedInt32 kSendReliable = 0x1;
    static constexpr qUnsignedInt32 kSendFlagV = 0x2;
    static constexpr qUnsignedInt32 kSendNow = 0x8;
    // A time-out of -1 waits this long.
    static constexpr qUnsignedInt32 kLongestTimeout = 10000000;
    // (end point, result code, result file, result line, argument)
    using CompletionCallback = void (*)(EndPoint*, qResult, const qChar*, qInt, void*);

    EndPoint(ConnectionOrientedStream* pStream, const StationURL& oURL);
    virtual ~EndPoint();
    EndPoint(const EndPoint&) = delete;
    EndPoint& operator=(const EndPoint&) = delete;

    virtual bool IsNotConnected() const = 0;
    virtual bool IsConnecting() const = 0;
    virtual bool IsDisconnecting() const = 0;
    virtual bool IsFaulty() const = 0;
    virtual bool IsFaultyToDisconnect() const = 0;
    virtual bool IsFaultyDisconnecting() const = 0;
    virtual bool IsConnected() const = 0;
    virtual bool IsPeerConnected() const = 0;
    virtual bool IsPeerDisconnected() const = 0;
    virtual bool IsPeerClosed() const = 0;
    virtual void DisablePing() { SetPingPeriod(-1); }
    virtual void SetPingPeriod(qInt32 iPeriodMs) = 0;
    virtual void SetKeepAliveTimeout(qInt32 iTimeoutMs) = 0;
    virtual qInt32 GetPingPeriod() const = 0;
    virtual qInt32 GetKeepAliveTimeout() const = 0;
    virtual Time GetLastReceiveTime() const = 0;
    virtual void SetPeerConnected() = 0;
    virtual void ClearPeerConnected() = 0;
    virtual State GetState() const = 0;
    virtual void SetState(State eState) = 0;
    // AlreadySet when a handler is set already (the first stays).
    virtual qResult SetEventHandler(EndPointEventHandler* pHandler);
    // One line of the state, the peer flag, the round-trip time and the ids, when every bit of the
    // mask is in the trace mask.
    virtual void TraceState(qUnsignedInt32 uiMask);
    virtual qUnsignedInt32 GetLastRTT() const = 0;
    virtual qUnsignedInt32 GetRTT() const = 0;

    void Open();
    void Close();
    bool IsOpen() const { return m_uiOpenCount > 0; }
    qUnsignedInt32 GetOpenCount() const { return m_uiOpenCount; }

    // Without a callback the call waits for the outcome (never under the network lock); with one
    // it returns at once and the callback hears the outcome. The peer's answer payload goes to the
    // reply buffer. A time-out of -1 is the longest one.
    Result Connect(Buffer* pPayload, Buffer* pReply, CompletionCallback pCallback, void* pArgument, qInt32 iTimeoutMs);
    Result Send(Buffer* pMessage, qUnsignedInt32 uiFlags);
    // The close byte tells a peer of stream type 1 that this side closes; *pbDisconnected says the
    // disconnection finished within the call.
    Result Disconnect(CompletionCallback pCallback, void* pArgument, qByte byCloseByte, bool* pbDisconnected,
                      qInt32 iTimeoutMs);

    void SetConnectionID(qUnsignedInt32 uiID);
    void SetPrincipalID(qUnsignedInt32 uiID);
    qUnsignedInt32 GetConnectionID() const { return m_uiConnectionID; }
    qUnsignedInt32 GetPrincipalID() const { return m_uiPrincipalID; }
    EndPointEventHandler* GetEventHandler() const { return m_pEventHandler; }
    ConnectionOrientedStream* GetStream() const { return m_pStream; }
    // The end point of a stream layered over this one's that this end point carries (none: this
    // end point's traffic is its own).
    EndPoint* GetLayeredEndPoint() const { return m_pLayeredEndPoint; }
    void SetLayeredEndPoint(EndPoint* pEndPoint) { m_pLayeredEndPoint = pEndPoint; }
    StationURL& GetURL() { return m_oURL; }
    const SocketAddress& GetAddress() { return m_oURL.GetSocketAddress(); }

    const qChar* GetStateName() const { return GetStateName(GetState()); }
    static const qChar* GetStateName(State eState);

protected:
    virtual Result DoConnect(Buffer* pPayload, Buffer* pReply, CompletionCallback pCallback, void* pArgument,
                             qInt32 iTimeoutMs) = 0;
    virtual Result DoDisconnect(CompletionCallback pCallback, void* pArgument, qByte byCloseByte,
                                bool* pbDisconnected, qInt32 iTimeoutMs) = 0;
    virtual Result DoSend(Buffer* pMessage, qUnsignedInt32 uiFlags) = 0;
    // Whether Connect may try the URL: it names a host (InvalidAddress otherwise).
    virtual bool URLIsConnectable() { return m_oURL.GetSocketAddress().GetHostAddress() != 0; }
    // The trace of a call that failed: the text, the URL (or nothing when it has none) and the code.
    void TraceFailure(qUnsignedInt32 uiMask, const qChar* szCall, const qChar* szTail, const Result& oResult);
    // Moves the end point in the stream's table from its current id to the new one (0: none).
    void ChangeID(qUnsignedInt32& uiCurrent, qUnsignedInt32 uiID, const qChar* szNullStreamText,
                  void (ConnectionOrientedStream::*pAdd)(qUnsignedInt32, EndPoint*),
                  void (ConnectionOrientedStream::*pRemove)(qUnsignedInt32, EndPoint*));

    ConnectionOrientedStream* m_pStream;

private:
    StationURL m_oURL;
    EndPointEventHandler* m_pEventHandler = nullptr;
    EndPoint* m_pLayeredEndPoint = nullptr;
    qUnsignedInt32 m_uiConnectionID = 0;
    qUnsignedInt32 m_uiPrincipalID = 0;
    qUnsignedInt32 m_uiOpenCount = 0;
};

} // namespace Vexmar
