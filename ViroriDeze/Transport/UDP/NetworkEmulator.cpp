/*
 * Passes datagrams through two stages: Push hands them to the modem, and Poll moves those the
 * modem has finished with into the internet stage before offering the first one due there. Poll
 * leaves that datagram queued, so the caller must Pop the same buffer before polling for the next.
 */
#include "ViroriDeze/Transport/UDP/NetworkEmulator.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

NetworkEmulator::NetworkEmulator(EmulationDevice* pDevice, Time tNow) : m_oModem(pDevice, tNow), m_oInternet(pDevice) {}

void NetworkEmulator::Push(Buffer* pBuffer, const SocketAddress& oAddress)
{
    VX_SYSTEMCHECK(pBuffer != NULL);
    if (pBuffer == nullptr)
        return;
    const Time tNow = Time::GetTime();
    m_oModem.Push(TimedEntry(pBuffer, oAddress), tNow);
}

bool NetworkEmulator::Poll(Buffer*& pBuffer, SocketAddress& oAddress)
{
    const Time tNow = Time::GetTime();
    while (m_oModem.Ready(tNow)) {
        // The copy holds its own reference, which keeps the buffer valid across the move between
        // the stages.
        const TimedEntry oHead = m_oModem.GetHead(tNow);
        m_oInternet.Push(oHead, tNow);
        m_oModem.Pop(oHead.GetBuffer());
    }
    if (!m_oInternet.Ready(tNow))
        return false;
    const TimedEntry oHead = m_oInternet.GetHead(tNow);
    pBuffer = oHead.GetBuffer();
    pBuffer->AddRef();
    oAddress = oHead.GetAddress();
    return true;
}

void NetworkEmulator::Pop(Buffer* pBuffer)
{
    const Time tNow = Time::GetTime();
    VX_SYSTEMCHECK_TEXT(m_oInternet.Ready(tNow), "m_oInternet.Ready()");
    VX_SYSTEMCHECK_TEXT(m_oInternet.Ready(tNow) && m_oInternet.GetHead(tNow).GetBuffer() == pBuffer,
                        "m_oInternet.GetHead().GetBuffer() == pBuffer");
    m_oInternet.Pop(pBuffer);
}

} // namespace Vexmar
