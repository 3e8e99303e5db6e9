/*
 * Test doubles that stand at both ends of a connection test: a send hook below the transport logs
 * outgoing datagrams, and event handlers above it log what is delivered. Tests drive the
 * transport, then compare the stored copies with what they expect. DatagramRecorder and
 * CollectingEndPointHandler guard their records with a mutex; Completion and the two Recording
 * handlers do not, so their fields must not be read while another thread may be calling them.
 */
#pragma once
// What the VXUDP connection tests share: a recorder of every datagram the process sends (it takes
// those to the scripted peer's port, so that they never reach the network), handlers that record
// what they hear, and a completion callback that keeps its results.

#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/EndPointEventHandler.h"
#include "ViroriDeze/Transport/Interface/TransportEventHandler.h"
#include "platform/net/netUdp.h"

#include "PacketTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vxudptest {

using vxtransporttest::Bytes;

class DatagramRecorder {
public:
    // The port and address are the destination of the datagram, as the hook received them.
    struct Sent {
        std::uint16_t m_port;
        Bytes m_bytes;
        std::uint32_t m_address;
    };
    // Datagrams to uiTakenPort are recorded and taken; the others are recorded and go out.
    explicit DatagramRecorder(std::uint16_t uiTakenPort = 0) : m_uiTakenPort(uiTakenPort)
    {
        // The hook keeps a raw pointer to this object, which is why copying is deleted and why the
        // destructor has to clear the hook.
        platform::net::setSendHook(&DatagramRecorder::Hook, this);
    }
    // Clears the hook instead of putting an earlier one back, so recorders should not overlap in
    // lifetime.
    ~DatagramRecorder() { platform::net::setSendHook(nullptr, nullptr); }
    DatagramRecorder(const DatagramRecorder&) = delete;
    DatagramRecorder& operator=(const DatagramRecorder&) = delete;

    // Swapping empties the record under the lock, so each call returns just the datagrams sent
    // since the previous one.
    std::vector<Sent> Take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Sent> sent;
        sent.swap(m_sent);
        return sent;
    }

private:
    static bool Hook(void* context, int, const void* data, int length, std::uint32_t address, std::uint16_t port,
                     int& result)
    {
        auto* self = static_cast<DatagramRecorder*>(context);
        const auto* bytes = static_cast<const Vexmar::qByte*>(data);
        {
            // The lock covers only the append; the port test below needs none, as m_uiTakenPort is
            // not changed after construction.
            const std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_sent.push_back({port, Bytes(bytes, bytes + length), address});
        }
        if (port != self->m_uiTakenPort)
            return false;
        // Reports the full length as the result, so a taken datagram of 20 bytes yields 20.
        result = length;
        return true;
    }

    std::uint16_t m_uiTakenPort;
    std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

// Pass the address of a Completion as the callback's argument; it must outlive the pending
// operation. Only the last code is kept, so check m_iCalls as well to notice a repeated call.
struct Completion {
    int m_iCalls = 0;
    Vexmar::qResult m_iCode = 0;
    static void Callback(Vexmar::EndPoint*, Vexmar::qResult iCode, const Vexmar::qChar*, Vexmar::qInt, void* pArgument)
    {
        auto* self = static_cast<Completion*>(pArgument);
        ++self->m_iCalls;
        self->m_iCode = iCode;
    }
};

class RecordingEndPointHandler : public Vexmar::EndPointEventHandler {
public:
    void Receive(Vexmar::EndPoint*, Vexmar::Buffer* pMessage) override
    {
        ++m_iMessages;
        m_vMessages.push_back(vxtransporttest::ContentOf(pMessage));
    }
    void FaultDetection(Vexmar::EndPoint*, Vexmar::qUnsignedInt32 uiCode) override { m_vFaults.push_back(uiCode); }
    void PeerDisconnected(Vexmar::EndPoint*) override { ++m_iPeerDisconnected; }
    bool KeepsStateOnFault() override { return m_bKeep; }

    // Set by the test to choose the answer KeepsStateOnFault gives.
    bool m_bKeep = false;
    int m_iMessages = 0;
    std::vector<Bytes> m_vMessages;
    int m_iPeerDisconnected = 0;
    std::vector<Vexmar::qUnsignedInt32> m_vFaults;
};

// Keeps the messages that reach it, for a test thread to wait on while the transport's thread
// delivers them.
class CollectingEndPointHandler : public Vexmar::EndPointEventHandler {
public:
    void Receive(Vexmar::EndPoint*, Vexmar::Buffer* pMessage) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_vMessages.push_back(vxtransporttest::ContentOf(pMessage));
        m_changed.notify_all();
    }
    void FaultDetection(Vexmar::EndPoint*, Vexmar::qUnsignedInt32) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_iFaults;
        m_changed.notify_all();
    }
    void PeerDisconnected(Vexmar::EndPoint*) override {}
    bool KeepsStateOnFault() override { return false; }

    // True once count messages came within the limit and no fault did.
    bool WaitFor(std::size_t count, std::chrono::seconds limit)
    {
        // A fault also ends the wait, so a failed test need not sit out the limit. With count 2,
        // one message and then a fault wake it early and give false. The count covers all messages
        // since construction: after waiting for 2, waiting for one more takes 3.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_vMessages.size() >= count || m_iFaults > 0; }) &&
               m_iFaults == 0;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Bytes> m_vMessages;
    int m_iFaults = 0;
};

class RecordingTransportHandler : public Vexmar::TransportEventHandler {
public:
    void Receive(Vexmar::ConnectionOrientedStream*, Vexmar::Buffer* pPayload, Vexmar::StationURL* pSource) override
    {
        m_vUser.push_back({vxtransporttest::ContentOf(pPayload), pSource->GetText().CStr()});
    }
    bool ConnectionRequest(Vexmar::ConnectionOrientedStream*, Vexmar::StationURL*, Vexmar::Buffer* pPayload,
                           Vexmar::EndPoint* pEndPoint) override
    {
        // Recorded before the decision, so refused requests are listed too.
        m_vRequests.push_back(vxtransporttest::ContentOf(pPayload));
        // The handler is attached before the request is accepted; with none set, an accepted end
        // point is left as it came.
        if (m_pEndPointHandler != nullptr && m_bAccept)
            pEndPoint->SetEventHandler(m_pEndPointHandler);
        return m_bAccept;
    }

    bool m_bAccept = true;
    Vexmar::EndPointEventHandler* m_pEndPointHandler = nullptr;
    std::vector<Bytes> m_vRequests;
    std::vector<std::pair<Bytes, std::string>> m_vUser;
};

} // namespace vxudptest
