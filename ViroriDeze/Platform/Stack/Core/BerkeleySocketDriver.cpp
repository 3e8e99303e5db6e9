/*
 * Creates, destroys and polls system sockets, and holds the process-wide pointer to the installed
 * driver. That pointer is null until Install is called, and Install takes no ownership of the
 * driver. Poll translates its array into platform entries of the same index, waits once and writes
 * the results back.
 */
#include "ViroriDeze/Platform/Stack/Core/BerkeleySocketDriver.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Stack/Core/BerkeleySocket.h"
#include "platform/net/netReady.h"

#include <atomic>

namespace Vexmar {

namespace {

// Stored with release and loaded with acquire, so a thread that gets the pointer also sees the
// driver fully constructed.
std::atomic<SocketDriver*> g_pInstalledDriver{nullptr};

} // namespace

SocketDriver* SocketDriver::GetInstalled() { return g_pInstalledDriver.load(std::memory_order_acquire); }
void SocketDriver::Install(SocketDriver* pDriver) { g_pInstalledDriver.store(pDriver, std::memory_order_release); }

DriverSocket* BerkeleySocketDriver::CreateSocket() { return new BerkeleySocket(); }

void BerkeleySocketDriver::DestroySocket(DriverSocket* pSocket) { delete pSocket; }

bool BerkeleySocketDriver::Poll(PollInfo* pPollInfo, qUnsignedInt32 uiPollInfoSize, qUnsignedInt32 uiTimeoutMs)
{
    VX_SYSTEMCHECK_TEXT(uiPollInfoSize <= FD_SETSIZE_LIMIT, "uiPollInfoSize <= FD_SETSIZE");
    // aEntries holds 64, so a larger request is refused before any result is written.
    if (uiPollInfoSize > FD_SETSIZE_LIMIT)
        return false;
    platform::net::ReadyEntry aEntries[FD_SETSIZE_LIMIT];
    for (qUnsignedInt32 i = 0; i < uiPollInfoSize; ++i) {
        pPollInfo[i].m_iResult = PollInfo::NoneReady;
        // The cast holds only for sockets made by this driver's CreateSocket. A null socket keeps
        // its entry, with handle -1, so the indexes stay aligned.
        const auto* pSocket = static_cast<const BerkeleySocket*>(pPollInfo[i].m_pSocket);
        aEntries[i] = {pSocket ? pSocket->GetHandle() : -1, pPollInfo[i].m_iWanted == PollInfo::Readable,
                       pPollInfo[i].m_iWanted == PollInfo::Writable, false, false};
    }
    if (platform::net::waitReady(aEntries, static_cast<int>(uiPollInfoSize), static_cast<int>(uiTimeoutMs)) < 1)
        return false;
    // Writable wins when both are reported.
    for (qUnsignedInt32 i = 0; i < uiPollInfoSize; ++i) {
        if (aEntries[i].readable)
            pPollInfo[i].m_iResult = PollInfo::Readable;
        if (aEntries[i].writable)
            pPollInfo[i].m_iResult = PollInfo::Writable;
    }
    return true;
}

} // namespace Vexmar
