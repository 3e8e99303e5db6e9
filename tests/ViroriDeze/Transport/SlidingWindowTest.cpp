/*
 * Exercises the bookkeeping behind reliable delivery: the send window that limits unacknowledged
 * packets, the receive queue that restores order, and the estimate that times retransmissions. The
 * window gives out ids in push order from 1 and keeps a packet until it is acknowledged or purged.
 * The window and the queue classes each have a water mark shared by their instances, so an
 * expected total depends on what the other objects of the same test still hold.
 */
#include "ViroriDeze/Platform/Core/WaterMark.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/VXUDP/PacketDispatchQueue.h"
#include "ViroriDeze/Transport/VXUDP/PacketIn.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"
#include "ViroriDeze/Transport/VXUDP/RoundTripEstimator.h"
#include "ViroriDeze/Transport/VXUDP/SlidingWindow.h"

#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vexmar;
using namespace vxtransporttest;

namespace slidingwindowtest {

class SlidingWindowTest : public TransportTest {
protected:
    ~SlidingWindowTest() override
    {
        // Runs after the test body, when the windows, which are locals there, are already gone.
        for (PacketOut* p : m_packets)
            p->Release();
    }
    PacketOut* Data()
    {
        // The flags ask for reliable delivery with an acknowledgement. The vector owns the packet,
        // so a test hands it to a window without releasing it.
        m_packets.push_back(new PacketOut(nullptr, Packet::TYPE_DATA, Packet::FLAG_RELIABLE | Packet::FLAG_NEED_ACK, nullptr));
        return m_packets.back();
    }
    std::vector<qUnsignedInt16> Release(SlidingWindow& window)
    {
        std::vector<qUnsignedInt16> ids;
        // Draws packets until the window is full or has none left, and returns their ids in the
        // order they came out.
        while (PacketOut* p = window.GetNextToSend())
            ids.push_back(p->m_uiSequenceID);
        return ids;
    }
    std::vector<PacketOut*> m_packets;
};

// Size 8 lets out 1 to 8 of the ten. Acknowledging 2 opens no room, because 1 is still the left
// edge; acknowledging 1 then moves the edge past both to 3. The window now covers 3 to 10, which
// releases 9 and 10.
TEST_F(SlidingWindowTest, TheWindowReleasesItsSizeAndMovesWithTheLeftEdge)
{
    SlidingWindow window(8);
    for (int i = 0; i < 10; ++i)
        window.Push(Data());
    EXPECT_EQ(Release(window), (std::vector<qUnsignedInt16>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(SlidingWindow::GetWaterMark()->GetCurrent(), 10u);
    // An id the window does not hold changes nothing.
    window.Acknowledged(40);
    window.Acknowledged(2);
    EXPECT_EQ(window.GetLeftEdge(), 1);
    EXPECT_TRUE(Release(window).empty());
    window.Acknowledged(1);
    EXPECT_EQ(window.GetLeftEdge(), 3);
    EXPECT_EQ(Release(window), (std::vector<qUnsignedInt16>{9, 10}));
    for (qUnsignedInt16 id : {4, 6, 7, 8, 9, 10})
        window.Acknowledged(id);
    // With 3 and 5 left, acknowledging the left edge moves it to the lowest left.
    EXPECT_TRUE(window.HasPendingData());
    // The id 4 is already gone, so the edge goes from 3 to 5. After 5 nothing is left, and it
    // meets the right edge at 11, the next id to be given.
    window.Acknowledged(3);
    EXPECT_EQ(window.GetLeftEdge(), 5);
    window.Acknowledged(5);
    EXPECT_EQ(window.GetLeftEdge(), 11);
    EXPECT_EQ(window.GetRightEdge(), 11);
    EXPECT_FALSE(window.HasPendingData());
    EXPECT_EQ(SlidingWindow::GetWaterMark()->GetCurrent(), 0u);
}

// The threshold is compared with the total over the windows. Three small windows hold one packet
// each and the large one 4997, which makes exactly 5000 and does not cross it; one more push makes
// 5001 and does.
TEST_F(SlidingWindowTest, TheWatchdogWarnsAboveItsThresholdAndAgainBelowTheReset)
{
    SlidingWindow large(8);
    std::vector<std::unique_ptr<SlidingWindow>> small;
    for (int i = 0; i < 3; ++i) {
        small.push_back(std::make_unique<SlidingWindow>(8));
        small.back()->Push(Data());
    }
    for (int i = 0; i < 5000 - 3; ++i)
        large.Push(Data());
    EXPECT_EQ(SlidingWindow::GetWatchdogThreshold(), 5000u);
    m_log.take();
    large.Push(Data());
    const std::vector<std::string> above = m_log.take();
    ASSERT_GE(above.size(), 3u);
    EXPECT_NE(above.front().find("VXUDP SlidingWindow::Push going above threshold value of 5000"), std::string::npos);
    EXPECT_NE(above[1].find("sliding window with ID = " + std::to_string(large.GetID()) + " size = 4998"),
              std::string::npos);
    EXPECT_NE(above.back().find("Number sliding windows with less than 100 queued packets: 3"), std::string::npos);
    // The warning raised the threshold to 10000. Purging the large window drops the total from
    // 5001 to 3, below the reset value of 500, and that brings 5000 back.
    EXPECT_EQ(SlidingWindow::GetWatchdogThreshold(), 10000u);
    large.Purge();
    bool bBelow = false;
    for (const std::string& line : m_log.take())
        bBelow = bBelow || line.find("VXUDP SlidingWindow::Purge going below reset value of 500") != std::string::npos;
    EXPECT_TRUE(bBelow);
    EXPECT_EQ(SlidingWindow::GetWatchdogThreshold(), 5000u);
}

TEST_F(SlidingWindowTest, TheDispatchQueueHandsOverInOrderOnceAndWithinItsBound)
{
    PacketDispatchQueue queue;
    auto make = [](qUnsignedInt16 id) {
        PacketIn* p = new PacketIn();
        p->m_uiSequenceID = id;
        return p;
    };
    struct Case {
        qUnsignedInt16 m_uiID;
        bool m_bQueued;
    };
    // Id 1 is expected first, and the reach is 1024 ids: 1024 is queued and 1025 refused. The
    // second 3 is a duplicate; 0 and 65535 lie behind 1 across the wrap and count as old.
    const Case cases[] = {{3, true}, {2, true}, {3, false}, {1024, true}, {1025, false}, {65535, false}, {0, false}};
    for (const Case& c : cases) {
        PacketIn* p = make(c.m_uiID);
        EXPECT_EQ(queue.Queue(p), c.m_bQueued) << c.m_uiID;
        // The queue holds a reference of its own to what it accepts, so the caller's is released
        // in either case.
        p->Release();
    }
    // The ids 2 and 3 are waiting, but nothing is handed over while 1 is missing.
    EXPECT_EQ(queue.GetNext(), nullptr);
    PacketIn* pFirst = make(1);
    queue.Queue(pFirst);
    pFirst->Release();
    std::vector<qUnsignedInt16> order;
    while (Packet* p = queue.GetNext()) {
        order.push_back(p->m_uiSequenceID);
        p->Release();
    }
    EXPECT_EQ(order, (std::vector<qUnsignedInt16>{1, 2, 3}));
    // With 4 expected, 2 is old; 65535 is old for 2 across the wrap.
    EXPECT_TRUE(queue.IsOld(2));
    PacketDispatchQueue fresh;
    PacketIn* pOne = make(1);
    fresh.Queue(pOne);
    pOne->Release();
    fresh.GetNext()->Release();
    EXPECT_TRUE(fresh.IsOld(65535));
    EXPECT_FALSE(fresh.IsOld(2));
    // The id 1024 is still in the first queue, waiting for 4 and what follows; the second queue is
    // empty.
    EXPECT_EQ(PacketDispatchQueue::GetWaterMark()->GetCurrent(), 1u);
}

TEST_F(SlidingWindowTest, TheEstimatorFollowsItsSamplesAndTheIntervalsGrowWithTheCount)
{
    struct Case {
        std::vector<qUnsignedInt32> m_samples;
        qUnsignedInt32 m_uiRTT;
        qUnsignedInt32 m_uiRTO;
    };
    // The second term of the timeout is four times a deviation that moves by a quarter of its
    // error. After 130 the deviation is 120 / 4 = 30, which adds 120. A second 130 misses 235 by
    // 105: the time drops by 14 to 221, and the deviation grows by 75 / 4, cut to 18, to 48, which
    // adds 192.
    const Case cases[] = {
        {{}, 250, 250},
        {{250}, 250, 250},
        // Each sample moves the smoothed time by an eighth of its error.
        {{130}, 235, 235 + 120},
        {{130, 130}, 221, 221 + 192},
        {{410, 90}, 247, 247 + 300},
    };
    for (const Case& c : cases) {
        RoundTripEstimator estimator(250);
        for (qUnsignedInt32 s : c.m_samples)
            estimator.Update(s);
        EXPECT_EQ(estimator.GetRTT(), c.m_uiRTT);
        EXPECT_EQ(estimator.GetRTO(), c.m_uiRTO);
    }
    // 15 doubles to 30 but 16 gives 31, so the two values mark where the doubling stops.
    EXPECT_EQ(RoundTripEstimator::PacketSample(15), 30u);
    EXPECT_EQ(RoundTripEstimator::PacketSample(16), 31u);
    const StreamSettings settings;
    EXPECT_TRUE(RoundTripEstimator::GivesSample(1, settings));
    EXPECT_FALSE(RoundTripEstimator::GivesSample(2, settings));

    std::vector<qUnsignedInt32> intervals;
    qUnsignedInt32 uiSum = 0;
    for (qUnsignedInt32 k = 1; k <= settings.m_uiMaxRetransmissions; ++k) {
        // The interval is the count times 1.25 times the timeout, with fractions cut: 312.5
        // becomes 312 and 937.5 becomes 937. The last, 6250, is the 20th step, and the sum is
        // 312.5 * 210 = 65625 less ten lost halves, 65620.
        intervals.push_back(RoundTripEstimator::RetransmissionInterval(k, RoundTripEstimator(250).GetRTO(), settings));
        uiSum += intervals.back();
    }
    EXPECT_EQ(std::vector<qUnsignedInt32>(intervals.begin(), intervals.begin() + 4),
              (std::vector<qUnsignedInt32>{312, 625, 937, 1250}));
    EXPECT_EQ(intervals.back(), 6250u);
    EXPECT_EQ(uiSum, 65620u);
}

} // namespace slidingwindowtest
