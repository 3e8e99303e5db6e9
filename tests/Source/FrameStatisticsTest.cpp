/*
 * Checks one statistics object's live report, first with no online subsystem and then over four
 * calls with a scripted round-trip time, comparing the return value with the captured log each
 * time.
 */
#include "Source/tFrameStatistics.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzNATResolver.h"
#include "kz/online/kzQoSClient.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

// The online line reads the subsystem's NAT resolver and the QoS client's server record, and comes
// again only when one of its values changes.
TEST(FrameStatistics, TheLiveLineFollowsTheQoSServerRecordAndRepeatsOnlyOnAChange)
{
    // Shared by all the calls below, because a repeat can only be suppressed against what the same
    // object reported before.
    FrameStatistics statistics;
    {
        zvtest::LogCapture log;
        EXPECT_FALSE(statistics.reportLiveFromOnline()) << "no online subsystem, no line";
        EXPECT_EQ(zvtest::countInLog(log.finish(), "[LIVE]"), 0);
    }
    kz::online::ClientOnlineSubSystem online;
    kz::online::OnlineSubSystem::setInstance(&online);
    // Nothing here drives the resolver after it is built, so both expected lines read nat=NA and
    // only the round trip varies.
    auto* resolver = new kz::online::NATResolver();
    ASSERT_TRUE(online.putComponent(kz::online::OnlineClient::DescNATResolver, resolver));
    kz::online::QoSClient qos;
    kz::online::QoSClient::setInstance(&qos);
    qos.getServerRecord().m_medianRoundTrip = 20;

    struct Step {
        const char* what;
        uint32_t roundTrip;
        const char* line; // null: no line
    };
    for (const Step& step :
         {Step{"first frame", 20, "[LIVE]: nat=NA, rtt=20ms\n"}, Step{"unchanged", 20, nullptr},
          Step{"the server record changed", 45, "[LIVE]: nat=NA, rtt=45ms\n"}, Step{"unchanged again", 45, nullptr}}) {
        qos.getServerRecord().m_medianRoundTrip = step.roundTrip;
        // A fresh capture per step keeps the counts to one call: the second 20 must give 0 lines,
        // not the first step's 1.
        zvtest::LogCapture log;
        EXPECT_EQ(statistics.reportLiveFromOnline(), step.line != nullptr) << step.what;
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, "[LIVE]"), step.line != nullptr ? 1 : 0) << step.what << "\n" << text;
        if (step.line != nullptr)
            EXPECT_EQ(zvtest::countInLog(text, step.line), 1) << step.what << "\n" << text;
        EXPECT_EQ(zvtest::countInLog(text, "No NAT resolver"), 0) << step.what;
    }
    // Both instances are locals of this test, so the global pointers are cleared before they would
    // dangle.
    kz::online::QoSClient::setInstance(nullptr);
    kz::online::OnlineSubSystem::setInstance(nullptr);
}
