/*
 * Ties a stream to its virtual port on the UDP transport and keeps two tables that find end points
 * by principal id and by connection id. The public add, remove and find methods choose a table and
 * leave the work to the static helpers, which take the network lock themselves. The tables hold
 * plain pointers and own no end point, so an end point has to take itself out before it dies. Some
 * methods call others while holding the lock, so the same thread must be able to take it again.
 */
#include "ViroriDeze/Transport/Interface/ConnectionOrientedStream.h"

#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"

namespace Vexmar {

ConnectionOrientedStream::ConnectionOrientedStream(qUnsignedInt32 uiStreamType, UDPTransport* pTransport)
    : Stream(uiStreamType), m_pUDPTransport(pTransport), m_pNetwork(Network::CreateInstance())
{
}

ConnectionOrientedStream::~ConnectionOrientedStream()
{
    // The reference taken in the constructor is given back here, so the Network must still be the
    // instance the stream was made with.
    VX_SYSTEMCHECK_TEXT(Network::GetInstance() == m_pNetwork, "Network::GetInstance() != NULL");
    m_pNetwork->Release();
}

bool ConnectionOrientedStream::Register(qUnsignedInt32 uiDesiredPort, qUnsignedInt32* puiOutPort)
{
    VX_SYSTEMCHECK_TEXT(m_pUDPTransport != NULL, "m_pUDPTransport != NULL");
    if (m_pUDPTransport == nullptr)
        return false;
    // The transport's thread reads the id under the network lock.
    NetworkLock oLock;
    qUnsignedInt32 uiPort = 0;
    if (!m_pUDPTransport->GetStreamManager().Register(this, uiDesiredPort, &uiPort))
        return false;
    // The id is set after the transport has accepted, so a refused registration leaves the former
    // id in place.
    m_idStream = static_cast<qByte>(uiPort);
    if (puiOutPort != nullptr)
        *puiOutPort = uiPort;
    return true;
}

bool ConnectionOrientedStream::Unregister()
{
    VX_SYSTEMCHECK_TEXT(m_pUDPTransport != NULL, "m_pUDPTransport != NULL");
    NetworkLock oLock;
    VX_SYSTEMCHECK_TEXT(m_idStream != 0, "m_idStream != 0");
    // Id 0 means not registered, so a second call in a row returns false without asking the
    // transport.
    if (m_pUDPTransport == nullptr || m_idStream == 0)
        return false;
    if (!m_pUDPTransport->GetStreamManager().Unregister(GetStreamType(), m_idStream))
        return false;
    m_idStream = 0;
    return true;
}

void ConnectionOrientedStream::OpenEndPoint(EndPoint* pEndPoint)
{
    NetworkLock oLock;
    if (pEndPoint != nullptr)
        pEndPoint->Open();
}

EndPoint* ConnectionOrientedStream::OpenEndPointByConnectionID(qUnsignedInt32 uiConnectionID)
{
    // One lock spans the lookup and the opening, so no other thread can take the end point out of
    // the table between them.
    NetworkLock oLock;
    EndPoint* pEndPoint = FindByConnectionID(uiConnectionID);
    if (pEndPoint != nullptr)
        OpenEndPoint(pEndPoint);
    return pEndPoint;
}

void ConnectionOrientedStream::Add(IDTable& oTable, qUnsignedInt32 uiID, EndPoint* pEndPoint)
{
    NetworkLock oLock;
    // A multimap keeps what is there: several end points may share an id, and adding the same pair
    // twice makes two entries.
    oTable.emplace(uiID, pEndPoint);
}

void ConnectionOrientedStream::Remove(IDTable& oTable, qUnsignedInt32 uiID, EndPoint* pEndPoint)
{
    NetworkLock oLock;
    // The id alone does not name an entry. If A and B both have id 7, removing B walks past A's
    // entry and erases B's. The loop must end there, because the erase makes the iterator invalid.
    auto range = oTable.equal_range(uiID);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == pEndPoint) {
            oTable.erase(it);
            return;
        }
    }
}

EndPoint* ConnectionOrientedStream::Find(const IDTable& oTable, qUnsignedInt32 uiID)
{
    NetworkLock oLock;
    // When several end points share the id, which of them comes back is not defined.
    auto it = oTable.find(uiID);
    return it != oTable.end() ? it->second : nullptr;
}

void ConnectionOrientedStream::ClearIDTables()
{
    NetworkLock oLock;
    // The end points keep their own id values; a later removal for one of them finds no entry and
    // does nothing.
    m_mapPrincipalIDs.clear();
    m_mapConnectionIDs.clear();
}

void ConnectionOrientedStream::AddPrincipalID(qUnsignedInt32 uiID, EndPoint* pEndPoint)
{
    Add(m_mapPrincipalIDs, uiID, pEndPoint);
}

void ConnectionOrientedStream::RemovePrincipalID(qUnsignedInt32 uiID, EndPoint* pEndPoint)
{
    Remove(m_mapPrincipalIDs, uiID, pEndPoint);
}

EndPoint* ConnectionOrientedStream::FindByPrincipalID(qUnsignedInt32 uiID) { return Find(m_mapPrincipalIDs, uiID); }

void ConnectionOrientedStream::AddConnectionID(qUnsignedInt32 uiID, EndPoint* pEndPoint)
{
    Add(m_mapConnectionIDs, uiID, pEndPoint);
}

void ConnectionOrientedStream::RemoveConnectionID(qUnsignedInt32 uiID, EndPoint* pEndPoint)
{
    Remove(m_mapConnectionIDs, uiID, pEndPoint);
}

EndPoint* ConnectionOrientedStream::FindByConnectionID(qUnsignedInt32 uiID) { return Find(m_mapConnectionIDs, uiID); }

qResult ConnectionOrientedStream::SetEventHandler(TransportEventHandler* pHandler)
{
    NetworkLock oLock;
    if (m_pEventHandler != nullptr)
        return QResult::AlreadySet;
    m_pEventHandler = pHandler;
    return QResult::Success;
}

} // namespace Vexmar
