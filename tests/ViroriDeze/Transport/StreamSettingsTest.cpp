/*
 * Checks the settings kept for each stream type, the names of the types and the starting state of
 * the root transport. The settings are records shared by the process, so a change through one
 * reference is seen by a later GetInstance of the same type. The default port and the drop list
 * are static as well and follow the SDK's start-up and shutdown, which the last test runs through
 * by hand.
 */
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"

#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexmar;

namespace streamsettingstest {

using StreamSettingsTest = vxtransporttest::TransportTest;

// The named types run from 1 to 8; 0 below them and 9 above them must both give the unknown name.
TEST_F(StreamSettingsTest, StreamTypesHaveTheirNames)
{
    const std::vector<std::string> names = {"Unknown!", "DO",  "GV",      "GVSec",   "SBMGMT",  "NAT",
                                            "SessionDiscovery", "NATEcho", "Routing", "Unknown!"};
    for (qUnsignedInt32 type = 0; type < names.size(); ++type)
        EXPECT_EQ(GetStreamTypeName(type), names[type]) << type;
}

TEST_F(StreamSettingsTest, EachTypeKeepsItsOwnRecordAndKey)
{
    StreamSettings& gv = StreamSettings::GetInstance(StreamType::GV);
    EXPECT_EQ(gv.GetChecksumKey(), 0u);
    EXPECT_EQ(gv.m_uiKeepAliveTimeout, 5000u);
    EXPECT_FALSE(gv.m_oSendClock.m_bIncludePayloadSize);
    // The key is the sum of the characters cut to one byte: 97 + 98 + 99 = 294, and 294 - 256 =
    // 38.
    gv.SetChecksumKey("abc");
    EXPECT_EQ(gv.SetKeepAliveTimeout(60000), QResult::Success);
    EXPECT_EQ(gv.SetPingPeriod(10000), QResult::Success);
    EXPECT_EQ(StreamSettings::GetInstance(StreamType::GV).GetChecksumKey(), 38u);
    EXPECT_EQ(StreamSettings::GetInstance(StreamType::GV).m_uiPingPeriod, 10000u);
    // The neighbouring type still has its defaults, so what was set for GV stayed in GV's record.
    EXPECT_EQ(StreamSettings::GetInstance(StreamType::GVSec).GetChecksumKey(), 0u);
    EXPECT_EQ(StreamSettings::GetInstance(StreamType::GVSec).m_uiPingPeriod, 1000u);

    // A type above the last one is refused with a check and a fatal line, and still answers a record.
    StreamSettings::GetInstance(9).m_uiWindowSize = 3;
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"oStreamType <= LastStreamType"});
    const std::vector<std::string> lines = m_log.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "(Fatal) Invalid stream type provided to Stream::Stream.");
    EXPECT_EQ(StreamSettings::GetInstance(1).m_uiWindowSize, 8u);
}

TEST_F(StreamSettingsTest, RootTransportStartsWithItsDefaultsAndNamedCounters)
{
    RootTransport transport;
    EXPECT_EQ(transport.GetMTU(), 1000u);
    EXPECT_TRUE(transport.IsSynchronousDelivery());
    EXPECT_EQ(transport.GetPreferredPort(), 0);
    EXPECT_FALSE(transport.GetIncomingDevice().IsEnabled());
    EXPECT_EQ(transport.GetOutgoingDevice().m_uiBandwidth, EmulationDevice::kUnlimitedBandwidth);
    EXPECT_EQ(transport.Initialize(), QResult::Success);
    // RootTransport itself answers NotImplemented; raw sending takes a derived transport.
    EXPECT_EQ(transport.SendRaw(nullptr, nullptr), QResult::NotImplemented);
    EXPECT_STREQ(transport.GetCounter(RootTransport::BitsSent).GetName().CStr(), "bits sent");
    EXPECT_STREQ(transport.GetCounter(RootTransport::ForwardedBitsXmit).GetDescription().CStr(),
                 "Counts the number forwarded packets in bits per second");
    EXPECT_STREQ(transport.GetCounter(RootTransport::UnreliableSendsRefused).GetName().CStr(),
                 "unreliable sends refused");

    EXPECT_EQ(RootTransport::GetDefaultPort(), 3074);
    RootTransport::SetDefaultPort(4000);
    EXPECT_EQ(RootTransport::GetDefaultPort(), 4000);
    // The list exists only while the SDK is started: empty here, and null after the shutdown
    // below.
    ASSERT_NE(RootTransport::GetDropIPList(), nullptr);
    EXPECT_TRUE(RootTransport::GetDropIPList()->empty());
    // The shutdown and a new start-up bring the default port back.
    m_pSdk.reset();
    EXPECT_EQ(RootTransport::GetDropIPList(), nullptr);
    // Stored in the fixture's own member, so its tear-down finds a started SDK again.
    m_pSdk = std::make_unique<zvtest::SdkStarted>(false);
    EXPECT_EQ(RootTransport::GetDefaultPort(), 3074);
}

} // namespace streamsettingstest
