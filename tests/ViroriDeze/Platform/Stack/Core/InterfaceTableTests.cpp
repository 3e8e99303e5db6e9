/*
 * Fills an interface table from fixture interfaces, or from the running system, and compares what
 * the table then holds with expected values. A fixture's address is handed to the network layer
 * first, Refresh reads the interfaces, and GetInterface gives back one entry at a time. The
 * expected values are in host order, so the table's addresses go through ntohl before they are
 * compared. The failing index and name checks are read from the recorder of the test's base class.
 */
#include "ViroriDeze/Platform/Stack/Core/InterfaceTable.h"
#include "platform/net/netInterfaces.h"
#include "tests/support/SdkSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace Vexmar {
namespace {

using InterfaceTableTest = zvtest::ThreadedSdkTest;
using platform::net::InterfaceEntry;
using platform::net::kInterfaceBroadcast;
using platform::net::kInterfaceLoopback;
using platform::net::kInterfacePointToPoint;

// Hands over the fixture's address, so the fixture is declared before the scope and outlives it.
// The destructor sets null, not the fixture that was set before, so these scopes cannot be nested.
struct FixtureScope {
    explicit FixtureScope(const platform::net::NetFixture& oFixture) { platform::net::setNetFixture(&oFixture); }
    ~FixtureScope() { platform::net::setNetFixture(nullptr); }
};

struct Expected {
    qUnsignedInt32 uiAddress, uiBroadcast, uiFlags; // host order
};

struct TableCase {
    const char* szName;
    std::vector<InterfaceEntry> oEntries;
    bool bRefreshed;
    std::vector<Expected> oExpected;
};

std::vector<InterfaceEntry> Eleven()
{
    std::vector<InterfaceEntry> oEntries;
    for (qUnsignedInt32 i = 0; i < 11; ++i)
        oEntries.push_back({0x0A000001u + i, 0xFFFFFF00u, kInterfaceBroadcast});
    return oEntries;
}

TEST_F(InterfaceTableTest, RefreshFromFixtures)
{
    // The expected broadcast address is the address with the bits outside the mask set: 0xC0A80105
    // under 0xFFFFFF00 gives 0xC0A801FF, while a mask of all ones leaves 0x0A080001 as it is.
    // Loopback entries are dropped without failing the refresh.
    const TableCase aCases[] = {
        {"loopback only", {{0x7F000001u, 0xFF000000u, kInterfaceLoopback}}, true, {}},
        {"two NICs",
         {{0x7F000001u, 0xFF000000u, kInterfaceLoopback},
          {0xC0A80105u, 0xFFFFFF00u, kInterfaceBroadcast},
          {0x0A080001u, 0xFFFFFFFFu, kInterfacePointToPoint}},
         true,
         {{0xC0A80105u, 0xC0A801FFu, InterfaceInfo::kBroadcast}, {0x0A080001u, 0x0A080001u, InterfaceInfo::kPointToPoint}}},
        {"address 0 skipped",
         {{0, 0xFFFFFF00u, kInterfaceBroadcast}, {0xAC100002u, 0xFFFF0000u, kInterfaceBroadcast}},
         true,
         {{0xAC100002u, 0xAC10FFFFu, InterfaceInfo::kBroadcast}}},
        {"eleven entries", Eleven(), false, {}},
    };
    for (const TableCase& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        platform::net::NetFixture oFixture;
        oFixture.interfaces = oCase.oEntries;
        FixtureScope oScope(oFixture);
        InterfaceTable oTable;
        // A table refreshed before keeps nothing of its earlier entries.
        platform::net::NetFixture oEarlier;
        oEarlier.interfaces = {{0x01020304u, 0xFF000000u, kInterfaceBroadcast}};
        platform::net::setNetFixture(&oEarlier);
        ASSERT_TRUE(oTable.Refresh());
        // The scope still ends with null, since it does not care which fixture is set by then.
        platform::net::setNetFixture(&oFixture);

        EXPECT_EQ(oCase.bRefreshed, oTable.Refresh());
        // Has to stop the test on a mismatch, because the loop below indexes the expected entries
        // by the table's own count.
        ASSERT_EQ(oCase.oExpected.size(), oTable.GetNbInterface());
        for (qUnsignedInt32 i = 0; i < oTable.GetNbInterface(); ++i) {
            const InterfaceInfo* pInfo = oTable.GetInterface(i);
            EXPECT_EQ(oCase.oExpected[i].uiAddress, ntohl(pInfo->m_uiAddress));
            EXPECT_EQ(oCase.oExpected[i].uiBroadcast, ntohl(pInfo->m_uiBroadcast));
            EXPECT_EQ(oCase.oExpected[i].uiFlags, pInfo->m_uiFlags);
            EXPECT_STREQ("Unknown", pInfo->m_strName.CStr());
        }
    }
}

TEST_F(InterfaceTableTest, IndexPastTheEndFailsItsCheck)
{
    zvtest::SystemCheckRecorder& oChecks = m_checks;
    platform::net::NetFixture oFixture;
    FixtureScope oScope(oFixture);
    InterfaceTable oTable;
    // An empty fixture refreshes with success and leaves no entries, so index 0 is already past
    // the end.
    ASSERT_TRUE(oTable.Refresh());
    EXPECT_EQ(nullptr, oTable.GetInterface(0));
    EXPECT_EQ(std::vector<std::string>{"uiIndex < m_uiNbInterface"}, oChecks.take());

    InterfaceInfo oInfo;
    oInfo.SetName(nullptr);
    EXPECT_EQ(std::vector<std::string>{"szName != NULL"}, oChecks.take());
    oInfo.SetName("eth0");
    // The source is the name's own text, which must survive being assigned to itself.
    oInfo.SetName(oInfo.m_strName.CStr());
    EXPECT_STREQ("eth0", oInfo.m_strName.CStr());
}

TEST_F(InterfaceTableTest, SystemTableListsNoLoopback)
{
    InterfaceTable oTable;
    // No fixture is set here, so the entries depend on the machine. With no interface besides
    // loopback the loop body does not run and the test still passes.
    ASSERT_TRUE(oTable.Refresh());
    for (qUnsignedInt32 i = 0; i < oTable.GetNbInterface(); ++i) {
        EXPECT_EQ(0u, oTable.GetInterface(i)->m_uiFlags & InterfaceInfo::kLoopback);
        EXPECT_NE(0u, oTable.GetInterface(i)->m_uiAddress);
    }
}

} // namespace
} // namespace Vexmar
