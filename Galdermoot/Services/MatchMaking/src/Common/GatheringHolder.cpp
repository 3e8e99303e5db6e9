/*
 * Manages the single gathering a holder owns and passes its encoding to the shared adapter, so a
 * matchmaking client must exist while holders are sent or received.
 */
#include "Galdermoot/Services/MatchMaking/src/Common/GatheringHolder.h"

#include "Galdermoot/Services/MatchMaking/src/Common/AnyGatheringAdapter.h"
#include "Galdermoot/Services/MatchMaking/src/Common/MatchMakingProtocolDDL.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

GatheringHolder& GatheringHolder::operator=(GatheringHolder&& other) noexcept
{
    // Without this test, a self-move would delete the gathering and then null the pointer.
    if (this != &other) {
        delete m_pGathering;
        m_pGathering = other.m_pGathering;
        other.m_pGathering = nullptr;
    }
    return *this;
}

GatheringHolder::~GatheringHolder() { delete m_pGathering; }

void GatheringHolder::Set(Gathering* pGathering)
{
    // Setting the same pointer again must not delete the object that is being kept.
    if (pGathering == m_pGathering)
        return;
    delete m_pGathering;
    m_pGathering = pGathering;
}

// The caller becomes the owner and must delete the result; null if the holder was empty.
Gathering* GatheringHolder::Release()
{
    Gathering* pGathering = m_pGathering;
    m_pGathering = nullptr;
    return pGathering;
}

void GatheringHolder::AddFields(ByteStream* pMessageToSend) const
{
    AnyGatheringAdapter* pAdapter = AnyGatheringAdapter::GetInstance();
    VX_SYSTEMCHECK_TEXT(pAdapter != nullptr, "s_pAnyAdapter!=NULL");
    if (pAdapter != nullptr)
        pAdapter->WriteHolder(pMessageToSend, *this);
}

bool GatheringHolder::ExtractFields(ByteStream* pReceivedMessage)
{
    AnyGatheringAdapter* pAdapter = AnyGatheringAdapter::GetInstance();
    VX_SYSTEMCHECK_TEXT(pAdapter != nullptr, "s_pAnyAdapter!=NULL");
    // Marking the message makes the missing adapter show as a failed read.
    if (pAdapter == nullptr) {
        DDL::MarkInError(pReceivedMessage);
        return false;
    }
    return pAdapter->ReadHolder(pReceivedMessage, this);
}

} // namespace Vexmar
