// The save-slot queue over the platform stand-in and the game's slot files: steps run one at a
// time and finish with the game's error code; reads continue from where a partial read ended;
// slots the platform does not list are refused without a platform read; the queue keeps every
// request; the exit waits at most 5 s for a write; slot files written before load unchanged.

#include "Source/Velby/tVelbyDef.h"
#include "Source/Velby/tVelbySaveGame.h"
#include "Source/Velby/tVelbySlotFiles.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzSaveSlots.h"
#include "platform/velby/velby.h"
#include "platform/velby/velbyTestSeam.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace platform::velby;

// Keeps each finished request as a (kind, error) pair in order of arrival, so one comparison
// checks how many results came, their order and their codes.
class Results : public VelbySaveGame::ResultListener {
public:
    void result(int32_t kind, int32_t error) override { seen.emplace_back(kind, error); }
    std::vector<std::pair<int32_t, int32_t>> seen;
};

// The levels of the lines logged while it is installed that hold a piece of text.
class LevelsOfLines {
public:
    // The sink gets no object pointer, so the piece and the levels are static and instances share
    // them: use one at a time. The piece is kept as a pointer and must outlive the instance.
    // Clearing the levels here drops what an earlier instance collected.
    explicit LevelsOfLines(const char* piece) : m_before(kz::setLogSink(&LevelsOfLines::sink))
    {
        s_piece = piece;
        s_levels.clear();
    }
    ~LevelsOfLines() { kz::setLogSink(m_before); }
    const std::vector<int>& levels() const { return s_levels; }

private:
    static void sink(int, int, int level, const char*, const char*, int, const char* format, va_list args)
    {
        // A line is cut to 511 characters before the search, so a piece further along is not
        // found. The line is not passed on to the sink that was there before.
        char text[512];
        std::vsnprintf(text, sizeof(text), format, args);
        if (std::strstr(text, s_piece) != nullptr)
            s_levels.push_back(level);
    }
    static inline const char* s_piece = "";
    static inline std::vector<int> s_levels;
    kz::LogSink m_before;
};

class VelbySaveGameTest : public testing::Test {
protected:
    VelbySaveGameTest()
        : m_documents("velbysave"), m_slots(kz::String((m_documents.path() + "/slots").c_str())), m_files(m_slots)
    {
        // The slot store and the recording are in place before VELBY_Init, so the platform never
        // runs in these tests without them.
        setSlotStore(&m_files);
        TestSeam::startRecording();
        VELBY_Init();
    }
    ~VelbySaveGameTest() override
    {
        // The queue lets go while the platform still runs. The store is taken away last, before
        // m_files is destroyed with the other members, so the platform keeps no pointer to it.
        m_save.release();
        VELBY_Quit();
        TestSeam::reset();
        setSlotStore(nullptr);
    }

    // One frame: the platform moves on first, then the queue looks at what that brought.
    void pump(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            VELBY_Update();
            m_save.update();
        }
    }
    // The platform calls recorded since the last look, without the list of slots.
    std::vector<std::string> saveCalls()
    {
        std::vector<std::string> calls;
        // The prefix test keeps every VELBY_SAVE call, VELBY_SAVE_GetSavegames among them, and
        // drops the rest. Taking the calls empties the record, so a call whose result is ignored
        // serves to forget what came before.
        for (const std::string& call : TestSeam::takeCalls())
            if (call.rfind("VELBY_SAVE", 0) == 0)
                calls.push_back(call);
        return calls;
    }

    // The order matters: the slots are built from the documents path, and the slot files from the
    // slots. Destruction runs the other way round.
    zvtest::DocumentsOverride m_documents;
    kz::system::SaveSlots m_slots;
    VelbySlotFiles m_files;
    VelbySaveGame m_save;
    Results m_results;
};

TEST_F(VelbySaveGameTest, AWriteOpensWritesNamesAndClosesTheSlot)
{
    m_save.init();
    m_save.registerSlot(1, "ZorvanPCProfile", 8);
    const std::string block = "profile!";
    m_save.requestWrite(1, block.data(), 8, &m_results);
    pump();
    // The first frame goes to the list of slots that init() asks for. The write is still queued
    // then, and a queued write does not count as in progress.
    EXPECT_FALSE(m_save.isWriteInProgress());
    pump(3);
    EXPECT_EQ(m_results.seen, (std::vector<std::pair<int32_t, int32_t>>{{VelbySaveGame::KindWrite, 0}}));
    EXPECT_FALSE(m_save.isWriteInProgress());
    EXPECT_EQ(saveCalls(),
              (std::vector<std::string>{"VELBY_SAVE_GetSavegames", "VELBY_SAVE_Open(1,1)", "VELBY_SAVE_Write(1,8)",
                                        "VELBY_SAVE_SetName(1,ZorvanPCProfile)", "VELBY_SAVE_Close(1)"}));
    m_save.requestList(&m_results);
    pump();
    VELBY_SaveList* list = nullptr;
    VELBY_Overlapped record;
    // Asked directly, the platform fills the list before the call returns. The caller owns that
    // list and gives it back with VELBY_Release.
    VELBY_SAVE_GetSavegames(&list, &record);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1u);
    EXPECT_EQ(list->records[0].name, "ZorvanPCProfile");
    VELBY_Release(list);

    // The slot file holds the block in the slot files' own form.
    kz::system::SaveSlots reread(kz::String((m_documents.path() + "/slots").c_str()));
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // A second SaveSlots over the same folder has to get the block from the file, not from what
    // m_slots holds in memory.
    ASSERT_TRUE(reread.getLoadedSlot(1, data, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), block);
}

TEST_F(VelbySaveGameTest, AReadGoesOnFromWhereAPartialReadEndedAndEndsAtAnEmptyRead)
{
    const std::string stored = "0123456789";
    // Stored before init(), so that the platform's list names slot 1 and the read is not refused.
    ASSERT_TRUE(m_slots.writeSlot(1, stored.data(), 10, nullptr));
    m_save.init();
    pump();
    // With at most 4 bytes a read, the 10 stored bytes come as 4, 4 and 2, at offsets 0, 4 and 8.
    // The read at offset 10 brings nothing and ends the request. Each read still asks for the full
    // 16 bytes.
    TestSeam::setReadLimit(4);
    char buffer[16] = {};
    int32_t total = -1;
    m_save.requestRead(1, buffer, sizeof(buffer), &total, &m_results);
    // Forgets the list call made by init(), so that the check below sees the read's calls alone.
    saveCalls();
    pump(8);
    EXPECT_EQ(m_results.seen, (std::vector<std::pair<int32_t, int32_t>>{{VelbySaveGame::KindRead, 0}}));
    EXPECT_EQ(total, 10);
    EXPECT_EQ(std::string(buffer), stored);
    EXPECT_EQ(saveCalls(),
              (std::vector<std::string>{"VELBY_SAVE_Open(1,0)", "VELBY_SAVE_Read(1,16,0)", "VELBY_SAVE_Read(1,16,4)",
                                        "VELBY_SAVE_Read(1,16,8)", "VELBY_SAVE_Read(1,16,10)", "VELBY_SAVE_Close(1)"}));
}

TEST_F(VelbySaveGameTest, AnUnlistedSlotGivesErrorOneWithoutAPlatformRead)
{
    m_save.init();
    m_save.registerSlot(1, "ZorvanPCProfile", 3000);
    // Starts at -1 to show that a refused load still writes the total, as 0.
    int32_t total = -1;
    m_save.requestLoad(1, &total, &m_results);
    m_save.requestRemove(2, &m_results);
    pump(6);
    EXPECT_EQ(m_results.seen,
              (std::vector<std::pair<int32_t, int32_t>>{{VelbySaveGame::KindRead, 1}, {VelbySaveGame::KindRemove, 1}}));
    EXPECT_EQ(total, 0);
    // Registering slot 1 does not list it. Both requests are refused from the list alone, without
    // even an open.
    EXPECT_EQ(saveCalls(), (std::vector<std::string>{"VELBY_SAVE_GetSavegames"}));
}

TEST_F(VelbySaveGameTest, PlatformResultsBecomeTheGamesErrors)
{
    m_save.init();
    pump();
    // Error 1 is missing here because it is the queue's own answer for an unlisted slot; platform
    // results 1 to 8 therefore move up by one. Results outside 0 to 8, here 9 and -3, become 10.
    const std::pair<int32_t, int32_t> table[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4},  {4, 5},  {5, 6},
                                                 {6, 7}, {7, 8}, {8, 9}, {9, 10}, {-3, 10}};
    for (const auto& [platformResult, error] : table) {
        EXPECT_EQ(convertVelbyErrorCode(platformResult), error) << platformResult;
        m_results.seen.clear();
        TestSeam::failNext("VELBY_SAVE_Write", platformResult);
        // Installed after the direct conversion above, so only lines logged by the write itself
        // are counted.
        LevelsOfLines unsupported("is not supported");
        m_save.requestWrite(3, "x", 1, &m_results);
        pump(2);
        ASSERT_EQ(m_results.seen.size(), 1u) << platformResult;
        EXPECT_EQ(m_results.seen[0].second, error) << platformResult;
        // An unknown platform result is logged once, as an error (level 4).
        EXPECT_EQ(unsupported.levels(), error == 10 ? std::vector<int>{4} : std::vector<int>{}) << platformResult;
        EXPECT_FALSE(m_save.isWriteInProgress());
    }
}

TEST_F(VelbySaveGameTest, TwelveRequestsQueuedAtOnceAllFinishInOrder)
{
    m_save.init();
    pump();
    TestSeam::setDelay(2);
    Results results[12];
    // Every request passes the address of the same loop variable, so the values checked below hold
    // only if the queue copies the block when asked.
    for (int i = 0; i < 12; ++i)
        m_save.requestWrite(static_cast<uint32_t>(i % 4), &i, sizeof(i), &results[i]);
    // Each write is queued as two steps, the open and the write, so twelve make 24. With a delay
    // of 2, three frames are allowed for each step.
    EXPECT_EQ(m_save.getQueuedCount(), 24u);
    pump(24 * 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(results[i].seen, (std::vector<std::pair<int32_t, int32_t>>{{VelbySaveGame::KindWrite, 0}})) << i;
    // The last write to each slot is the one kept.
    for (uint32_t slot = 0; slot < 4; ++slot) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(m_slots.getLoadedSlot(slot, data, length));
        int32_t value = -1;
        std::memcpy(&value, data, sizeof(value));
        // Slot 1, for example, gets 1, 5 and then 9, which is 1 + 8.
        EXPECT_EQ(value, static_cast<int32_t>(slot) + 8);
    }
}

TEST_F(VelbySaveGameTest, ASlotFileWrittenBeforeLoadsUnchanged)
{
    std::string block(3000, 0);
    // Since 7 is odd, i * 7 runs through all 256 byte values, zeros included, so a load that
    // stopped at a zero byte would show.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);
    {
        kz::system::SaveSlots before(kz::String((m_documents.path() + "/old").c_str()));
        ASSERT_TRUE(before.writeSlot(1, block.data(), 3000, nullptr));
    }
    kz::system::SaveSlots slots(kz::String((m_documents.path() + "/old").c_str()));
    VelbySlotFiles files(slots);
    setSlotStore(&files);
    m_save.init();
    m_save.registerSlot(1, "ZorvanPCProfile", 3000);
    int32_t total = 0;
    // No buffer is passed: the block lands in the one registered for the slot, which getSlotBuffer
    // returns below.
    m_save.requestLoad(1, &total, &m_results);
    pump(6);
    EXPECT_EQ(m_results.seen, (std::vector<std::pair<int32_t, int32_t>>{{VelbySaveGame::KindRead, 0}}));
    EXPECT_EQ(total, 3000);
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(m_save.getSlotBuffer(1, buffer, size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size), block);
    // The local store ends with this test, but the fixture's destructor still releases the queue
    // and quits the platform, so m_files goes back in first.
    setSlotStore(&m_files);
}

// A clock that moves only when the wrapper sleeps.
class SleepingJoins : public VelbyWrapper::Joins {
public:
    uint64_t getMilliseconds() override { return now; }
    void sleep(uint32_t milliseconds) override { now += milliseconds; }
    uint64_t now = 1000;
};

TEST_F(VelbySaveGameTest, TheExitWaitEndsAfterFiveSecondsOfAStalledWrite)
{
    VelbyWrapper wrapper;
    SleepingJoins joins;
    wrapper.setJoins(&joins);
    wrapper.start(true);
    wrapper.getSaveGame().requestWrite(1, "x", 1, nullptr);
    // The list and the open go through; the write stalls.
    wrapper.update();
    wrapper.update();
    // Set only now, so that the list and the open finish at once and the write alone hangs.
    TestSeam::setDelay(1000000);
    wrapper.update();
    ASSERT_TRUE(wrapper.getSaveGame().isWriteInProgress());
    zvtest::LogCapture log;
    wrapper.gameExitCallback();
    EXPECT_EQ(joins.now, 1000u + 5000u);
    const std::string text = log.finish();
    // One line for every 200 ms of waiting, at 0, 200 and so on up to 4800, makes 25 lines within
    // the 5000 ms.
    EXPECT_EQ(zvtest::countInLog(text, "Waiting for Velby save data writing to complete"), 25);
    EXPECT_NE(text.find("complete 4800 ms"), std::string::npos);

    wrapper.shutdown();

    // A write still queued at the exit is pumped through by the wait itself.
    TestSeam::setDelay(0);
    VelbyWrapper queued;
    queued.setJoins(&joins);
    queued.start(true);
    queued.getSaveGame().requestWrite(1, "y", 1, nullptr);
    // The clock is shared with the first wrapper and has already moved, so only the difference
    // counts.
    const uint64_t before = joins.now;
    queued.gameExitCallback();
    EXPECT_FALSE(queued.getSaveGame().hasPendingWrite());
    // The list, the open and the write are three steps, at most one 200 ms sleep each.
    EXPECT_LE(joins.now - before, 600u);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(m_slots.getLoadedSlot(1, data, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "y");
    queued.shutdown();
}

} // namespace
