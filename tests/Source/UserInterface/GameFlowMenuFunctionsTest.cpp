/*
 * Drives the menus' game-flow functions through the contract movie and checks both the answer in
 * the trace and what the call leaves behind. Calls that change the game's state put an operation
 * on the delayed queue, so the tests either inspect that operation and throw the queue away or run
 * it with mainPass. Messages to the menus are read back from the trace, in some tests after a
 * menuPass. The fixture resets the functions' shared state and takes the tests' local objects out
 * of the game again, because the game holds them by plain pointer.
 */
#include "Source/DelayedOperation/tDOStartGame.h"
#include "Source/DelayedOperation/tDOSwitchGameState.h"
#include "Source/DelayedOperation/tDOTrackPause.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tGameStateGarage.h"
#include "Source/UserInterface/tDialogHandler.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tLoadingStateHandler.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/metagame/ProfileFixture.h"
#include "tests/support/IdleGameState.h"

#include <initializer_list>

namespace {

using zvtest::ContractMovie;

// Stands in for the track object the menus hand to changeGameState and preloadTrack. With
// isUserCreated true, ID is an id the track manager gave out; otherwise it is a track of the
// game's own, such as 7.
gameswf::as_value trackObject(bool userCreated, int id)
{
    gameswf::as_object* track = newMenuObject();
    track->set_member("isUserCreated", gameswf::as_value(userCreated));
    track->set_member("ID", gameswf::as_value(id));
    return gameswf::as_value(track);
}

// Builds the list form of the bike argument, one bike per player slot. A plain number in its place
// is the other form.
gameswf::as_value numbers(std::initializer_list<int> values)
{
    gameswf::as_array* array = newMenuArray();
    for (int value : values)
        array->push(gameswf::as_value(value));
    return gameswf::as_value(array);
}

// The game's loading-state handler over a storage of its own, a clock the test moves and user 0;
// what it tells the menus goes the game's way.
class GameFlowReplayDownload : public LoadingStateHandler {
public:
    // The handler's only clock: time passes just when a test assigns a new value, so the loading
    // status comes out as an exact fraction.
    uint32_t now = 0;
    kz::online::OnlineStorage store;
    UserInputRecorder target{0};

protected:
    uint32_t nowMs() const override { return now; }
    int32_t activeUserIndex() const override { return 0; }
    // The overrides are const but have to return pointers to writable objects, hence the casts.
    // Recorder and storage are members, so these pointers are good only as long as this object
    // lives.
    UserInputRecorder* recorder() const override { return const_cast<UserInputRecorder*>(&target); }
    kz::online::OnlineStorage* storage() const override { return const_cast<kz::online::OnlineStorage*>(&store); }
};

class GameFlowMenuFunctions : public ContractMovie {
protected:
    void SetUp() override
    {
        ContractMovie::SetUp();
        // This state is shared by the whole process and not held by the fixture, so it is reset
        // before and after a test. Otherwise a message already shown or a call count would carry
        // over into the next test.
        gameFlowMenuState() = GameFlowMenuState();
    }
    void TearDown() override
    {
        // These pointers may lead to locals of the test body, which are already destroyed when
        // TearDown runs. They are cleared before the base class takes the game down, and this also
        // holds when an ASSERT left the test early.
        m_game->m_pTrack = nullptr;
        m_game->m_pGameState = nullptr;
        m_game->m_pUserTrackManager = nullptr;
        m_game->m_pDialogHandler = nullptr;
        m_game->m_pProfile = nullptr;
        m_game->m_pLoadingStateHandler = nullptr;
        gameFlowMenuState() = GameFlowMenuState();
        ContractMovie::TearDown();
    }

    // The menus' call of a native through the contract movie; its answer as the trace shows it.
    std::string call(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        std::vector<std::string> trace = takeTrace();
        // takeTrace empties the trace, and the native's own answer is its last line. Lines before
        // it, such as a message sent to the menus during the call, are dropped here, so a test
        // that needs them has to call the movie itself.
        return trace.empty() ? "" : trace.back();
    }
    const DelayedOperation* queued(int32_t row, uint32_t index = 0) const
    {
        // Row 0 holds state switches, starts and resumes, row 5 holds pauses. The row matters
        // because a pass runs row 0 before row 5.
        return m_game->m_pDelayedOperationQueue->getOperation(row, index);
    }
    uint32_t queuedCount(int32_t row) const { return m_game->m_pDelayedOperationQueue->getCount(row); }
};

TEST_F(GameFlowMenuFunctions, GetGameStateReportsTheNameTableByStateId)
{
    // The index is the state id. Ids 0 to 5 have a name; id 6 is past the table and must answer
    // undefined, just as having no state does.
    const char* const expected[] = {
        "=> \"GAME_STATE_MENUS\"",    "=> \"GAME_STATE_PLAY\"",  "=> \"GAME_STATE_EDIT\"",
        "=> \"GAME_STATE_REPLAY\"",   "=> \"GAME_STATE_FINISHED\"", "=> \"GAME_STATE_EDITOR\"",
        "=> undefined",
    };
    for (uint32_t id = 0; id < std::size(expected); ++id) {
        zvtest::IdleGameState state(id);
        m_game->m_pGameState = &state;
        EXPECT_EQ(call({"getGameState"}), expected[id]) << "state id " << id;
        // The state lives for one turn of the loop, so the game must let go of it before the
        // closing brace destroys it.
        m_game->m_pGameState = nullptr;
    }
    EXPECT_EQ(call({"getGameState"}), "=> undefined");
}

struct PlayCase {
    const char* what;
    std::vector<gameswf::as_value> arguments;
    // 4 in the cases that pass true after the state's name, 2 in those that pass false.
    uint32_t resetFlags;
    int32_t playType;
    // 4 in the cases with play type 1, even when the list names fewer bikes; 1 in those with play
    // type 0 or 2.
    int32_t bikeCount;
    // The four slots as stored, one byte each: 260 becomes 260 - 256 = 4. Slots without a bike of
    // their own hold 0, so the list {5} gives {5, 0, 0, 0}.
    std::vector<uint8_t> bikes;
};

TEST_F(GameFlowMenuFunctions, PlayQueuesOneStartWithResetFlagsPlayTypeAndBikes)
{
    const gameswf::as_value track = trackObject(false, 7);
    // The arguments after the state's name are the reset choice, the track, the play type and the
    // bikes. Fractions are cut, not rounded: play type 2.9 is stored as 2 and bike 6.7 as 6.
    const PlayCase cases[] = {
        {"four local players", {"changeGameState", "GAME_STATE_PLAY", true, track, 1, numbers({1, 2, 3, 260})}, 4, 1, 4,
         {1, 2, 3, 4}},
        {"one bike for every slot", {"changeGameState", "GAME_STATE_PLAY", false, track, 0, 3}, 2, 0, 1, {3, 0, 0, 0}},
        {"four arguments: bike 0", {"changeGameState", "GAME_STATE_PLAY", false, track, 0}, 2, 0, 1, {0, 0, 0, 0}},
        {"a short bike list", {"changeGameState", "GAME_STATE_PLAY", false, track, 1, numbers({5})}, 2, 1, 4,
         {5, 0, 0, 0}},
        {"play type truncated", {"changeGameState", "GAME_STATE_PLAY", true, track, 2.9f, 6.7f}, 4, 2, 1, {6, 0, 0, 0}},
    };
    for (const PlayCase& c : cases) {
        EXPECT_EQ(call(c.arguments), "=> undefined") << c.what;
        ASSERT_EQ(queuedCount(0), 1u) << c.what;
        const auto* start = dynamic_cast<const DOStartGame*>(queued(0));
        ASSERT_NE(start, nullptr) << c.what;
        EXPECT_EQ(start->m_trackId, 7) << c.what;
        EXPECT_EQ(start->m_userTrack, 0) << c.what;
        EXPECT_EQ(start->m_resetFlags, c.resetFlags) << c.what;
        EXPECT_EQ(start->m_playValue, c.playType) << c.what;
        EXPECT_EQ(start->m_controllerCount, c.bikeCount) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(start->m_controllers, start->m_controllers + 4), c.bikes) << c.what;
        // Dropped unrun: the start needs a loaded world.
        delete m_game->m_pDelayedOperationQueue;
        // An empty queue for the next case, which expects to find exactly one operation on row 0.
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
    }
    // The log is not cleared between the cases, so these lines may come from an earlier one. This
    // is slot 3 of the first case, logged with the byte 4 and not with the 260 passed in.
    EXPECT_TRUE(logged("Bike for 3 4"));
    EXPECT_TRUE(logged("\tusing track id 7"));
}

TEST_F(GameFlowMenuFunctions, OtherStatesQueueTheirSwitchOrNothing)
{
    struct Case {
        std::vector<gameswf::as_value> arguments;
        int32_t stateType; // -1: nothing queued
        const char* log;
        // The garage's construction flag, bike and line-up; flag -1 for another state.
        int32_t garageFlag = -1;
        uint16_t garageBike = 0;
        bool lineUp = false;
    };
    gameswf::as_object* bike = newMenuObject();
    bike->set_member("ID", gameswf::as_value(12));
    // A missing name and the text "undefined" both log the error, while a real undefined value
    // logs an ordinary change; all three lead to the menus. Names are compared with their case, so
    // "game_state_menus" queues nothing.
    const Case cases[] = {
        {{"changeGameState", "GAME_STATE_MENUS"}, GameState::TypeMenus, "Changing game state to 'GAME_STATE_MENUS'"},
        {{"changeGameState"}, GameState::TypeMenus, "ERROR CHANGING GAME STATE!"},
        {{"changeGameState", gameswf::as_value()}, GameState::TypeMenus, "Changing game state to 'undefined'"},
        {{"changeGameState", "undefined"}, GameState::TypeMenus, "ERROR CHANGING GAME STATE!"},
        {{"changeGameState", "GAME_STATE_EDITOR"}, GameState::TypeEditor, nullptr},
        {{"changeGameState", "GAME_STATE_GARAGE"}, GameState::TypeGarage, nullptr, 0, 0, false},
        {{"changeGameState", "GAME_STATE_GARAGE", true, gameswf::as_value(bike), true}, GameState::TypeGarage, nullptr, 1,
         12, true},
        {{"changeGameState", "GAME_STATE_GARAGE", true, gameswf::as_value()}, GameState::TypeGarage, nullptr, 1, 0,
         false},
        {{"changeGameState", "GAME_STATE_EDIT"}, -1, nullptr},
        {{"changeGameState", "game_state_menus"}, -1, nullptr},
    };
    for (const Case& c : cases) {
        // Several cases expect the same log line, so one left by an earlier case would hide a
        // missing one.
        m_log.clear();
        EXPECT_EQ(call(c.arguments), "=> undefined");
        if (c.stateType < 0) {
            EXPECT_EQ(queuedCount(0), 0u) << zvtest::menuValueText(c.arguments.back());
        } else {
            ASSERT_EQ(queuedCount(0), 1u);
            const auto* change = dynamic_cast<const DOSwitchGameState*>(queued(0));
            ASSERT_NE(change, nullptr);
            // The operation already carries the finished state object, so its type and settings
            // can be checked without running the switch.
            EXPECT_EQ(change->m_pState->getTypeId(), static_cast<uint32_t>(c.stateType));
            if (c.garageFlag >= 0) {
                const auto* garage = dynamic_cast<const GameStateGarage*>(change->m_pState);
                ASSERT_NE(garage, nullptr);
                EXPECT_EQ(garage->getConstructionFlag(), c.garageFlag);
                // getTrackId is where the garage keeps the ID of the object passed in: 12 for the
                // bike above, 0 when the value is undefined or left out.
                EXPECT_EQ(garage->getTrackId(), c.garageBike);
                EXPECT_EQ(garage->getGarageType(),
                          c.lineUp ? GameStateGarage::kTypeLineUp : GameStateGarage::kTypeRider);
            }
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.log;
        }
        delete m_game->m_pDelayedOperationQueue;
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
    }
}

// Every switch, also one to a name no state has, hides the editor's transform handles.
TEST_F(GameFlowMenuFunctions, EveryStateChangeHidesTheTransformHandles)
{
    using kz::graphics::engine::TransformHandleState;
    Track track;
    TrackRenderer renderer(track);
    renderer.initGraphics();
    ASSERT_NE(renderer.getDeferredRenderer(), nullptr);
    m_game->m_pTrackRenderer = &renderer;
    for (const char* name : {"GAME_STATE_MENUS", "GAME_STATE_EDITOR", "GAME_STATE_EDIT"}) {
        // Set afresh for each name, with values that differ from the hidden state, so that the
        // checks below can fail. The orientation's w, for one, starts at 0 and must come back as
        // 1.
        renderer.getDeferredRenderer()->setTransformHandles(kz::Vector3<float>(1, 2, 3), kz::Quaternion<float>(0, 1, 0, 0),
                                                            kz::Vector3<float>(1, 1, 1), TransformHandleState::kTranslate,
                                                            2, 7, 3);
        EXPECT_EQ(call({"changeGameState", name}), "=> undefined");
        const TransformHandleState state = renderer.getDeferredRenderer()->getTransformHandles();
        EXPECT_EQ(state.m_mode, TransformHandleState::kHidden) << name;
        EXPECT_EQ(state.m_position, kz::Vector3<float>()) << name;
        EXPECT_EQ(state.m_scale, kz::Vector3<float>()) << name;
        EXPECT_EQ(state.m_orientation.w, 1.0f) << name;
        EXPECT_EQ(state.m_highlightedAxis, 0) << name;
        EXPECT_EQ(state.m_mask, 0) << name;
        EXPECT_EQ(state.m_pivotKind, 0) << name;
        delete m_game->m_pDelayedOperationQueue;
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
    }
    // TearDown does not clear this pointer, so the test does it while the renderer still exists.
    m_game->m_pTrackRenderer = nullptr;
}

TEST_F(GameFlowMenuFunctions, APlayerTrackJoinsTheLastPlayedListOnlyWithAnOnlineId)
{
    zvtest::ScratchFolder folder("lastplayed");
    profiletest::ProfileWorld profiles(folder);
    profiles.signIn();
    UserTrackManager manager(nullptr, nullptr, &profiles.profile.getStore());
    m_game->m_pUserTrackManager = &manager;
    UserTrackInfo offline;
    UserTrackInfo shared;
    // The online id is what the list stores. The other track keeps the default id and must stay
    // out of the list.
    shared.onlineId = 0x1122334455667788ull;
    const uint16_t offlineId = manager.insertCachedTrack(offline);
    const uint16_t sharedId = manager.insertCachedTrack(shared);

    std::vector<uint64_t> ids;
    call({"changeGameState", "GAME_STATE_PLAY", false, trackObject(true, offlineId), 0});
    // No pass has run yet: the list is updated during the call itself and not by the queued start.
    manager.getLastPlayed(ids);
    EXPECT_TRUE(ids.empty());
    const auto* start = dynamic_cast<const DOStartGame*>(queued(0));
    ASSERT_NE(start, nullptr);
    // 1 marks m_trackId as the id of a player's track; the game's own tracks in the play test have
    // 0 here.
    EXPECT_EQ(start->m_userTrack, 1);
    EXPECT_EQ(start->m_trackId, offlineId);

    call({"changeGameState", "GAME_STATE_PLAY", false, trackObject(true, sharedId), 0});
    manager.getLastPlayed(ids);
    EXPECT_EQ(ids, std::vector<uint64_t>{shared.onlineId});
}

// A resume runs on row 0 before a pause on row 5: asked for in one frame, the track stays paused.
TEST_F(GameFlowMenuFunctions, PauseAndResumeInOneFrameLeaveTheTrackPaused)
{
    Track track;
    m_game->m_pTrack = &track;
    EXPECT_EQ(call({"isGamePaused"}), "=> false");
    call({"pauseGame"});
    call({"resumeGame"});
    EXPECT_EQ(queuedCount(5), 1u);
    EXPECT_EQ(queuedCount(0), 1u);
    EXPECT_FALSE(track.isPaused()) << "nothing changes before the frame ends";
    // The resume on row 0 finds a track that is not paused and changes nothing, then row 5 pauses
    // it. In the opposite order the track would end up running.
    mainPass();
    EXPECT_TRUE(track.isPaused());
    EXPECT_EQ(call({"isGamePaused"}), "=> true");
    call({"resumeGame"});
    mainPass();
    EXPECT_EQ(call({"isGamePaused"}), "=> false");
    EXPECT_TRUE(logged("Pausing game"));
}

TEST_F(GameFlowMenuFunctions, ReInitIsNeededFromThe51stCallAndTheCountWraps)
{
    // Sets the call count back to 0, so that the loop's i equals the count until it wraps. The end
    // of the test relies on the same reset.
    m_game->setMenuManagerReady();
    std::vector<int> trueCalls;
    for (int i = 1; i <= 300; ++i)
        if (call({"isReInitNeeded"}) == "=> true")
            trueCalls.push_back(i);
    // Stops the test here when no call answered true, since front and back of an empty vector are
    // undefined.
    ASSERT_FALSE(trueCalls.empty());
    EXPECT_EQ(trueCalls.front(), 51);
    // 51..255 true; the 256th wraps the count to 0 and the next 44 stay below 51.
    EXPECT_EQ(trueCalls.size(), 205u);
    EXPECT_EQ(trueCalls.back(), 255);
    m_game->setMenuManagerReady();
    EXPECT_EQ(call({"isReInitNeeded"}), "=> false");
}

TEST_F(GameFlowMenuFunctions, PreloadTrackClearsTheTrackAndWarnsOnBadArguments)
{
    Track track;
    m_game->m_pTrack = &track;
    struct Case {
        std::vector<gameswf::as_value> arguments;
        const char* warning;
    };
    // The last case passes a real track object with one argument too many and gets the same "not
    // an object" warning, so that text does not prove what kind of value came in.
    const Case cases[] = {
        {{"preloadTrack"}, "preload track: called with 0 params"},
        {{"preloadTrack", gameswf::as_value()}, "preload track: trackID was undefined"},
        {{"preloadTrack", 5}, "preload track: trackID was not an object"},
        {{"preloadTrack", trackObject(false, 1), "later"}, "preload track: trackID was not an object"},
    };
    for (const Case& c : cases) {
        m_log.clear();
        EXPECT_EQ(call(c.arguments), "=> undefined");
        // The call only queues the work. The arguments are judged when mainPass runs it, so the
        // warning must be absent before the pass and present after it.
        EXPECT_FALSE(logged(c.warning)) << "runs between frames";
        mainPass();
        EXPECT_TRUE(logged(c.warning)) << c.warning;
    }
    // A track object with no track manager reads nothing ahead and warns of nothing.
    m_log.clear();
    call({"preloadTrack", trackObject(false, 1)});
    mainPass();
    EXPECT_FALSE(logged("preload track:"));
}

TEST_F(GameFlowMenuFunctions, TheProfileRequiredMessageShowsOncePerArming)
{
    ready();
    EXPECT_EQ(call({"requireProfile", 0}), "=> false") << "no profile manager";
    EXPECT_EQ(call({"isProfileLoading"}), "=> false");
    EXPECT_EQ(call({"isProfileSignedIn"}), "=> false");
    EXPECT_EQ(call({"isProfileSignedIn"}), "=> false");
    // The message reaches the menus through the passes. The calls above emptied the trace, so what
    // is read below comes from these two passes: one message, although several calls found no
    // profile.
    mainPass();
    menuPass();
    std::vector<std::string> messages;
    for (const std::string& line : takeTrace())
        if (line.find("AddMessageAFromGameCode") != std::string::npos)
            messages.push_back(line);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(GameFlowMenuFunctions, ARequiredProfileEntersTheGameWithThatPlayer)
{
    zvtest::ScratchFolder folder("profile");
    profiletest::ProfileWorld profiles(folder);
    m_game->m_pProfile = &profiles.profile;
    EXPECT_EQ(call({"requireProfile", 2}), "=> true");
    EXPECT_EQ(profiles.m_system.profiles->getActiveProfileIndex(), 2);
    EXPECT_TRUE(gameFlowMenuState().profileSectionsInitialised);
    // Read after requireProfile has entered the game once, so the increase of one checked below
    // comes from the two questions that follow.
    const uint32_t timesPlayed = profiles.profile.m_stats->m_timesPlayed;
    EXPECT_EQ(call({"isProfileLoading"}), "=> false");
    EXPECT_EQ(call({"isProfileSignedIn"}), "=> true");
    EXPECT_EQ(profiles.profile.m_stats->m_timesPlayed, timesPlayed + 1) << "entered again";
    // A refused player must leave the active one alone: the index stays 2.
    EXPECT_EQ(call({"requireProfile", 7}), "=> false") << "no such player";
    EXPECT_EQ(profiles.m_system.profiles->getActiveProfileIndex(), 2);
}

TEST_F(GameFlowMenuFunctions, ARequiredProfileHandsThePlatformItsRewardMasks)
{
    zvtest::ScratchFolder folder("profile-rewards");
    profiletest::ProfileWorld profiles(folder);
    profiles.signIn();
    profiles.writeInt("velbywinAction", 0b11u);
    profiles.writeInt("velbywinReward", 0b1000u);
    // The masks have to be in the profile before requireProfile, which is the call that hands them
    // to the platform object.
    profiles.m_system.profiles->saveProfile(0);
    m_game->m_pProfile = &profiles.profile;
    VelbyWrapper platform;
    VelbyWrapper::setInstance(&platform);
    EXPECT_EQ(call({"requireProfile", 0}), "=> true");
    // The platform object is a local, so it is taken out again before the test ends. The checks
    // can follow because they read the object directly.
    VelbyWrapper::setInstance(nullptr);
    EXPECT_EQ(platform.getActionsMask(), 0b11u);
    EXPECT_EQ(platform.getRewardsMask(), 0b1000u);
    // Reward 350 counts as owned with bit 3 (0b1000) as the only bit set in the reward mask.
    EXPECT_TRUE(platform.isRewardOwned(350));
}

TEST_F(GameFlowMenuFunctions, ReadyDeliversAPendingInviteOnceAndDialogAnswersReachTheHandler)
{
    m_game->m_pendingInviteUser = 3;
    // Called directly and not through call(), which would keep only the last line: the invitation
    // is traced before the answer.
    m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("menuManagerReady"));
    EXPECT_TRUE(m_game->isMenuManagerReady());
    EXPECT_EQ(m_game->m_pendingInviteUser, GameBase::kNoInviteUser);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"now MenuManager.inviteAccepted(3, true)", "=> undefined"}));
    call({"menuManagerReady"});
    EXPECT_EQ(m_game->m_pendingInviteUser, GameBase::kNoInviteUser);

    DialogHandler dialogs;
    m_game->m_pDialogHandler = &dialogs;
    call({"dialogMessageCallback", 4, 1});
    EXPECT_TRUE(logged(" Dialog Message Response, MessageID: 4, Response: 1"));
}

TEST_F(GameFlowMenuFunctions, LoadingAndTrackStateAnswers)
{
    // No state, track or loading handler is set here, so the answers are the ones for nothing
    // loaded, and cancelling without a handler has no effect.
    EXPECT_EQ(call({"isGameLoadingComplete"}), "=> false");
    EXPECT_EQ(call({"isTrackLoaded"}), "=> false");
    EXPECT_EQ(call({"getLoadingStatus"}), "=> 0");
    EXPECT_EQ(call({"cancelLoading"}), "=> undefined");
    call({"exitInGame"});
    EXPECT_EQ(queuedCount(0), 1u);
    mainPass();
    EXPECT_TRUE(logged("Exiting in-game!"));
}

// The menus watch and cancel the game's replay download: the share of the expected time passed,
// and a cancel that takes the queued request back and tells the menus the load failed.
TEST_F(GameFlowMenuFunctions, TheLoadingStatusFollowsAndCancelsTheReplayDownload)
{
    ready();
    GameFlowReplayDownload loading;
    m_game->m_pLoadingStateHandler = &loading;
    EXPECT_EQ(call({"getLoadingStatus"}), "=> 0") << "no download";
    loading.now = 1000;
    loading.startReplayDownload(0, 77);
    ASSERT_EQ(loading.store.getQueuedCount(), 1u);
    // A quarter of the expected time after the start at 1000, so the status is 0.25.
    loading.now = 1000 + LoadingStateHandler::kInitialExpectedMs / 4;
    EXPECT_EQ(call({"getLoadingStatus"}), "=> 0.25");
    EXPECT_EQ(call({"cancelLoading"}), "=> undefined");
    EXPECT_EQ(loading.store.getQueuedCount(), 0u);
    EXPECT_FALSE(loading.isDownloading());
    // The clock still stands at the quarter mark, so the 0 comes from the cancelled download and
    // not from the time.
    EXPECT_EQ(call({"getLoadingStatus"}), "=> 0");
    menuPass();
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"row6 MenuManager.execute.loadFinished(1)"}));
    EXPECT_EQ(call({"cancelLoading"}), "=> undefined") << "nothing left to cancel";
    menuPass();
    // A second cancel sends no second loadFinished, so the menus hear of one failure only once.
    EXPECT_TRUE(takeTrace().empty());
}

} // namespace
