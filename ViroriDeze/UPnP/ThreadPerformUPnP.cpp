/*
 * Carries one port-mapping operation from start to finish on the thread that calls Run, as a chain
 * of steps guarded by an atomic state that moves from Initial through Discovered and Executing to
 * Ended. A step that finds the wrong state traces it and returns, so after a failure or an abort
 * the later steps fall through to StepEnd. Abort raises flags that the steps notice through
 * GetState. The caller's result fields are written in StepEnd, unless it sees an abort.
 */
#include "ViroriDeze/UPnP/ThreadPerformUPnP.h"

#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

namespace {


} // namespace

// The first port serves twice: as the first external port to try and as the internal port, which
// stays fixed while the external one moves up.
ThreadPerformUPnP::ThreadPerformUPnP(qUnsignedInt32 uiOperation, const SocketAddress& oInternalAddress,
                                     qUnsignedInt16 uiFirstPort, const char* szDescription, qUnsignedInt16 uiLastPort,
                                     ResultFields oResultFields)
    : m_uiOperation(uiOperation), m_oResultFields(oResultFields), m_uiCurrentPort(uiFirstPort),
      m_strDescription(szDescription ? szDescription : ""), m_uiLastPort(uiLastPort),
      m_oPortMap(oInternalAddress, uiFirstPort)
{
}

ThreadPerformUPnP::State ThreadPerformUPnP::GetState() const
{
    // The abort flag is kept apart from m_uiState, so a step storing its next state cannot wipe
    // out an abort. Once Ended is stored, a late abort no longer shows.
    const qUnsignedInt32 uiState = m_uiState.load();
    return m_bAbort.load() && uiState != Ended ? Aborted : static_cast<State>(uiState);
}

void ThreadPerformUPnP::Abort()
{
    m_bAbort.store(true);
    m_oPortMap.Abort();
}

bool ThreadPerformUPnP::InState(State eNeeded, const char* szStep)
{
    const State eState = GetState();
    if (eState == eNeeded)
        return true;
    UPnPTrace(std::string("UPnP - ") + szStep + ": Invalid state " + std::to_string(eState));
    return false;
}

void ThreadPerformUPnP::Run()
{
    m_iResult.store(kSuccess);
    StepInitialize();
    StepExecuteOperation();
    StepEnd();
}

void ThreadPerformUPnP::StepInitialize()
{
    if (!InState(Initial, "StepInitialize"))
        return;
    if (m_oPortMap.Initialize(m_strDescription.c_str())) {
        // Discovery runs inside this step, with the state still Initial, and records its own
        // failure; hence the plain return.
        StepDiscovery();
        return;
    }
    UPnPTrace("UPnP - StepInitialize: failed to initialize");
    m_iResult.store(kNoGateway);
}

void ThreadPerformUPnP::StepDiscovery()
{
    if (!InState(Initial, "StepDiscovery"))
        return;
    if (m_oPortMap.Discover()) {
        m_uiState.store(Discovered);
        return;
    }
    UPnPTrace("UPnP - StepDiscovery: failed to initialize");
    m_iResult.store(kNoGateway);
}

void ThreadPerformUPnP::StepExecuteOperation()
{
    if (!InState(Discovered, "StepExecuteOperation"))
        return;
    m_uiState.store(Executing);
    if (m_uiOperation == kAddMapping)
        StepAddMapping();
}

void ThreadPerformUPnP::StepAddMapping()
{
    if (!InState(Executing, "StepAddMapping"))
        return;
    // With ports 5000 to 5009, if 5000 and 5001 are refused and 5002 succeeds, the counter stays
    // at 5002, the port that is then looked up and reported. If all ten fail it reaches 5010 and
    // the range check below fails.
    while (GetState() == Executing && m_uiCurrentPort <= m_uiLastPort) {
        const UPnPOutcome oOutcome = m_oPortMap.AddMapping(m_uiCurrentPort);
        if (oOutcome.Succeeded() || oOutcome.m_iCode == UPnPPortMap::kNoSuchEntry)
            break;
        UPnPTrace("UPnP - StepAddMapping: AddMapping(" + std::to_string(m_uiCurrentPort) + ") failed with error " +
              oOutcome.m_strText + ", trying with next port (Max:" + std::to_string(m_uiLastPort) + ")");
        ++m_uiCurrentPort;
    }
    // An abort can also leave the loop with the port in range; the state check in StepFindMapping
    // then turns it away.
    if (m_uiCurrentPort <= m_uiLastPort) {
        StepFindMapping();
        return;
    }
    UPnPTrace("UPnP - StepAddMapping: Out of range.");
    m_iResult.store(kOutOfRange);
    m_bMapped = false;
}

void ThreadPerformUPnP::StepFindMapping()
{
    if (!InState(Executing, "StepFindMapping"))
        return;
    UPnPPortMappingEntry oEntry;
    const UPnPOutcome oOutcome = m_oPortMap.FindMapping(m_uiCurrentPort, oEntry);
    if (!oOutcome.Succeeded() && oOutcome.m_iCode != UPnPPortMap::kNoSuchEntry) {
        UPnPTrace("UPnP - StepFindMapping: FindMapping(" + std::to_string(m_uiCurrentPort) + ") failed with error: " +
              oOutcome.m_strText);
        m_bMapped = false;
        return;
    }
    m_bMapped = true;
    if (!oEntry.m_strInternalClient.empty())
        UPnPTrace("UPnP - StepFindMapping: external port " + std::to_string(m_uiCurrentPort) + " is redirected to internal " +
              oEntry.m_strInternalClient + ":" + std::to_string(oEntry.m_uiInternalPort));
    else
        UPnPTrace("UPnP - StepFindMapping: port " + std::to_string(m_uiCurrentPort) + " success? true");
}

void ThreadPerformUPnP::StepEnd()
{
    if (GetState() == Aborted) {
        UPnPTrace("UPnP - StepEnd: aborted");
        m_iResult.store(kOperationAborted);
    } else {
        *m_oResultFields.m_pbMapped = m_bMapped;
        *m_oResultFields.m_puiMappedPort = m_uiCurrentPort;
        const qResult iResult = m_iResult.load();
        if (iResult == kSuccess)
            UPnPTrace("UPnP - StepEnd: ended with success");
        else
            UPnPTrace("UPnP - StepEnd: ended with error: " + std::to_string(iResult));
    }
    // Stored last, so a thread that reads Ended finds the result and the caller's fields already
    // written.
    m_uiState.store(Ended);
}

} // namespace Vexmar
