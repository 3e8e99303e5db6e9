/*
 * Compares URLs by address and GVCID, so a station whose port moved still matches.
 */
#include "ViroriDeze/Transport/NAT/URLProbe.h"

namespace Vexmar {

bool URLProbe::SameStation(StationURL& oFirst, StationURL& oSecond)
{
    return String::AreEqual(oFirst.GetAddress().CStr(), oSecond.GetAddress().CStr()) &&
           oFirst.GetGVCID() == oSecond.GetGVCID();
}

} // namespace Vexmar
