/*
 * Logs each kind of loading fault once, so a file with many bad records does not flood the log.
 */
#include "Source/gameplay/logic/tChunkReferences.h"

#include "kz/base/kzLogSink.h"

namespace TriggerSystem {

void ChunkReferences::warnOnce(Fault fault)
{
    // Each Fault value must be a bit of its own, or one warning would silence another. The bit is
    // set before logging, and later calls with that fault return here.
    if ((m_warned & fault) != 0)
        return;
    m_warned |= fault;
    switch (fault) {
    case FaultExtraOutputs:
        KZ_LOG_WARNING("Trigger system: a sender record lists more outputs than its node has; the rest are ignored\n");
        break;
    case FaultIndexOutside:
        KZ_LOG_WARNING("Trigger system: a sender record names an object outside the object table; the output stays unlinked\n");
        break;
    case FaultZeroInterval:
        KZ_LOG_WARNING("Trigger system: an interval trigger of interval 0 reads as 1\n");
        break;
    case FaultPropertyCode:
        KZ_LOG_WARNING("Trigger system: a data-source binding names an unknown property code; it is skipped\n");
        break;
    }
}

} // namespace TriggerSystem
