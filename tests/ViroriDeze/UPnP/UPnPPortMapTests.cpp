/*
 * Checks how UPnPPortMap picks its internal address and builds its description from the machine's
 * adapters. A fixture replaces the real adapter list, so the result depends only on the best index
 * given by each case. Initialize is tried with a match, without one, with no route and after an
 * abort.
 */
#include "ViroriDeze/UPnP/UPnPPortMap.h"
#include "platform/net/netInterfaces.h"
#include "tests/support/SdkSession.h"

#include <gtest/gtest.h>

namespace Vexmar {
namespace {

using UPnPPortMapTest = zvtest::ThreadedSdkTest;

// The scope passes on the address of the caller's fixture, so the fixture must be declared first
// and thus destroyed last.
struct FixtureScope {
    explicit FixtureScope(const platform::net::NetFixture& oFixture) { platform::net::setNetFixture(&oFixture); }
    ~FixtureScope() { platform::net::setNetFixture(nullptr); }
};

platform::net::NetFixture TwoAdapters(bool bHasBest, qUnsignedInt32 uiBestIndex)
{
    platform::net::NetFixture oFixture;
    oFixture.hasBest = bHasBest;
    oFixture.bestIndex = uiBestIndex;
    oFixture.adapters.push_back({1, "lo", 0x7F000001u, 0, {}});
    oFixture.adapters.push_back({3, "eth0", 0xC0A80105u, 0xC0A80101u, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}});
    return oFixture;
}

TEST_F(UPnPPortMapTest, InitializeTakesTheBestAdapter)
{
    struct Case {
        const char* szName;
        bool bHasBest;
        qUnsignedInt32 uiBestIndex;
        bool bInitialized;
        const char* szDescription;
        qUnsignedInt32 uiAddress;
    };
    // Index 9 matches neither 1 nor 3, yet Initialize succeeds with address 0 and a description
    // ending in a space. Only a missing route makes it fail.
    const Case aCases[] = {
        {"best adapter", true, 3, true, "Halvorn 00-1A-2B-3C-4D-5E", 0xC0A80105u},
        {"best index without an adapter", true, 9, true, "Halvorn ", 0},
        {"no route", false, 0, false, "Halvorn ", 0},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        const platform::net::NetFixture oFixture = TwoAdapters(oCase.bHasBest, oCase.uiBestIndex);
        FixtureScope oScope(oFixture);
        UPnPPortMap oMap(SocketAddress::FromHost(0, 9103), 9103);
        EXPECT_EQ(oCase.bInitialized, oMap.Initialize("Halvorn"));
        EXPECT_STREQ(oCase.szDescription, oMap.GetDescription().CStr());
        EXPECT_EQ(oCase.uiAddress, oMap.GetInternalAddress().GetHostAddress());
        EXPECT_EQ(9103, oMap.GetInternalPort());
    }
}

TEST_F(UPnPPortMapTest, AbortedInitializeFails)
{
    const platform::net::NetFixture oFixture = TwoAdapters(true, 3);
    FixtureScope oScope(oFixture);
    UPnPPortMap oMap(SocketAddress::FromHost(0, 9103), 9103);
    oMap.Abort();
    // The same fixture succeeds in the table above, so the failure here comes from the abort
    // alone.
    EXPECT_FALSE(oMap.Initialize("Halvorn"));
    EXPECT_EQ(0u, oMap.GetInternalAddress().GetHostAddress());
}

} // namespace
} // namespace Vexmar
