// The back end's address record of the account log-ins: every environment holds the values
// given, and values that cannot serve are kept but warned about once.

#include "Galdermoot/Core/Client/SandboxConnectionInfo.h"

#include "tests/support/SdkSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Vexmar::SandboxConnectionInfo;
using Vexmar::String;

// Builds the record from one usable row and three spoiled ones, then checks validity, the warning
// count and the entries of a copy. The log is read right after each construction, so a warning is
// charged to the step that caused it.
class SandboxConnectionInfoTest : public zvtest::SingleThreadedSdkTest {
protected:
    // The count covers what was logged since the previous call: the test relies on take() emptying
    // the log, or the zero expected after the copy would still see the constructor's warning.
    int Warnings()
    {
        const std::vector<std::string> lines = m_log.take();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("SandboxConnectionInfo: Invalid credentials for all environment(s).") != std::string::npos;
        }));
    }
};

TEST_F(SandboxConnectionInfoTest, EveryEntryHoldsTheValuesAndOnlyUnusableOnesWarnOnce)
{
    struct Case {
        const char* m_szHost;
        Vexmar::qUnsignedInt16 m_uiPort;
        const char* m_szAccessKey;
        bool m_bValid;
    };
    // The last three rows differ from the first in one value: host, port or access key.
    for (const Case& c : {Case{"backend.example", 60105, "k3y", true}, Case{"", 60105, "k3y", false},
                          Case{"backend.example", 0, "k3y", false}, Case{"backend.example", 60105, "", false}}) {
        const SandboxConnectionInfo info(String(c.m_szHost), c.m_uiPort, String(c.m_szAccessKey), String("guest-pw"));
        EXPECT_EQ(info.IsValid(), c.m_bValid) << c.m_szHost << ":" << c.m_uiPort << " " << c.m_szAccessKey;
        EXPECT_EQ(Warnings(), c.m_bValid ? 0 : 1) << c.m_szHost << ":" << c.m_uiPort << " " << c.m_szAccessKey;
        const SandboxConnectionInfo copy(info);
        // For a spoiled row the counts run 1, then 0: copying must not warn again.
        EXPECT_EQ(Warnings(), 0);
        for (Vexmar::qUnsignedInt32 i = 0; i < SandboxConnectionInfo::kNbEntries; ++i) {
            const SandboxConnectionInfo::Entry& entry = copy.GetEntry(i);
            // EXPECT_STREQ tells a null pointer from an empty string, so null is mapped to ""
            // first.
            EXPECT_STREQ(entry.m_strHost.CStr() != nullptr ? entry.m_strHost.CStr() : "", c.m_szHost);
            EXPECT_EQ(entry.m_uiPort, c.m_uiPort);
            EXPECT_STREQ(entry.m_strAccessKey.CStr() != nullptr ? entry.m_strAccessKey.CStr() : "", c.m_szAccessKey);
            EXPECT_STREQ(entry.m_strGuestKey.CStr(), "guest-pw");
        }
    }
}

} // namespace
