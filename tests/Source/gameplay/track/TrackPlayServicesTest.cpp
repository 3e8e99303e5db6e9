/*
 * Exercises three things a Track does during play: passing crashes on to listeners, driving the
 * pad motors and choosing the next music entry. The vibration tests install a scripted pad source
 * that remembers the last speeds sent; addVibration gathers requests, updateVibration sends them
 * to connected pads and uses them up, and stopVibration sends zeros straight away. The music tests
 * give the track a custom playlist and read back the ids of the entries it chooses, together with
 * the index it keeps.
 */
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tGamePlayListener.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "kz/input/kzXboxPads.h"
#include "platform/pad/padState.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace track_play_services_test {

// ---- Crash and load listeners ----

class CrashRecorder : public IGamePlayListener {
public:
    void onTrackReset(uint32_t, bool) override {}
    void onBailoutCrash() override { ++bailouts; }
    void onCrash(const kz::Vector3<float>& position) override { crashes.push_back(position); }
    void onCrashNoPosition() override { ++unplaced; }
    void onRaceEvent(int32_t) override {}

    int bailouts = 0;
    int unplaced = 0;
    std::vector<kz::Vector3<float>> crashes;
};

// The overrides are empty because only the results of adding and refusing the listener are
// checked.
class LoadRecorder : public ITrackLoadListener {
public:
    void notifyPreTrackLoad() override {}
    void notifyPostTrackLoad() override {}
    void notifyTrackLoadResult(int32_t, bool) override {}
    void notifyTrackSaveResult(int32_t) override {}
};

TEST(TrackCrashListeners, EachListenerIsKeptOnceAndHearsBothKindsOfCrash)
{
    Track track;
    CrashRecorder first;
    CrashRecorder second;
    EXPECT_TRUE(track.addCrashListener(&first));
    EXPECT_FALSE(track.addCrashListener(&first));
    EXPECT_TRUE(track.addCrashListener(&second));
    EXPECT_FALSE(track.addCrashListener(nullptr));

    track.notifyCrash();
    // A null argument still ends in onCrash with some position: each listener gets one
    // onBailoutCrash and one onCrash from the two calls, and onCrashNoPosition stays unused.
    track.notifyCrashAt(nullptr);
    for (const CrashRecorder* listener : {&first, &second}) {
        EXPECT_EQ(listener->bailouts, 1);
        ASSERT_EQ(listener->crashes.size(), 1u);
        EXPECT_EQ(listener->unplaced, 0);
    }

    LoadRecorder loads;
    // Load listeners follow the same rule as crash listeners: a second add of the same pointer and
    // a null pointer both return false.
    EXPECT_TRUE(track.addLoadListener(&loads));
    EXPECT_FALSE(track.addLoadListener(&loads));
    EXPECT_FALSE(track.addLoadListener(nullptr));
}

TEST(TrackCrashListeners, ACrashIsReportedInEveryGameType)
{
    for (Track::GameType type :
         {Track::GameTypeSinglePlayer, Track::GameTypeLocalMultiplayer, Track::GameTypeGlobalMultiplayer}) {
        for (bool placed : {false, true}) {
            // A new track for each of the six combinations starts with the flag clear, so a true
            // afterwards comes from this one notification.
            Track track;
            TrackTestAccess::setGameType(track, type);
            EXPECT_FALSE(track.isCrashReported());
            if (placed)
                track.notifyCrashAt(nullptr);
            else
                track.notifyCrash();
            EXPECT_TRUE(track.isCrashReported()) << type << " " << placed;
        }
    }
}

// ---- Pad vibration ----

// Pads 0 to 3 answer in the scripted pad source; which of them count as connected is the test's
// choice.
class TrackVibration : public ::testing::Test {
protected:
    TrackVibration()
    {
        kz::event::resetXboxPads();
        // The earlier source is kept so that the destructor can put it back for other tests.
        previous = platform::pad::setPadSource(&pads);
        for (unsigned pad = 0; pad < platform::pad::kMaxPads; ++pad)
            pads.setState(pad, platform::pad::PadState());
        connect({0});
    }
    // The destructor body runs before the members are destroyed, so the pad source is switched
    // back while the scripted one still exists. The connection flags are shared beyond this
    // fixture, hence the second reset.
    ~TrackVibration() override
    {
        platform::pad::setPadSource(previous);
        kz::event::resetXboxPads();
    }

    // Replaces the whole set of connected pads: every pad is disconnected first, so a pad left out
    // of the list does not stay connected from an earlier call.
    void connect(std::initializer_list<uint32_t> connected)
    {
        for (uint32_t pad = 0; pad < kz::event::kXboxPadCount; ++pad)
            kz::event::setXboxPadConnected(pad, false);
        for (uint32_t pad : connected)
            kz::event::setXboxPadConnected(pad, true);
    }
    // The motor speeds last sent to the pad, as {left, right}.
    std::pair<uint16_t, uint16_t> motors(unsigned pad) const
    {
        uint16_t left = 0;
        uint16_t right = 0;
        pads.getVibration(pad, left, right);
        return {left, right};
    }
    // Plants a speed no test asks for, so that a pad which was sent zeros (0, 0) can be told from
    // one that was sent nothing (still 7, 7).
    void mark(unsigned pad) { pads.setVibration(pad, 7, 7); }

    platform::pad::ScriptedPadSource pads;
    platform::pad::PadSource* previous = nullptr;
    Track track;
};

using Motors = std::pair<uint16_t, uint16_t>;

TEST_F(TrackVibration, RequestsAddUpWithinATickAreCappedAndAreUsedUp)
{
    // Left: 40000 + 30000 = 70000, capped at 65535, the largest 16-bit speed. Right: 100 + 100.5 =
    // 200.5, sent as 200.
    track.addVibration(0, 40000.0f, 100.0f);
    track.addVibration(0, 30000.0f, 100.5f);
    track.updateVibration();
    EXPECT_EQ(motors(0), Motors(65535, 200));
    // Nothing asked in the next tick: the motors stop.
    track.updateVibration();
    EXPECT_EQ(motors(0), Motors(0, 0));
    // A negative total stops the motor rather than wrapping round.
    track.addVibration(0, -50.0f, 10.0f);
    // Each motor is limited separately: the left total of -50 becomes 0 while the right one still
    // gets its 10.
    track.updateVibration();
    EXPECT_EQ(motors(0), Motors(0, 10));
}

TEST_F(TrackVibration, ControllersOutsideTheFourAreIgnored)
{
    connect({0, 1, 2, 3});
    for (int32_t controller : {-1, 4, 1000})
        track.addVibration(controller, 1000.0f, 1000.0f);
    for (unsigned pad = 0; pad < 4; ++pad)
        mark(pad);
    // All four pads go from 7 to 0, so the update did send to them, and none of the 1000s landed
    // on a neighbouring pad.
    track.updateVibration();
    for (unsigned pad = 0; pad < 4; ++pad)
        EXPECT_EQ(motors(pad), Motors(0, 0)) << pad;
}

TEST_F(TrackVibration, StopSendsZerosToConnectedPadsOnlyAndSuspendHoldsEverythingBack)
{
    connect({0, 2});
    for (unsigned pad = 0; pad < 4; ++pad)
        mark(pad);
    track.addVibration(2, 500.0f, 500.0f);
    // Zeros go out within this call, without waiting for updateVibration, and pad 2 gets 0 despite
    // the 500 pending for it.
    track.stopVibration(true);
    EXPECT_TRUE(track.isVibrationSuspended());
    EXPECT_EQ(motors(0), Motors(0, 0));
    EXPECT_EQ(motors(1), Motors(7, 7));
    EXPECT_EQ(motors(2), Motors(0, 0));
    EXPECT_EQ(motors(3), Motors(7, 7));

    // Suspended: requests are kept but nothing is sent.
    mark(0);
    track.addVibration(0, 900.0f, 800.0f);
    track.updateVibration();
    EXPECT_EQ(motors(0), Motors(7, 7));

    track.stopVibration(false);
    // The request made during the suspension does not add to this one: the pad gets 900 and 800,
    // not 1800 and 1600.
    track.addVibration(0, 900.0f, 800.0f);
    track.updateVibration();
    EXPECT_EQ(motors(0), Motors(900, 800));
    EXPECT_EQ(motors(1), Motors(7, 7));
}

TEST_F(TrackVibration, ClearingTheTrackStopsThePadsWithoutSuspendingThem)
{
    track.addVibration(0, 900.0f, 800.0f);
    track.updateVibration();
    // The first request is already running in the motors and this one is still pending; the clear
    // has to stop the former and drop the latter.
    track.addVibration(0, 900.0f, 800.0f);
    {
        zvtest::LogCapture quiet;
        track.clearTrack();
    }
    EXPECT_EQ(motors(0), Motors(0, 0));
    EXPECT_FALSE(track.isVibrationSuspended());
    // What was asked before the clear is gone.
    track.updateVibration();
    EXPECT_EQ(motors(0), Motors(0, 0));
}

// A bike letting go of its effects stops the motors of every connected pad at once, through the
// track, and what was asked of those pads in the tick is dropped; pads not connected are left.
TEST_F(TrackVibration, ABikeLettingGoOfItsEffectsStopsTheConnectedPadsAtOnce)
{
    connect({1, 3});
    for (unsigned pad = 0; pad < 4; ++pad)
        mark(pad);
    track.addVibration(1, 900.0f, 800.0f);
    Bike bike(track, 0);
    bike.releaseContactEffects();
    EXPECT_EQ(motors(0), Motors(7, 7));
    EXPECT_EQ(motors(1), Motors(0, 0));
    EXPECT_EQ(motors(2), Motors(7, 7));
    EXPECT_EQ(motors(3), Motors(0, 0));
    // Had the request for pad 1 outlived the release, this update would start the motor again at
    // 900 and 800.
    track.updateVibration();
    EXPECT_EQ(motors(1), Motors(0, 0));
}

// ---- In-game music ----

// A track whose settings hold a custom playlist of the given ids; the shuffle's seeds come from a
// fixed sequence, so that every run sees the same choices.
class TrackMusic : public ::testing::Test {
protected:
    // May be called again within a test to swap the playlist. The entries live in the fixture and
    // the playlist holds only pointers to them, so the vector must not be changed between calls
    // while the track is choosing.
    void usePlaylist(std::initializer_list<int32_t> ids, bool shuffle)
    {
        entries.clear();
        entries.reserve(ids.size());
        kz::DynamicArray<TrackSettings::MusicEntry*> playlist;
        for (int32_t id : ids) {
            entries.push_back(TrackSettings::MusicEntry{id, kz::String(), kz::String()});
        }
        // Addresses are taken in a second loop, once the vector is full, because growing it could
        // move the entries and leave the pointers dangling.
        for (TrackSettings::MusicEntry& entry : entries)
            playlist.pushBack(&entry);
        track.getSettings().setPlaylistType(TrackSettings::kPlaylistCustom);
        track.getSettings().setShuffleOn(shuffle ? 1 : 0);
        track.getSettings().setPlaylist(playlist);
        track.setMusicSeedSource([this] { return static_cast<uint32_t>(seeds()); });
    }
    // The ids of the next n choices.
    std::vector<int32_t> choose(int n)
    {
        std::vector<int32_t> ids;
        for (int i = 0; i < n; ++i) {
            const TrackSettings::MusicEntry* entry = track.chooseNextPlaylistEntry();
            // A null entry, meaning nothing was chosen, is recorded as -1, so playlists here must
            // not use that id.
            ids.push_back(entry != nullptr ? entry->id : -1);
        }
        return ids;
    }

    Track track;
    std::vector<TrackSettings::MusicEntry> entries;
    std::mt19937 seeds{20261214};
};

TEST_F(TrackMusic, OneEntryRepeatsAndAnEmptyPlaylistChoosesNothing)
{
    for (bool shuffle : {false, true}) {
        usePlaylist({17}, shuffle);
        EXPECT_EQ(choose(4), (std::vector<int32_t>{17, 17, 17, 17})) << shuffle;
        EXPECT_EQ(track.getMusicIndex(), 0);
    }
    usePlaylist({}, true);
    track.restartMusicPlaylist();
    EXPECT_EQ(choose(1), std::vector<int32_t>{-1});
    EXPECT_EQ(track.getMusicIndex(), -1);
}

TEST_F(TrackMusic, WithoutShuffleTheIndexAdvancesRoundThePlaylist)
{
    usePlaylist({5, 6, 7}, false);
    // Seven choices from three entries go round twice and end on the first again, which is why the
    // index is 0.
    EXPECT_EQ(choose(7), (std::vector<int32_t>{5, 6, 7, 5, 6, 7, 5}));
    EXPECT_EQ(track.getMusicIndex(), 0);
    // Without the restart the next choice would be 6, the entry after the current one.
    track.restartMusicPlaylist();
    EXPECT_EQ(choose(1), std::vector<int32_t>{5});
}

TEST_F(TrackMusic, ShuffledTwoEntriesNeverRepeatAndBothPlay)
{
    usePlaylist({1, 2}, true);
    const std::vector<int32_t> ids = choose(400);
    // With two entries, no equal neighbours means strict alternation, including where one shuffled
    // pass ends and the next begins.
    for (size_t i = 1; i < ids.size(); ++i)
        ASSERT_NE(ids[i], ids[i - 1]) << i;
    EXPECT_NE(ids[0], -1);
}

TEST_F(TrackMusic, ShuffleSurvivesAPlaylistThatShrankMidPass)
{
    usePlaylist({1, 2, 3, 4}, true);
    // One choice is enough to start a shuffled pass over four entries, leaving the rest of it
    // pending when the playlist is replaced.
    choose(1);
    // The pass still holds ids the new playlist no longer has.
    std::vector<TrackSettings::MusicEntry> kept = {entries[0]};
    kz::DynamicArray<TrackSettings::MusicEntry*> shorter;
    shorter.pushBack(&kept[0]);
    // Only id 1 remains, so every later choice must give it at index 0, whatever the old pass had
    // lined up.
    track.getSettings().setPlaylist(shorter);
    EXPECT_EQ(choose(3), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(track.getMusicIndex(), 0);
}

TEST_F(TrackMusic, WithoutTheGamesMusicPlayerNothingIsChosen)
{
    usePlaylist({1, 2}, false);
    // The playlist has two entries, yet the index stays at -1: the update must not advance the
    // playlist when there is nothing to play it.
    track.updateMusic();
    EXPECT_EQ(track.getMusicIndex(), -1);
}

} // namespace track_play_services_test
