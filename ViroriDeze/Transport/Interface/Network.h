#pragma once

#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/WaterMark.h"
#include "ViroriDeze/Transport/Interface/ConnectivityManager.h"
#include "ViroriDeze/Transport/Interface/TransportAdapter.h"

#include <functional>

namespace Vexmar {

class CompressionAlgorithm;
class NATTraversalEngine;
class UDPTransport;

// The transport hub of the process: the UDP transport, this station's own URLs, the payload
// compression and RC4 engines of the back-end stream types and the count of open connections.
// One per process, in instance context 0; reference counted.
class Network : public RefCountedObject {
public:
    enum ECompAlgo : qUnsignedInt32 { NoCompression = 0, ZLib = 1 };

    // The Network with one more reference, made when there is none. Every call is balanced by one
    // Release.
    static Network* CreateInstance();
    static Network* GetInstance();
    // The network lock: the scheduler's system lock.
    static CriticalSection& GetLock();
    static TransportAdapter* GetTransportAdapter();
    static bool SetTransportAdapter(TransportAdapter* pTransportAdapter);

    void UseCompressionAlgorithm(qUnsignedInt32 uiAlgorithm);
    void EnableRC4();
    // Appends the URL unless one with the same text is listed.
    void AddStationURL(StationURL& oURL);
    bool RemoveStationURL(StationURL& oURL);
    void GetStationURLs(StationURLList& lstURLs);
    // Runs the edit on the list itself under the list's lock.
    void EditStationURLs(const std::function<void(StationURLList&)>& edit);
    void SortAndFilterTargetURLs(StationURLList& lstTargets);
    void IncrementConnections();
    void DecrementConnections();
    const WaterMark& GetConnections() const { return m_wmNumberOfConnections; }

    UDPTransport* GetTransport() const { return m_pTransport; }
    NATTraversalEngine* GetNATTraversalEngine() const { return m_pNATTraversalEngine; }
    ConnectivityManager& GetConnectivityManager() { return m_oConnectivityManager; }
    CompressionAlgorithm* GetCompression() const { return m_pCompression; }
    RC4Encryption& GetRC4() { return m_oRC4; }

private:
    Network();
    ~Network() override;
    // The address-translation engine: its creation with its start hook, and its stop hook.
    void CreateNATTraversalEngine();
    void DestroyNATTraversalEngine();

    CriticalSection m_csLock;
    PseudoSingleton m_pseudoSingleton;
    CriticalSection m_csStationURLs;
    StationURLList m_lstStationURLs;
    UDPTransport* m_pTransport = nullptr;
    NATTraversalEngine* m_pNATTraversalEngine = nullptr;
    ConnectivityManager m_oConnectivityManager;
    RC4Encryption m_oRC4;
    CompressionAlgorithm* m_pCompression = nullptr;
    WaterMark m_wmNumberOfConnections;
};

// Holds the network lock for a scope, when a scheduler exists.
class NetworkLock {
public:
    NetworkLock();
    ~NetworkLock();
    NetworkLock(const NetworkLock&) = delete;
    NetworkLock& operator=(const NetworkLock&) = delete;
    // Lets the lock go before the scope ends.
    void Leave();

private:
    CriticalSection* m_pLock;
};

} // namespace Vexmar
