/*
 * Gives each environment's entry the same connection values and logs a warning when they are
 * incomplete.
 */
#include "Galdermoot/Core/Client/SandboxConnectionInfo.h"

#include "ViroriDeze/Platform/Core/EventLog.h"

namespace Vexmar {

SandboxConnectionInfo::SandboxConnectionInfo(const String& strHost, qUnsignedInt16 uiPort, const String& strAccessKey,
                                             const String& strGuestKey)
{
    for (Entry& entry : m_aEntries)
        entry = Entry{strHost, uiPort, strAccessKey, strGuestKey};
    // The same values serve every environment, so one check speaks for all of them.
    if (!IsValid() && EventLog::Admits(EventLog::Warning))
        EventLog::GetInstance()->Printf(EventLog::Warning, "SandboxConnectionInfo: Invalid credentials for %s environment(s).",
                                        "all");
}

// Entry 0 can stand for the others because only the constructor fills them. The guest key is not
// looked at, so an empty one still passes.
bool SandboxConnectionInfo::IsValid() const
{
    const Entry& entry = m_aEntries[0];
    return entry.m_strHost.GetLength() != 0 && entry.m_uiPort != 0 && entry.m_strAccessKey.GetLength() != 0;
}

} // namespace Vexmar
