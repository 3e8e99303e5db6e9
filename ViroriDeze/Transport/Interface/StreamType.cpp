/*
 * Turns a stream type into its name; the table starts at type 1, so type 3 reads entry 2, "GVSec",
 * and 0 must be refused first.
 */
#include "ViroriDeze/Transport/Interface/StreamType.h"

namespace Vexmar {

const qChar* GetStreamTypeName(qUnsignedInt32 uiStreamType)
{
    static const qChar* const s_aszNames[] = {"DO",  "GV",  "GVSec", "SBMGMT", "NAT", "SessionDiscovery",
                                              "NATEcho", "Routing"};
    if (uiStreamType < 1 || uiStreamType > LastStreamType)
        return "Unknown!";
    return s_aszNames[uiStreamType - 1];
}

} // namespace Vexmar
