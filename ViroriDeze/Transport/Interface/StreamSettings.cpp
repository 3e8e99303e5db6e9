/*
 * Keeps a settings record per stream type and instance context and holds the setters of the
 * checksum key and the two times. GetInstance reports a type out of range, folds it into one of
 * sixteen slots and answers with the calling context's record of that slot.
 */
#include "ViroriDeze/Transport/Interface/StreamSettings.h"

#include "ViroriDeze/Core/PseudoGlobalVariable.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kNbSlots = 16;

// One variable per four-bit value, made on first use and kept for the process.
PseudoGlobalVariable<StreamSettings>& Slot(qUnsignedInt32 uiIndex)
{
    static PseudoGlobalVariable<StreamSettings>* s_apSlots[kNbSlots] = {};
    // The initializer of a function-local static runs once even when several threads arrive
    // together, so all sixteen variables exist before a slot is returned.
    static const bool s_bMade = [] {
        for (PseudoGlobalVariable<StreamSettings>*& pSlot : s_apSlots)
            pSlot = new PseudoGlobalVariable<StreamSettings>(StreamSettings());
        return true;
    }();
    (void)s_bMade;
    return *s_apSlots[uiIndex];
}
} // namespace

StreamSettings& StreamSettings::GetInstance(qUnsignedInt32 uiStreamType)
{
    if (uiStreamType > LastStreamType) {
        VX_SYSTEMCHECK_TEXT(false, "oStreamType <= LastStreamType");
        if (EventLog::Admits(EventLog::Fatal))
            EventLog::GetInstance()->Printf(EventLog::Fatal, "%s", "Invalid stream type provided to Stream::Stream.");
    }
    // The modulo keeps the index inside the array after a failed check too: type 18 gets slot 2,
    // the same record as type 2.
    return Slot(uiStreamType % kNbSlots).GetCurrent();
}

void StreamSettings::SetChecksumKey(const qChar* szText)
{
    qUnsignedInt32 uiSum = 0;
    // A null or empty text gives key 0. The order of the bytes does not matter: "ab" gives 97 + 98
    // = 195, and "zzz" sums to 366, which the mask cuts to 110.
    for (const qChar* p = szText; p != nullptr && *p != '\0'; ++p)
        uiSum += static_cast<qByte>(*p);
    m_uiChecksumKey = uiSum & 0xFF;
}

qResult StreamSettings::SetPingPeriod(qUnsignedInt32 uiPeriod)
{
    m_uiPingPeriod = uiPeriod;
    return QResult::Success;
}

qResult StreamSettings::SetKeepAliveTimeout(qUnsignedInt32 uiTimeout)
{
    m_uiKeepAliveTimeout = uiTimeout;
    return QResult::Success;
}

} // namespace Vexmar
