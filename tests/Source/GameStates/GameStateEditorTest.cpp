#include "Source/GameStates/tGameStateEditor.h"

#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "tests/Source/SavedTrackGame.h"
#include "tests/Source/gameplay/RecordingEditorState.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace game_state_editor_test {

using RecordingState = zvtest::RecordingEditorState;

// The editor game state with its routes written into the list before they run.
class RoutingEditorState : public GameStateEditor {
public:
    explicit RoutingEditorState(std::vector<std::string>& calls) : m_calls(calls) {}

protected:
    void runRaceFrame(bool skipVisuals) override
    {
        m_calls.push_back("race frame");
        GameStateEditor::runRaceFrame(skipVisuals);
    }
    void runTrackFrame(bool skipVisuals) override
    {
        m_calls.push_back("track frame");
        GameStateEditor::runTrackFrame(skipVisuals);
    }
    void runRaceTick() override
    {
        m_calls.push_back("race tick");
        GameStateEditor::runRaceTick();
    }
    void runTrackTick() override
    {
        m_calls.push_back("track tick");
        GameStateEditor::runTrackTick();
    }

private:
    std::vector<std::string>& m_calls;
};

// The race processor with its track tick counted.
class CountingProcessor : public GameProcessor {
public:
    using GameProcessor::GameProcessor;
    int m_trackTicks = 0;

protected:
    void runTrackTick() override
    {
        ++m_trackTicks;
        GameProcessor::runTrackTick();
    }
};

// The saved-track game with an editor whose five states record their calls.
class GameStateEditorTest : public zvtest::SavedTrackGameTest {
protected:
    void SetUp() override
    {
        SavedTrackGameTest::SetUp();
        if (HasFatalFailure())
            return;
        // The started game made the real states; the test's take their places.
        deleteEditorStates();
        for (int32_t type = 0; type < EditorState::kTypeCount; ++type) {
            m_states.push_back(std::make_unique<RecordingState>(type, m_calls));
            editorStates[type] = m_states.back().get();
        }
        game().m_pEditor = new Editor();
        game().m_pGameProcessor = &m_processor;
    }
    void TearDown() override
    {
        if (m_game) {
            game().m_pGameProcessor = nullptr;
            delete game().m_pEditor;
            game().m_pEditor = nullptr;
        }
        // The game would delete the table's states: they are the test's.
        for (EditorState*& state : editorStates)
            state = nullptr;
        SavedTrackGameTest::TearDown();
    }

    Editor& editor() { return *game().m_pEditor; }
    RecordingState& state(int32_t type) { return *m_states[type]; }
    void use(int32_t type)
    {
        editor().setState(editorStates[type]);
        m_calls.clear();
    }

    std::vector<std::string> m_calls;
    std::vector<std::unique_ptr<RecordingState>> m_states;
    CountingProcessor m_processor{*m_track};
};

TEST_F(GameStateEditorTest, InitEntersTheMenuStateWithoutLeavingTheCurrentOne)
{
    use(EditorState::TypeMain);
    GameStateEditor editorState;
    zvtest::LogCapture quiet;
    EXPECT_TRUE(editorState.init());
    EXPECT_EQ(m_calls, (std::vector<std::string>{"enter 3"}));
    EXPECT_EQ(editor().getStateType(), EditorState::TypeMenu);
    EXPECT_EQ(editorState.getTypeId(), GameState::TypeEditor);
}

// The current state is exited, then states 0 to 3; the test drive only when it is current.
TEST_F(GameStateEditorTest, UninitExitsTheCurrentStateThenStatesZeroToThree)
{
    struct Case {
        int32_t current;
        std::vector<std::string> calls;
    } cases[] = {
        {EditorState::TypeTestDrive, {"exit 4", "exit 0", "exit 1", "exit 2", "exit 3"}},
        {EditorState::TypeMain, {"exit 0", "exit 0", "exit 1", "exit 2", "exit 3"}},
        {EditorState::TypeMenu, {"exit 3", "exit 0", "exit 1", "exit 2", "exit 3"}},
    };
    for (const Case& c : cases) {
        use(c.current);
        GameStateEditor editorState;
        zvtest::LogCapture quiet;
        editorState.uninit();
        EXPECT_EQ(m_calls, c.calls) << c.current;
        EXPECT_EQ(m_track->getState(), Track::StateInited) << c.current;
    }
}

// The route is read after the state's own step: a switch made inside it decides the same frame.
TEST_F(GameStateEditorTest, FrameAndTickFollowTheStateCurrentAfterItsStep)
{
    state(EditorState::TypeMain).m_onPrepareTick = [this] {
        editor().setState(editorStates[EditorState::TypeTestDrive]);
    };
    state(EditorState::TypeTestDrive).m_onTick = [this] { editor().setState(editorStates[EditorState::TypeMain]); };
    RoutingEditorState editorState(m_calls);
    zvtest::LogCapture quiet;

    use(EditorState::TypeMenu);
    editorState.prepareTick(false);
    editorState.tickLogic();
    EXPECT_EQ(m_calls, (std::vector<std::string>{"prepareTick 3", "track frame", "tick 3", "track tick"}));

    use(EditorState::TypeMain);
    editorState.prepareTick(false);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"prepareTick 0", "exit 0", "enter 4", "race frame"}));

    m_calls.clear();
    editorState.tickLogic();
    EXPECT_EQ(m_calls, (std::vector<std::string>{"tick 4", "exit 4", "enter 0", "track tick"}));
}

// In the test drive the logic tick is the race processor's; otherwise the track's own.
TEST_F(GameStateEditorTest, TestDriveTicksThroughTheRaceProcessor)
{
    GameStateEditor editorState;
    zvtest::LogCapture quiet;
    ASSERT_FALSE(m_track->isPaused());
    for (int32_t type = 0; type < EditorState::kTypeCount; ++type) {
        use(type);
        m_processor.m_trackTicks = 0;
        editorState.tickLogic();
        EXPECT_EQ(m_processor.m_trackTicks, type == EditorState::TypeTestDrive ? 1 : 0) << type;
    }
}

} // namespace game_state_editor_test
