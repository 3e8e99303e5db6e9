#include "kz/debug/kzLogger.h"
#include "kz/event/kzEventManager.h"
#include "kz/system/kzStubAchievementManager.h"
#include "kz/system/kzTimerManager.h"
#include "kz/system/kzWin32StorageDeviceManager.h"
#include "kz/system/kzWordFilter.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using zvtest::LogCapture;

using kz::system::SoftwareTimer;
using kz::system::TimerManager;

// Shared by the tests and not reset between them. They count ticks and do not look at absolute
// times, so the starting value does not matter.
uint32_t g_now = 1000;
uint32_t testClock()
{
    return g_now;
}

// The timer manager the System polls once a tick, driven by a clock the test moves.
class Ticker {
public:
    Ticker() { m_manager.setClock(&testClock); }
    void start(SoftwareTimer* timer)
    {
        // Periodic, so the timer is started once and comes round again on later ticks without help
        // from the test.
        timer->setType(SoftwareTimer::TypePeriodic);
        timer->setPeriod(16);
        m_manager.startTimer(timer);
    }
    void tick()
    {
        // One more than the period of 16, because a timer is due only once its deadline has
        // passed, not when it is reached. One tick therefore fires a started timer once.
        g_now += 17;
        m_manager.poll(g_now);
    }
    TimerManager m_manager;
};

// Keeps each answer with its request id, in order of arrival. The bytes are copied, so they can be
// compared after the callback has returned.
struct FilterAnswers : kz::system::WordFilter::Listener {
    void stringVerifyResults(const kz::Array<uint8_t>& results, int32_t requestId) override
    {
        m_answers.emplace_back(requestId, std::vector<uint8_t>(results.begin(), results.end()));
    }
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> m_answers;
};

TEST(StubWordFilterTest, AnswersOneRequestPerTickInOrderAndEverythingPasses)
{
    Ticker ticker;
    kz::system::StubWordFilter filter;
    filter.init();
    ticker.start(&filter);
    FilterAnswers listener;
    const kz::String texts[3] = {"one", "two", "three"};
    // The last argument says how many of the texts belong to the request. Ids count up from 0 in
    // order of the calls.
    EXPECT_EQ(filter.verifyStrings(&listener, texts, 2), 0);
    EXPECT_EQ(filter.verifyStrings(&listener, texts, 3), 1);
    EXPECT_EQ(filter.verifyStrings(&listener, texts, 0), 2);
    EXPECT_TRUE(listener.m_answers.empty()) << "nothing is answered before a tick";

    // One byte of 1 for each string. The request with no strings is still answered, with an empty
    // list, and uses a tick of its own.
    const std::vector<std::pair<int32_t, std::vector<uint8_t>>> expected = {
        {0, {1, 1}}, {1, {1, 1, 1}}, {2, {}}};
    for (size_t tick = 0; tick < expected.size(); ++tick) {
        ticker.tick();
        ASSERT_EQ(listener.m_answers.size(), tick + 1);
        EXPECT_EQ(listener.m_answers[tick], expected[tick]);
    }
    // A tick with nothing pending must not repeat an earlier answer.
    ticker.tick();
    EXPECT_EQ(listener.m_answers.size(), 3u);

    // A request without a listener is consumed silently and takes its tick.
    EXPECT_EQ(filter.verifyStrings(nullptr, texts, 1), 3);
    EXPECT_EQ(filter.verifyStrings(&listener, texts, 1), 4);
    ticker.tick();
    EXPECT_EQ(listener.m_answers.size(), 3u);
    ticker.tick();
    ASSERT_EQ(listener.m_answers.size(), 4u);
    EXPECT_EQ(listener.m_answers[3].first, 4);
    // The filter is declared after the ticker and so is destroyed first; it is taken off the
    // manager while both still exist.
    ticker.m_manager.stopTimer(&filter);
}

// A listener that goes has its pending requests answered to nobody; the others' still come.
TEST(StubWordFilterTest, AForgottenListenerHearsNothingMore)
{
    Ticker ticker;
    kz::system::StubWordFilter filter;
    ticker.start(&filter);
    FilterAnswers going;
    FilterAnswers staying;
    const kz::String text("hello");
    filter.verifyStrings(&going, &text, 1);
    filter.verifyStrings(&staying, &text, 1);
    filter.verifyStrings(&going, &text, 1);
    // Requests 0 and 2 lose their listener but keep their places, so three ticks are still needed
    // to empty the queue, and request 1 keeps its id.
    filter.forgetListener(&going);
    for (int i = 0; i < 3; ++i)
        ticker.tick();
    EXPECT_TRUE(going.m_answers.empty());
    ASSERT_EQ(staying.m_answers.size(), 1u);
    EXPECT_EQ(staying.m_answers[0].first, 1);
    EXPECT_EQ(filter.getPendingCount(), 0);
    ticker.m_manager.stopTimer(&filter);
}

TEST(StubWordFilterTest, AnEleventhPendingRequestIsRefused)
{
    Ticker ticker;
    kz::system::StubWordFilter filter;
    ticker.start(&filter);
    FilterAnswers listener;
    const kz::String text("hello");
    for (int i = 0; i < kz::system::StubWordFilter::kRingSize; ++i)
        ASSERT_EQ(filter.verifyStrings(&listener, &text, 1), i);

    LogCapture log;
    // A refusal returns -1 and uses up no id: the next accepted request, after the queue has
    // drained, gets 10.
    EXPECT_EQ(filter.verifyStrings(&listener, &text, 1), -1);
    EXPECT_NE(log.finish().find("Word filter busy: 10 requests pending, request refused"), std::string::npos);
    EXPECT_EQ(filter.getPendingCount(), 10);

    // The ten accepted requests are all answered, in order; then there is room again.
    for (int i = 0; i < 10; ++i)
        ticker.tick();
    ASSERT_EQ(listener.m_answers.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(listener.m_answers[i].first, i);
    EXPECT_EQ(filter.verifyStrings(&listener, &text, 1), 10);
    ticker.m_manager.stopTimer(&filter);
}

struct SelectionListener : kz::system::StorageDeviceManager::Listener {
    void storageSelectionCompleted(int32_t result) override { m_results.push_back(result); }
    void selectedStorageLost() override { ++m_lost; }
    std::vector<int32_t> m_results;
    int m_lost = 0;
};

TEST(StorageDeviceManagerTest, SelectionCompletesOnTheNextTickOnce)
{
    kz::event::EventManager events;
    Ticker ticker;
    kz::system::Win32StorageDeviceManager storage(&events);
    storage.init();
    ticker.start(&storage);
    SelectionListener listener;
    storage.setListener(&listener);

    EXPECT_EQ(storage.getOwnerId(), 1u);
    EXPECT_FALSE(storage.isDeviceSelected());
    // The 64-bit type is needed before the shift, as shifting a 32-bit 1 by 40 is undefined.
    EXPECT_TRUE(storage.hasFreeSpace(uint64_t{1} << 40));
    EXPECT_EQ(storage.getRequiredSpace(80532, 3), 80532u);
    EXPECT_FALSE(storage.isDeviceRemoved());

    // Two requests before the same tick lead to one completion, with result 0. The listener hears
    // nothing during the calls themselves.
    storage.requestDeviceSelection(0, 0, 0, nullptr);
    storage.requestDeviceSelection(0, 0, 0, nullptr);
    EXPECT_TRUE(listener.m_results.empty());
    ticker.tick();
    EXPECT_EQ(listener.m_results, std::vector<int32_t>{0});
    EXPECT_TRUE(storage.isDeviceSelected());
    EXPECT_EQ(storage.getState(), 1);
    ticker.tick();
    EXPECT_EQ(listener.m_results.size(), 1u);
    EXPECT_TRUE(storage.isDeviceSelected()) << "a selection stays";
    ticker.m_manager.stopTimer(&storage);
}

TEST(StorageDeviceManagerTest, ListensForStorageEventsUntilUninit)
{
    kz::event::EventManager events;
    {
        // The inner scope ends the storage manager while the event manager it registered with
        // still exists, so the listener list can be inspected afterwards.
        kz::system::Win32StorageDeviceManager storage(&events);
        storage.init();
        // Listeners are counted only after an update has followed the init or uninit.
        events.update();
        ASSERT_TRUE(storage.isListening());
        ASSERT_EQ(events.getListeners(kz::system::StorageEvent::kType).getCount(), 1);
        // The platform's storage event is taken and ignored; it is not consumed.
        EXPECT_FALSE(events.postEvent(kz::system::StorageEvent(kz::system::StorageEvent::kCodeDeviceChanged)));
        storage.uninit();
        events.update();
        EXPECT_EQ(events.getListeners(kz::system::StorageEvent::kType).getCount(), 0);
        // Registered again with no update before the destructor runs, so destruction has to undo a
        // registration that was only just made.
        storage.init();
    }
    // Destroying a listening manager removes it.
    events.update();
    EXPECT_EQ(events.getListeners(kz::system::StorageEvent::kType).getCount(), 0);
}

TEST(StubAchievementManagerTest, FlushAwardsQueuedIdsLowestFirstAndEmptiesTheQueues)
{
    kz::system::StubAchievementManager achievements;
    // Queueing returns the bit that was set, 1 shifted by the id. Ids 3 and 1 give 0x8 and 0x2, so
    // the pending mask is 0xA.
    EXPECT_EQ(achievements.queueAchievement(nullptr, 3), uint64_t{1} << 3);
    EXPECT_EQ(achievements.queueAchievement(nullptr, 1), uint64_t{1} << 1);
    EXPECT_EQ(achievements.queueGamerPicture(nullptr, 63), uint64_t{1} << 63);
    EXPECT_EQ(achievements.queueAvatarAward(nullptr, 0), uint64_t{1});
    EXPECT_EQ(achievements.getAchievementList().m_pendingAchievements, 0xAu);

    LogCapture log;
    achievements.flushPendingAwards();
    // The order is that of the flush, not of the queueing: 3 was queued before 1 but is awarded
    // after it, and the avatar item comes before the picture that was queued ahead of it.
    EXPECT_EQ(log.finish(), "Achievement 1 awarded!!\nAchievement 3 awarded!!\nAvatar item 0 awarded!!\n"
                            "Gamerpicture 63 awarded!!\n");
    const kz::system::AchievementList& list = achievements.getAchievementList();
    EXPECT_EQ(list.m_pendingAchievements | list.m_pendingAvatarItems | list.m_pendingGamerPictures, 0u);

    LogCapture again;
    achievements.flushPendingAwards();
    EXPECT_EQ(again.finish(), "") << "a second flush awards nothing";
}

TEST(StubAchievementManagerTest, IdsWithoutABitAreRefused)
{
    kz::system::StubAchievementManager achievements;
    LogCapture log;
    // A 64-bit mask has bits 0 to 63, and shifting by 64 or more is undefined, so such ids must be
    // turned away before the shift. The result 0 cannot be mistaken for a bit.
    EXPECT_EQ(achievements.queueAchievement(nullptr, 64), 0u);
    EXPECT_EQ(achievements.queueGamerPicture(nullptr, 1000), 0u);
    EXPECT_NE(log.finish().find("Achievement 64 cannot be queued"), std::string::npos);
    EXPECT_EQ(achievements.getAchievementList().m_pendingAchievements, 0u);
}

TEST(StubAchievementManagerTest, ReadResetAndBufferRelease)
{
    kz::system::StubAchievementManager achievements;
    achievements.readAchievements(nullptr);
    // Queued so that the reset has something to clear besides the ready mark.
    achievements.queueAvatarAward(nullptr, 5);
    EXPECT_EQ(achievements.getAchievementList().m_ready, 1);
    achievements.resetAchievements(nullptr);
    EXPECT_EQ(achievements.getAchievementList().m_ready, 0);
    EXPECT_EQ(achievements.getAchievementList().m_pendingAvatarItems, 0u);

    kz::Array<uint8_t> buffer(12);
    // Releasing leaves the caller's array empty, with null data, but still marked as owning its
    // storage.
    achievements.releaseBuffer(nullptr, 0, buffer, 0);
    EXPECT_EQ(buffer.getCount(), 0);
    EXPECT_EQ(buffer.getData(), nullptr);
    EXPECT_TRUE(buffer.isOwned());
}

} // namespace
