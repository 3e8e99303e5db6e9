/*
 * Collects a station's candidate URLs under one connection id and polls the engine for the fastest
 * that answered. The minimum ping and preferred URL carry over between Update calls, so Reset has
 * to run before a new test.
 */
#include "ViroriDeze/Transport/NAT/StationProbe.h"

#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"

namespace Vexmar {

bool StationProbe::AddURL(StationURL& oURL)
{
    const qUnsignedInt32 idConnection = static_cast<qUnsignedInt32>(oURL.GetGVCID());
    if (idConnection != 0) {
        if (m_idConnection != 0 && m_idConnection != idConnection)
            return false;
        m_idConnection = idConnection;
    }
    m_lstURLs.push_back(oURL);
    return true;
}

void StationProbe::SetURLs(StationURLList& lstURLs)
{
    m_lstURLs.clear();
    m_idConnection = 0;
    for (StationURL& oURL : lstURLs)
        AddURL(oURL);
}

void StationProbe::Reset()
{
    m_oPreferredURL = StationURL();
    m_uiMinimumPing = kNoPing;
    m_bFinished = false;
}

void StationProbe::Update(NATTraversalEngine& oEngine)
{
    bool bAllFinished = true;
    for (StationURL& oURL : m_lstURLs) {
        bool bFinished = true;
        const qUnsignedInt32 uiPing = oEngine.GetPingTime(oURL, &bFinished);
        bAllFinished = bAllFinished && bFinished;
        // The strict comparison keeps the earlier URL on a tie, and kNoPing can never win, so the
        // preferred URL stays empty until something answers.
        if (uiPing < m_uiMinimumPing) {
            m_uiMinimumPing = uiPing;
            StationURL oUpdated;
            m_oPreferredURL = oEngine.GetUpdatedURL(oURL, oUpdated) ? oUpdated : oURL;
        }
    }
    m_bFinished = bAllFinished;
}

} // namespace Vexmar
