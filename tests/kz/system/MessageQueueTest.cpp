/*
 * Pushes records into a message queue with three priority rings and checks when and in what order
 * they reach its listener. Time is simulated: the tests move a shared clock, the timer manager
 * reads it and calls the queue when a deadline has passed, and the recorder stamps what it hears
 * with the same clock. Some tests bypass the timer and pump the queue directly. A held queue
 * collects records, which lets a test build up a backlog first.
 */
#include "kz/system/kzMessageQueue.h"
#include "kz/system/kzTimerManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::MessageQueue;
using kz::system::TimerManager;
using Message = kz::MessageQueue::Message;

// A plain global, because the manager takes its clock as a function pointer, which cannot carry
// state. SetUp puts it back to 0 so that no test inherits the time of another.
uint32_t s_now = 0;

uint32_t fakeClock()
{
    return s_now;
}

struct Received {
    std::string text;
    int32_t value;
    int32_t ring;
    uint32_t time;

    // Lets whole vectors of deliveries be compared at once, so a wrong ring or time fails a test
    // just as a wrong text does.
    bool operator==(const Received& other) const
    {
        return text == other.text && value == other.value && ring == other.ring && time == other.time;
    }
};

// Found by the test framework when a comparison fails, so that the records are printed readably.
std::ostream& operator<<(std::ostream& out, const Received& r)
{
    return out << "{" << r.text << ", " << r.value << ", ring " << r.ring << ", at " << r.time << "}";
}

class Recorder : public MessageQueue::EventListener {
public:
    // The time comes from the test clock at the moment of delivery, not from the message, so it
    // shows when the queue really sent it. The text is copied into a std::string and outlives the
    // message.
    void onMessage(const Message& message) override
    {
        m_received.push_back({message.m_text.getData(), message.m_value, message.m_ring, s_now});
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Received& r : m_received)
            out.push_back(r.text);
        return out;
    }

    std::vector<Received> m_received;
};

Message makeMessage(const char* text, int32_t ring, int32_t delay = 0, int32_t value = 0)
{
    Message message(text, value);
    message.m_ring = ring;
    message.m_delay = delay;
    return message;
}

class MessageQueueTest : public testing::Test {
protected:
    // The fake clock goes in before the queue is made, so the queue does not meet real time
    // through this manager.
    void SetUp() override
    {
        s_now = 0;
        m_manager.setClock(&fakeClock);
        m_queue = std::make_unique<MessageQueue>(&m_manager);
        m_queue->setListener(&m_recorder);
    }

    // The queue points to the manager and the recorder, so it has to go first. Being declared
    // last, it would also be destroyed first without this.
    void TearDown() override { m_queue.reset(); }

    // The clock moves to t and the manager serves what has fallen due, as its thread would.
    void advanceTo(uint32_t t)
    {
        // The clock moves before the poll, because sends made during the poll are stamped with it.
        s_now = t;
        m_manager.poll(t);
    }

    TimerManager m_manager;
    Recorder m_recorder;
    std::unique_ptr<MessageQueue> m_queue;
};

TEST_F(MessageQueueTest, ANewQueueIsEmptyWithFourSlotRingsAndTakeGivesAnEmptyRecord)
{
    MessageQueue queue;
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.getQueueFlags(), 0u);
    EXPECT_EQ(queue.getListener(), nullptr);
    for (int ring = 0; ring < MessageQueue::kRingCount; ++ring)
        EXPECT_EQ(queue.getRingCapacity(ring), 4);
    EXPECT_STREQ(queue.getKeepAlive().m_text.getData(), "");

    // Filled with values that differ from the defaults, so the checks prove that a failed take
    // resets the record and does not leave it untouched. The default ring is 1, the middle one.
    Message out = makeMessage("stale", 2, 7, 9);
    EXPECT_FALSE(queue.take(out));
    EXPECT_STREQ(out.m_text.getData(), "");
    EXPECT_EQ(out.m_value, 0);
    EXPECT_EQ(out.m_ring, 1);
    EXPECT_EQ(out.m_delay, 0);

    const Message fresh("text", 5);
    EXPECT_EQ(fresh.m_flags, 0u);
    EXPECT_EQ(fresh.m_delay, 0);
    EXPECT_EQ(fresh.m_ring, 1);
    EXPECT_EQ(fresh.m_value, 5);
}

TEST_F(MessageQueueTest, HigherPriorityRingsGoFirstAndEachRingKeepsItsOrder)
{
    // Without the hold the first push would be delivered at once and no backlog would form to be
    // sorted.
    m_queue->setHoldFlush(true);
    const char* low[] = {"low1", "low2", "low3", "low4", "low5", "low6"};
    for (const char* text : low)
        m_queue->push(makeMessage(text, 2));
    m_queue->push(makeMessage("mid1", 1));
    m_queue->push(makeMessage("high", 0));
    m_queue->push(makeMessage("mid2", 1));
    // Out-of-range rings go to the nearest one.
    m_queue->push(makeMessage("below", -3));
    m_queue->push(makeMessage("above", 9));
    EXPECT_TRUE(m_recorder.m_received.empty()) << "held back";
    // Six low, two mid, one high and the two clamped records make 11. The lowest ring holds seven
    // of them, more than its first four slots.
    EXPECT_EQ(m_queue->getPendingCount(), 11);
    EXPECT_GE(m_queue->getRingCapacity(2), 8) << "the ring grows past its first capacity";
    EXPECT_STREQ(m_queue->getFront().m_text.getData(), "high");

    m_queue->setHoldFlush(false);
    // Lifting the hold sends nothing by itself: the clock is still 0 then, yet each ring's last
    // send must read 40.
    s_now = 40;
    m_queue->flushAndReschedule();

    // Ring -3 became 0, so "below" follows "high", and ring 9 became 2, so "above" comes after
    // "low6".
    const std::vector<std::string> expected = {"high", "below", "mid1", "mid2", "low1", "low2",
                                               "low3", "low4", "low5", "low6", "above"};
    EXPECT_EQ(m_recorder.texts(), expected);
    EXPECT_TRUE(m_queue->isEmpty());
    for (int ring = 0; ring < MessageQueue::kRingCount; ++ring)
        EXPECT_EQ(m_queue->getLastSend(ring), 40);
    EXPECT_FALSE(m_queue->isPending()) << "nothing left to wait for";
}

// The pump sends a record once its delay has passed since the latest send of its own ring or
// any higher one; sends of lower rings do not hold it back.
TEST_F(MessageQueueTest, ThePumpMeasuresTheDelayFromTheLatestSendOfTheRecordsRingOrHigher)
{
    struct Case {
        int32_t ring;
        int32_t delay;
        uint32_t lastSend[3];
        uint32_t now;
        bool sent;
    };
    // The second row is sent because 600 - 500 = 100 reaches the delay; the third is not, since
    // 619 - 520 = 99. In the seventh, ring 2's send at 550 is ignored for a ring 1 record: rings 0
    // and 1 last sent at 0, and 120 - 0 is enough.
    const Case cases[] = {
        {2, 100, {500, 0, 0}, 599, false},
        {2, 100, {500, 0, 0}, 600, true},
        {2, 100, {0, 520, 0}, 619, false},
        {2, 100, {0, 0, 550}, 649, false},
        {2, 100, {0, 0, 550}, 650, true},
        {1, 100, {480, 0, 0}, 579, false},
        {1, 100, {0, 0, 550}, 120, true},
        {0, 100, {0, 500, 550}, 120, true},
        {0, 100, {40, 0, 0}, 139, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ring " << c.ring << " now " << c.now);
        MessageQueue queue(&m_manager);
        Recorder recorder;
        queue.setListener(&recorder);
        // Real sends set up the last-send times. The clock may run backwards between rings here,
        // since each ring keeps its own time.
        for (int ring = 0; ring < 3; ++ring) {
            s_now = c.lastSend[ring];
            queue.send(makeMessage("earlier", ring));
        }
        // The hold keeps the record queued after the push. It stays on during the pump, which
        // sends regardless of it.
        queue.setHoldFlush(true);
        queue.push(makeMessage("record", c.ring, c.delay));
        // Drops the "earlier" records, so that a delivery below can only be the one under test.
        recorder.m_received.clear();

        s_now = c.now;
        queue.pump(c.now);
        EXPECT_EQ(!recorder.m_received.empty(), c.sent);
        EXPECT_EQ(queue.isEmpty(), c.sent);
        // The queue is local to this pass while the manager lives on to the next one.
        m_manager.stopTimer(&queue);
    }
}

TEST_F(MessageQueueTest, TheTimerReleasesDelayedRecordsInPriorityOrder)
{
    s_now = 1000;
    // With no delay "a" leaves during the push, at 1000. That send is what "b" measures its 300
    // from, hence the deadline of 1300.
    m_queue->push(makeMessage("a", 1, 0, 1));
    m_queue->push(makeMessage("b", 2, 300, 2));
    EXPECT_TRUE(m_queue->isPending());
    EXPECT_EQ(m_queue->getDeadline(), 1300u);
    // Queued behind the pending timer, although its own delay would allow it sooner.
    m_queue->push(makeMessage("c", 0, 100, 3));

    advanceTo(1300);
    EXPECT_EQ(m_recorder.m_received.size(), 1u) << "a deadline equal to now is not due";
    advanceTo(1301);
    // c goes first; its send restarts b's wait, so b needs a new timer.
    ASSERT_EQ(m_recorder.m_received.size(), 2u);
    EXPECT_TRUE(m_queue->isPending());
    EXPECT_EQ(m_queue->getDeadline(), 1601u);
    advanceTo(1601);
    advanceTo(1602);

    const std::vector<Received> expected = {{"a", 1, 1, 1000}, {"c", 3, 0, 1301}, {"b", 2, 2, 1602}};
    EXPECT_EQ(m_recorder.m_received, expected);
    EXPECT_FALSE(m_queue->isPending());
    EXPECT_EQ(m_manager.getTimerCount(), 0u);
}

TEST_F(MessageQueueTest, TheKeepAliveRepeatsAfterEveryIdleInterval)
{
    // Set before the keep-alive, whose first delay is worked out from the interval. The latest
    // send counts as time 0 here, so at 5000 the interval is long past and the first ping goes out
    // at once.
    m_queue->setKeepAliveInterval(1000);
    s_now = 5000;
    m_queue->setKeepAlive(Message("ping", 7));
    EXPECT_NE(m_queue->getQueueFlags() & MessageQueue::kFlagKeepAlive, 0u);
    EXPECT_EQ(m_queue->getKeepAlive().m_delay, 0) << "no send within the interval";
    EXPECT_NE(m_queue->getKeepAlive().m_flags & Message::kFlagDelaySet, 0u);

    // The ping at 5000 sets a deadline of 6000, which is served only once the clock is past it, so
    // 6001. The next deadline is 7001, and polling exactly then sends nothing; 7002 does.
    advanceTo(5500);
    advanceTo(6001);
    advanceTo(7001);
    advanceTo(7002);
    // Other traffic restarts the idle interval.
    s_now = 7500;
    m_queue->push(makeMessage("data", 0, 0, 1));
    advanceTo(8002);
    advanceTo(8501);
    // A new keep-alive message replaces the old one without being queued.
    m_queue->setKeepAlive(Message("pong", 8));
    EXPECT_TRUE(m_queue->isEmpty());
    advanceTo(9502);

    const std::vector<Received> expected = {{"ping", 7, 1, 5000}, {"ping", 7, 1, 6001}, {"ping", 7, 1, 7002},
                                            {"data", 1, 0, 7500}, {"ping", 7, 1, 8501}, {"pong", 8, 1, 9502}};
    EXPECT_EQ(m_recorder.m_received, expected);
}

TEST_F(MessageQueueTest, TheFirstKeepAliveWaitsForWhatIsLeftOfTheIntervalSinceTheLatestSend)
{
    m_queue->setKeepAliveInterval(1000);
    s_now = 5000;
    m_queue->push(makeMessage("data", 1));
    s_now = 5200;
    m_queue->setKeepAlive(makeMessage("ping", 1));
    // Of the 1000 interval, 200 have passed since the send at 5000, which leaves 800. The ping
    // then waits in the queue as an ordinary record until 6001.
    EXPECT_EQ(m_queue->getKeepAlive().m_delay, 800);
    EXPECT_EQ(m_queue->getPendingCount(), 1);

    advanceTo(6000);
    EXPECT_EQ(m_recorder.m_received.size(), 1u);
    advanceTo(6001);
    advanceTo(7001);
    advanceTo(7002);
    const std::vector<Received> expected = {{"data", 0, 1, 5000}, {"ping", 0, 1, 6001}, {"ping", 0, 1, 7002}};
    EXPECT_EQ(m_recorder.m_received, expected);

    // While records are queued the delay is the whole interval; a given delay is kept.
    m_queue->setHoldFlush(true);
    m_queue->push(makeMessage("queued", 2));
    EXPECT_EQ(m_queue->computeDelay(makeMessage("x", 0)), 1000);
    MessageQueue other(&m_manager);
    other.setKeepAliveInterval(1000);
    other.setHoldFlush(true);
    Message given = makeMessage("given", 1, 33);
    // The flag marks the delay as given by the caller, so setKeepAlive keeps 33 and does not
    // compute one from the interval.
    given.m_flags = Message::kFlagDelaySet;
    other.setKeepAlive(given);
    EXPECT_EQ(other.getKeepAlive().m_delay, 33);
    EXPECT_EQ(other.getFront().m_delay, 33);
}

TEST_F(MessageQueueTest, EveryPumpOfAnIdleQueueWithAKeepAliveSendsIt)
{
    m_queue->setKeepAliveInterval(50);
    m_queue->setHoldFlush(true);
    m_queue->setKeepAlive(Message("ping", 1));
    // The first keep-alive enters the queue as a record. Taking it out and stopping the timer
    // leaves an idle queue that acts only when pumped.
    Message queued;
    ASSERT_TRUE(m_queue->take(queued));
    EXPECT_NE(queued.m_flags & Message::kFlagQueued, 0u);
    m_manager.stopTimer(m_queue.get());

    // The pumps are 1 apart although the interval is 50, and each one sends. The pump of an idle
    // queue does not check the interval; the spacing comes from the timer.
    for (uint32_t t : {10u, 11u, 12u})
        m_queue->pump(t);
    EXPECT_EQ(m_recorder.texts(), (std::vector<std::string>{"ping", "ping", "ping"}));

    // Without a keep-alive an idle pump does nothing.
    MessageQueue plain(&m_manager);
    Recorder recorder;
    plain.setListener(&recorder);
    plain.pump(20);
    EXPECT_TRUE(recorder.m_received.empty());
    EXPECT_FALSE(plain.isPending());
}

TEST_F(MessageQueueTest, DestroyingAQueueTakesItsTimerOffTheManager)
{
    s_now = 10;
    // The last send counts as 0, so a delay of 500 is not over at 10 and the record waits on a
    // timer. If that timer outlived the queue, the poll at 2000 would call into a destroyed
    // object.
    m_queue->push(makeMessage("later", 1, 500));
    ASSERT_EQ(m_manager.getTimerCount(), 1u);
    m_queue.reset();
    EXPECT_EQ(m_manager.getTimerCount(), 0u);
    advanceTo(2000);
    EXPECT_TRUE(m_recorder.m_received.empty());
}

} // namespace
