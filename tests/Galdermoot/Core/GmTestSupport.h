#pragma once

// The back end's client layer started on the single-threaded SDK and its manual clock, with the
// Core and the client core acquired; an end point that keeps what is sent on it; and helpers that
// write and read bytes as the hexadecimal text the tests compare.

#include "Galdermoot/Core/Client/GVClientCore.h"
#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Common/ClientProtocol.h"
#include "Galdermoot/Core/Common/ProtocolRequestBrokerInterface.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/Message.h"

#include "tests/support/SdkSession.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace gmtest {

using Bytes = std::vector<std::uint8_t>;

inline std::string Hex(const std::uint8_t* pData, std::size_t uiSize)
{
    std::string text;
    char digits[4];
    for (std::size_t i = 0; i < uiSize; ++i) {
        std::snprintf(digits, sizeof(digits), i == 0 ? "%02X" : " %02X", pData[i]);
        text += digits;
    }
    return text;
}
inline std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }
// The stream's whole content.
inline std::string Hex(const Vexmar::ByteStream& stream)
{
    const Vexmar::Buffer* pBuffer = stream.GetBuffer();
    return Hex(pBuffer->GetData(), pBuffer->GetContentSize());
}

inline Bytes FromHex(const std::string& text)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// A stream to read the bytes from, from the start.
inline Vexmar::ByteStream* StreamOver(const Bytes& bytes)
{
    auto* pBuffer = new Vexmar::Buffer(static_cast<Vexmar::qUnsignedInt32>(bytes.size() + 1));
    pBuffer->Write(bytes.data(), static_cast<Vexmar::qUnsignedInt32>(bytes.size()));
    auto* pStream = new Vexmar::ByteStream(pBuffer);
    pBuffer->Release();
    return pStream;
}

// A message as the transport delivers it: the bytes given, their length prefix written here.
inline Vexmar::Message* Delivered(const Bytes& body)
{
    auto* pBuffer = new Vexmar::Buffer(static_cast<Vexmar::qUnsignedInt32>(body.size() + 5));
    const auto uiLength = static_cast<Vexmar::qUnsignedInt32>(body.size());
    pBuffer->Write(&uiLength, 4);
    pBuffer->Write(body.data(), uiLength);
    auto* pMessage = new Vexmar::Message(pBuffer);
    pBuffer->Release();
    return pMessage;
}

// Keeps every buffer sent on it; a send answers the result set on it. It belongs to no stream, so
// its destruction fails the two checks of an end point without one (DestroyEndPoint takes them).
class CapturingEndPoint : public Vexmar::EndPoint {
public:
    CapturingEndPoint() : EndPoint(nullptr, Vexmar::StationURL("vxudp:/address=127.0.0.1;port=5000")) {}

    bool IsNotConnected() const override { return false; }
    bool IsConnecting() const override { return false; }
    bool IsDisconnecting() const override { return false; }
    bool IsFaulty() const override { return false; }
    bool IsFaultyToDisconnect() const override { return false; }
    bool IsFaultyDisconnecting() const override { return false; }
    bool IsConnected() const override { return true; }
    bool IsPeerConnected() const override { return true; }
    bool IsPeerDisconnected() const override { return false; }
    bool IsPeerClosed() const override { return false; }
    void SetPingPeriod(Vexmar::qInt32) override {}
    void SetKeepAliveTimeout(Vexmar::qInt32) override {}
    Vexmar::qInt32 GetPingPeriod() const override { return 0; }
    Vexmar::qInt32 GetKeepAliveTimeout() const override { return 0; }
    Vexmar::Time GetLastReceiveTime() const override { return Vexmar::Time(); }
    void SetPeerConnected() override {}
    void ClearPeerConnected() override {}
    State GetState() const override { return Connected; }
    void SetState(State) override {}
    Vexmar::qUnsignedInt32 GetLastRTT() const override { return 0; }
    Vexmar::qUnsignedInt32 GetRTT() const override { return 0; }

    std::vector<Bytes> m_sent;
    Vexmar::qUnsignedInt32 m_uiLastFlags = 0;
    Vexmar::qResult m_iSendResult = Vexmar::QResult::Success;

protected:
    Vexmar::Result DoConnect(Vexmar::Buffer*, Vexmar::Buffer*, CompletionCallback, void*, Vexmar::qInt32) override
    {
        return Vexmar::Result(Vexmar::QResult::Success);
    }
    Vexmar::Result DoDisconnect(CompletionCallback, void*, Vexmar::qByte, bool*, Vexmar::qInt32) override
    {
        return Vexmar::Result(Vexmar::QResult::Success);
    }
    Vexmar::Result DoSend(Vexmar::Buffer* pMessage, Vexmar::qUnsignedInt32 uiFlags) override
    {
        if (m_iSendResult < 0)
            return Vexmar::Result(m_iSendResult);
        m_sent.emplace_back(pMessage->GetData(), pMessage->GetData() + pMessage->GetContentSize());
        m_uiLastFlags = uiFlags;
        return Vexmar::Result(Vexmar::QResult::Success);
    }
};

// The back end's layer started, the Core and the client core held.
class GmCoreTest : public zvtest::SingleThreadedSdkTest {
protected:
    GmCoreTest()
    {
        Vexmar::GaldermootInitialize();
        m_pCore = Vexmar::Core::AcquireCore();
        m_pClientCore = Vexmar::GVClientCore::GetInstance();
    }
    ~GmCoreTest() override
    {
        DestroyEndPoint(m_pEndPoint);
        Vexmar::GVClientCore::ReleaseInstance(m_pClientCore);
        Vexmar::Core::ReleaseCore();
        Vexmar::GaldermootFinalize();
    }

    // Routes a response as the request broker does: by its protocol id to the registered client
    // protocol. The bytes are the message's body (no length prefix).
    void Deliver(const Bytes& body)
    {
        Vexmar::Message* pMessage = Delivered(body);
        bool bRequest = true;
        Vexmar::qUnsignedInt16 uiProtocolID = 0;
        ASSERT_TRUE(Vexmar::ProtocolRequestBrokerInterface::ReadProtocolID(pMessage, &bRequest, &uiProtocolID));
        ASSERT_FALSE(bRequest);
        auto* pProtocol = static_cast<Vexmar::ClientProtocol*>(
            m_pClientCore->GetProtocolRegistry().Find(uiProtocolID, Vexmar::Protocol::ClientSide));
        ASSERT_NE(pProtocol, nullptr) << "no client protocol " << uiProtocolID;
        pProtocol->ProcessResponse(pMessage, &m_endPoint);
        delete pMessage;
    }

    // A success response's body: header, call id, method id with bit 15, then what the writer adds.
    static Bytes Response(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::qUnsignedInt32 uiCallID, Vexmar::qUnsignedInt32 uiMethodID,
                          const std::function<void(Vexmar::ByteStream*)>& values = {})
    {
        Vexmar::ByteStream stream;
        Vexmar::ProtocolRequestBrokerInterface::WriteProtocolID(&stream, uiProtocolID, false);
        Vexmar::ProtocolRequestBrokerInterface::WriteResult(&stream, Vexmar::Result(Vexmar::QResult::Success));
        Vexmar::DDL::Add(&stream, uiCallID);
        Vexmar::DDL::Add(&stream, uiMethodID | 0x8000u);
        if (values)
            values(&stream);
        const Vexmar::Buffer* pBuffer = stream.GetBuffer();
        return Bytes(pBuffer->GetData(), pBuffer->GetData() + pBuffer->GetContentSize());
    }

    // The body of the last request sent (its length prefix checked and dropped).
    Bytes LastRequestBody()
    {
        EXPECT_FALSE(m_endPoint.m_sent.empty());
        if (m_endPoint.m_sent.empty())
            return {};
        const Bytes& sent = m_endPoint.m_sent.back();
        Vexmar::qUnsignedInt32 uiLength = 0;
        std::memcpy(&uiLength, sent.data(), 4);
        EXPECT_EQ(uiLength + 4, sent.size());
        return Bytes(sent.begin() + 4, sent.end());
    }

    void DestroyEndPoint(CapturingEndPoint* pEndPoint)
    {
        delete pEndPoint;
        for (const std::string& check : m_checks.take())
            if (check != "m_pStream != NULL" && check != "Network::GetTransportAdapter() != NULL")
                ADD_FAILURE() << "unexpected system check: " << check;
    }

    void RunExpiryCheck(std::int64_t iAdvanceMs)
    {
        m_pClock->advance(iAdvanceMs);
        m_pCore->GetScheduler()->Dispatch(-1, 0);
    }

    Vexmar::Core* m_pCore = nullptr;
    Vexmar::GVClientCore* m_pClientCore = nullptr;
    CapturingEndPoint* m_pEndPoint = new CapturingEndPoint();
    CapturingEndPoint& m_endPoint = *m_pEndPoint;
};

} // namespace gmtest
