#pragma once

#include "ViroriDeze/Transport/Interface/TransportAdapter.h"

namespace Vexmar {

class NATTraversalEngine;

// The candidate URLs of one remote station (one connection id) and what probing them found: the
// fastest URL, with the port at which it answered, and its ping time.
class StationProbe {
public:
    static constexpr qUnsignedInt32 kNoPing = 0xFFFFFFFFu;

    // A URL with a GVCID is refused when the station has another connection id; it gives the
    // station its id otherwise.
    bool AddURL(StationURL& oURL);
    // Empties the station, clears its id and adds each URL.
    void SetURLs(StationURLList& lstURLs);
    // Forgets the results of an earlier test.
    void Reset();
    // Reads the engine's probe results of every URL: the smallest ping time so far and its URL.
    void Update(NATTraversalEngine& oEngine);

    qUnsignedInt32 GetConnectionID() const { return m_idConnection; }
    StationURLList& GetURLs() { return m_lstURLs; }
    StationURL& GetPreferredURL() { return m_oPreferredURL; }
    qUnsignedInt32 GetMinimumPing() const { return m_uiMinimumPing; }
    bool IsFinished() const { return m_bFinished; }

private:
    qUnsignedInt32 m_idConnection = 0;
    StationURLList m_lstURLs;
    StationURL m_oPreferredURL;
    qUnsignedInt32 m_uiMinimumPing = kNoPing;
    bool m_bFinished = false;
};

} // namespace Vexmar
