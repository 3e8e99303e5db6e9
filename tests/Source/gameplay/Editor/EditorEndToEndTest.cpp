// A track edited, saved and raced in the whole game, frame by frame on the OpenGL device: the
// editor entered as the menus enter it, example track 1 loaded, a crate from the library inserted,
// moved 3 m sideways off the driving line and put down, the track saved as a new user track
// through the store's own jobs, the editor left, and the saved track raced to the finish by the
// autopilot. The saved track read back into the editor saves to the same bytes. The editor frame
// with the moved crate selected goes to the test output folder as "editor_end_to_end.png", a frame
// of the race beside the crate as "race_on_edited_track.png".

#include "Source/DelayedOperation/tDOStartGame.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tGameStatePlay.h"
#include "Source/GameUtils/tObjectColors.h"
#include "Source/UserInterface/tEditorUiBindings.h"
#include "Source/UserInterface/tMenuFunctionRegistry.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tAutoPilotRule.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "Source/tPadStandIn.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/thread/kzThreadManager.h"
#include "platform/gfx/gfx.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/HeadlessSize.h"
#include "tests/support/ObjectOnScreen.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/ShownFrameWatch.h"
#include "tests/support/TrackChunkList.h"
#include "tests/support/TrackFileScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace editor_end_to_end_test {

namespace fs = std::filesystem;
using Vec3 = kz::Vector3<float>;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr uint32_t kSampleCrate = 1012;
constexpr uint16_t kExampleTrack = 1;
// A saved track's header: magic, version, header size, then the creator, time and sharing ids.
constexpr size_t kSavedHeaderSize = 4 + 1 + 4 + 28;
// Frames any one step may take before the test gives up on it.
constexpr uint32_t kStepFrames = 3000;
// Frames of the race (at 60 ticks a second) before the autopilot is given up.
constexpr uint32_t kRaceFrames = 20000;
// Frames between a change and the frame that shows it.
constexpr uint32_t kSettleFrames = 5;
// The pad's stick range over the rule's lean range.
constexpr int32_t kStickScale = 256;
// A channel moved by more than this counts as changed.
constexpr int kChanged = 40;
// Of the 5 x 5 pixels around an object's point, those that must change for it to count as drawn:
// more than half (its dark edges may fall on dark ground).
constexpr int kCrateDrawn = 13;
// The race frame is looked for while the bike rides nearer to the crate than this (metres), with
// the crate's point and the bike's this many pixels inside the frame's edges.
constexpr float kNearCrate = 10.0f;
constexpr int kCrateMargin = 24;
constexpr int kBikeMargin = 8;
// Pixels from the crate's point within which its transform handles are looked for.
constexpr float kHandleReach = 80.0f;
// Pixels between the crate's pivot and the middle of its handles' lines.
constexpr float kHandleCentring = 8.0f;

// Every line logged while it lives, from any thread, kept in order.
// The current log is set and cleared under the lock the sink takes, so a line logged on another
// thread while it comes or goes reaches it whole or not at all.
class KeptLog {
public:
    KeptLog()
    {
        {
            std::lock_guard<std::mutex> hold(s_lock);
            s_current = this;
        }
        m_previous = kz::setLogSink(&KeptLog::sink);
    }
    ~KeptLog()
    {
        kz::setLogSink(m_previous);
        std::lock_guard<std::mutex> hold(s_lock);
        s_current = nullptr;
    }
    KeptLog(const KeptLog&) = delete;
    KeptLog& operator=(const KeptLog&) = delete;

    // Where the first line holding the text stands from the start; -1 when none does.
    int find(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(s_lock);
        for (size_t i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }

private:
    static void sink(int, int, int, const char*, const char*, int, const char* format, va_list args)
    {
        char text[2048];
        std::vsnprintf(text, sizeof(text), format, args);
        std::lock_guard<std::mutex> hold(s_lock);
        if (s_current != nullptr)
            s_current->m_lines.emplace_back(text);
    }

    static inline std::mutex s_lock;
    static inline KeptLog* s_current = nullptr;
    kz::LogSink m_previous = nullptr;
    std::vector<std::string> m_lines;
};

GameBase& game()
{
    return *GameBase::getInstance();
}

int32_t gameStateType()
{
    GameBase* base = GameBase::getInstance();
    return base != nullptr && base->m_pGameState != nullptr ? base->m_pGameState->getTypeId() : -1;
}

std::vector<kz::BaseObject*> cratesOf(const Track& track)
{
    return zvtest::objectsOfEntry(track, kSampleCrate);
}

// The direct menu function as the menu movie calls it.
void changeGameState(const std::vector<gameswf::as_value>& arguments)
{
    zvtest::callNative(kGameFlowNatives, kGameFlowNativeCount, "changeGameState", arguments);
}

// A delayed menu function called as the menu movie calls it: through the native every delayed name
// is bound to, which queues the call on the name's row for the next frame.
void sendMenuCall(const char* name, std::vector<gameswf::as_value> arguments)
{
    const MenuNativeBinding trampoline[] = {{name, menuCallTrampoline}};
    zvtest::callNative(trampoline, 1, name, std::move(arguments));
}

gameswf::as_value memberOf(const gameswf::as_value& object, const char* name)
{
    gameswf::as_value value;
    if (gameswf::as_object* target = object.to_object())
        target->get_member(name, &value);
    return value;
}

gameswf::as_array* listOf(const gameswf::as_value& value)
{
    gameswf::as_object* object = value.to_object();
    return object != nullptr && object->is_array() ? static_cast<gameswf::as_array*>(object) : nullptr;
}

// One frame as the game grabbed it (red, green, blue) and where the crate stood on it.
struct Picture {
    std::vector<uint8_t> rgb;
    std::pair<int, int> crate{-1, -1};
};

// The mean red, green and blue of the 5 x 5 pixels around the crate's point.
std::array<int, 3> meanAround(const Picture& picture)
{
    std::array<int, 3> sum{};
    int count = 0;
    for (int y = picture.crate.second - 2; y <= picture.crate.second + 2; ++y)
        for (int x = picture.crate.first - 2; x <= picture.crate.first + 2; ++x) {
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
                continue;
            for (size_t c = 0; c < 3; ++c)
                sum[c] += picture.rgb[(size_t(y) * kWidth + size_t(x)) * 3 + c];
            ++count;
        }
    for (int& channel : sum)
        channel = count > 0 ? channel / count : 0;
    return sum;
}

// Of the 5 x 5 pixels around the crate's point on the first frame, those whose colour differs
// clearly on the second.
int changedAround(const Picture& a, const Picture& b)
{
    return zvtest::changedAround(a.rgb, b.rgb, kWidth, kHeight, a.crate, kChanged);
}

class EditorEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        gfx::setSettings(gfx::Settings{});
        m_threadManagerBefore = kz::thread::ThreadManager::getInstance() != nullptr;
        fs::create_directories(m_documents.root() / "run");
        m_race = std::make_unique<zvtest::PlayedRace>(m_documents.root() / "run", ZV_DATA_PAK);
        ASSERT_TRUE(m_race->start(false));
        // The game's own grab of the frame asked for, blue in each texel's first byte.
        ASSERT_TRUE(m_watch.watch([this](gfx::Texture*) { keepGrab(); }));
    }
    void TearDown() override
    {
        m_watch.stop();
        m_pad.reset();
        m_race->finish();
        m_race.reset();
        // The program's thread manager lives on after it, for the process; the one this test's
        // program made goes with the test: a later test that makes its own manager would replace
        // it, and it would be lost.
        if (!m_threadManagerBefore)
            kz::thread::ThreadManager::destroyInstance();
        gfx::setSettings(gfx::settingsFromEnvironment());
    }

    // One frame; while the raced track runs its race the autopilot rides it first.
    bool step()
    {
        Bike* bike = m_raced != nullptr ? m_raced->getLocalBike(0) : nullptr;
        if (bike != nullptr && m_raced->getState() == Track::StateStarted)
            ride(*m_raced, *bike);
        return m_race->runFrame();
    }
    // Frames until the condition holds (checked before each); false when the bound or the
    // program's end came first.
    bool runUntil(const std::function<bool()>& done, uint32_t bound = kStepFrames)
    {
        for (uint32_t frame = 0; frame < bound; ++frame) {
            if (done())
                return true;
            if (!step())
                return false;
        }
        return done();
    }
    void runFrames(uint32_t count)
    {
        for (uint32_t frame = 0; frame < count && step(); ++frame) {}
    }

    // The next shown frame, grabbed by the game, with the crate's point under the main camera.
    bool grab(Picture& picture, kz::BaseObject* crate)
    {
        m_wanted = &picture;
        game().requestScreenshot();
        if (!runUntil([this] { return m_wanted == nullptr; }, 60))
            return false;
        Vec3 centre;
        if (crate != nullptr && game().m_pTrackRenderer != nullptr)
            zvtest::projectBoxCentre(*game().m_pTrackRenderer->getMainCamera(), *crate, kWidth, kHeight, picture.crate,
                                     centre);
        return picture.rgb.size() == size_t(kWidth) * kHeight * 3;
    }
    void keepGrab()
    {
        if (m_wanted == nullptr)
            return;
        kz::graphics::Texture* scene = game().takeScreenshot();
        if (scene == nullptr)
            return;
        m_wanted->rgb = zvtest::grabbedRgb(*scene, kWidth, kHeight);
        scene->release();
        m_wanted = nullptr;
    }

    // The loader's track buffer as the last full save left it.
    static std::vector<unsigned char> savedBytes(Track& track)
    {
        TrackLoader* loader = track.getTrackLoader();
        if (loader == nullptr)
            return {};
        return std::vector<unsigned char>(loader->getTrackBuffer(),
                                          loader->getTrackBuffer() + loader->getTrackBufferLength());
    }

    // The two saves' chunk streams (the header past the magic holds the save's time) are the same.
    static void expectSameChunks(const std::vector<unsigned char>& first, const std::vector<unsigned char>& second)
    {
        const zvtest::TrackBytes a = zvtest::decodeTrackBody(first, kSavedHeaderSize);
        const zvtest::TrackBytes b = zvtest::decodeTrackBody(second, kSavedHeaderSize);
        ASSERT_FALSE(a.empty());
        if (a == b)
            return;
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at])
            ++at;
        bool whole = false;
        ADD_FAILURE() << "the chunk streams (" << a.size() << " and " << b.size() << " bytes) differ from byte " << at
                      << " on; chunks "
                      << testing::PrintToString(zvtest::trackChunkIds(zvtest::listTrackChunks(a, whole))) << " and "
                      << testing::PrintToString(zvtest::trackChunkIds(zvtest::listTrackChunks(b, whole)));
    }

    // The editor entered as the menus enter it and example track 1 loaded from its Menu state (one
    // snapshot); the bare frame of the loaded track.
    void enterEditorWithExampleTrack(Picture& bare)
    {
        // The menus' first frames, then the editor as the menu movie asks for it.
        ASSERT_TRUE(runUntil([] { return gameStateType() == GameState::TypeMenus; }));
        runFrames(kSettleFrames);
        changeGameState({gameswf::as_value("GAME_STATE_EDITOR")});
        ASSERT_TRUE(runUntil([] {
            return gameStateType() == GameState::TypeEditor && game().m_pEditor != nullptr &&
                   game().m_pEditor->getStateType() == EditorState::TypeMain;
        }));
        Editor& editor = *game().m_pEditor;
        Track& track = *game().m_pTrack;
        EXPECT_EQ(editor.getMode(), Editor::ModeNewTrackStart);
        EXPECT_EQ(track.getEditorTrackId(), Editor::kEmptyTrackId);
        runFrames(kSettleFrames);

        // Example track 1 from the Menu state: one snapshot.
        editor.setState(editorStates[EditorState::TypeMenu]);
        editor.loadTrack(kExampleTrack, true);
        ASSERT_EQ(editor.getLoadedTrackSlot(), kExampleTrack);
        EXPECT_EQ(editor.getSnapshotCount(), 1);
        editor.setState(editorStates[EditorState::TypeMain]);
        ASSERT_TRUE(runUntil([&track] { return track.getState() >= Track::StateLoaded; }));
        runFrames(kSettleFrames);
        ASSERT_TRUE(grab(bare, nullptr));
    }

    // A crate from the library inserted ahead of the camera along the line, moved 3 m to the
    // line's side and put down (the second snapshot), still selected; null (with a failure) when
    // it could not be.
    kz::BaseObject* insertCrateBesideTheLine()
    {
        Editor& editor = *game().m_pEditor;
        Track& track = *game().m_pTrack;
        editor.beginPlacement(Editor::PlacementLibraryObject, kSampleCrate, 1);
        EXPECT_EQ(editor.getPlacementGroup().getCount(), 1);
        runFrames(1);
        if (!editor.insertPlacement(kSampleCrate)) {
            ADD_FAILURE() << "the crate was not inserted";
            return nullptr;
        }
        kz::BaseObject* crate = editor.getSelection().getFirstMember();
        if (crate == nullptr) {
            ADD_FAILURE() << "the inserted crate is not selected";
            return nullptr;
        }
        // Inserted objects are turned along the line, which runs along their x axis, and stand
        // ahead of the editor's camera in the air: the crate goes down onto the ground the start
        // gate stands on (its origin is at its foot).
        const Vec3 inserted = editor.getSelection().getPivotPosition();
        const Vec3 side = editor.getSelection().getOrientation().rotate(Vec3(0.0f, 0.0f, 1.0f));
        if (track.getCheckpoints().isEmpty()) {
            ADD_FAILURE() << "the example track has no checkpoints";
            return nullptr;
        }
        const float ground = track.getCheckpoints().getHead()->m_value->m_object->getPosition().y;
        const Vec3 down(0.0f, ground - crate->getPosition().y, 0.0f);
        editor.getSelection().translate(side * 3.0f + down);
        editor.getSelection().commitMemberTransforms(false);
        EXPECT_NEAR((crate->getPosition() - inserted - down).getLength(), 3.0f, 1e-3f);
        EXPECT_NEAR(crate->getPosition().y, ground, 1e-3f);
        runFrames(kSettleFrames);
        return crate;
    }

    // The editor's track saved as the new user track of the name through the store's jobs: its
    // slot, 0 when the save did not end.
    int16_t saveAsNewUserTrack(KeptLog& log, const char* name)
    {
        Editor& editor = *game().m_pEditor;
        editor.setState(editorStates[EditorState::TypeMenu]);
        editor.initSaveTrackNew(kz::String(name));
        if (!runUntil([&log] { return log.find("endEditorSaving") >= 0; })) {
            ADD_FAILURE() << "the save of \"" << name << "\" did not end";
            return 0;
        }
        const int started = log.find("startEditorSaving");
        EXPECT_GE(started, 0);
        EXPECT_LT(started, log.find("endEditorSaving"));
        UserTrackManager& store = *game().m_pUserTrackManager;
        EXPECT_EQ(store.getUserTrackCount(), 1);
        const int16_t slot = editor.getLoadedTrackSlot();
        EXPECT_GT(slot, 0);
        EXPECT_NE(store.getUserTrackInfo(static_cast<uint16_t>(slot)), nullptr);
        EXPECT_FALSE(editor.isModified());
        return slot;
    }

    // The editor entered as the menus enter it, example track 1 with a crate from the library
    // moved off the line, saved as a new user track, read back, the editor left and the saved
    // track started as the menus start a race: m_raced and m_crate (the moved crate) once it has
    // loaded.
    void editSaveAndStart()
    {
        KeptLog log;
        Picture bare;
        enterEditorWithExampleTrack(bare);
        if (HasFatalFailure())
            return;
        Editor& editor = *game().m_pEditor;
        Track& track = *game().m_pTrack;
        const size_t cratesBefore = cratesOf(track).size();

        // A crate from the library, inserted ahead of the camera along the line, moved 3 m to the
        // line's side and put down: the second snapshot. The selection's transform handles are
        // drawn over the frame (the editor's handles setting on).
        editor.setGizmoHandles(true);
        kz::BaseObject* crate = insertCrateBesideTheLine();
        if (crate == nullptr)
            return;
        Picture edited;
        ASSERT_TRUE(grab(edited, crate));
        const Vec3 moved = crate->getPosition();
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("editor_end_to_end.png"), kWidth, kHeight, edited.rgb));
        ASSERT_GE(edited.crate.first, 0) << "the moved crate stands on the editor's screen";
        EXPECT_GE(changedAround(edited, bare), kCrateDrawn) << "the moved crate is drawn where it stands";
        const zvtest::AxisColours handles = zvtest::axisColoursAround(
            edited.rgb, kWidth, kHeight, 3, float(edited.crate.first), float(edited.crate.second), kHandleReach);
        EXPECT_GT(handles.red, 10) << "the transform handles' x axis is drawn at the crate";
        EXPECT_GT(handles.green, 10) << "the transform handles' y axis is drawn at the crate";
        EXPECT_GT(handles.blue, 10) << "the transform handles' z axis is drawn at the crate";
        // The handles stand around the crate's pivot (its foot): their lines lie about its pixel
        // on average.
        std::pair<int, int> pivot;
        ASSERT_TRUE(zvtest::projectPoint(*game().m_pTrackRenderer->getMainCamera(), crate->getTransformedPosition(),
                                         kWidth, kHeight, pivot));
        const zvtest::AxisColours whole =
            zvtest::axisColoursAround(edited.rgb, kWidth, kHeight, 3, 0.0f, 0.0f, float(kWidth + kHeight));
        EXPECT_NEAR(whole.meanX, float(pivot.first), kHandleCentring);
        EXPECT_NEAR(whole.meanY, float(pivot.second), kHandleCentring);
        std::printf(
            "[ editor end to end ] the moved crate at pixel (%d, %d) of the editor frame, handle pixels %d, %d, "
            "%d\n",
            edited.crate.first, edited.crate.second, handles.red, handles.green, handles.blue);
        editor.dropSelection();
        EXPECT_EQ(editor.getSnapshotCount(), 2);
        EXPECT_EQ(cratesOf(track).size(), cratesBefore + 1);
        runFrames(kSettleFrames);

        // Saved as the new user track "edited" through the store's jobs.
        const int16_t slot = saveAsNewUserTrack(log, "edited");
        ASSERT_GT(slot, 0);
        const std::vector<unsigned char> saved = savedBytes(track);
        ASSERT_FALSE(saved.empty());

        // Read back into the editor, the track saves to the same bytes.
        editor.loadTrack(static_cast<uint16_t>(slot), false);
        EXPECT_EQ(editor.getLoadedTrackSlot(), slot);
        ASSERT_FALSE(track.getTrackLoader()->saveTrackToMemory());
        expectSameChunks(saved, savedBytes(track));
        editor.setState(editorStates[EditorState::TypeMain]);
        runFrames(kSettleFrames);

        // The editor left for the menus, then the saved track played as the menus start a race.
        changeGameState({gameswf::as_value("GAME_STATE_MENUS")});
        ASSERT_TRUE(runUntil([] { return gameStateType() == GameState::TypeMenus; }));
        runFrames(kSettleFrames);
        TrackReference reference;
        reference.m_userTrack = 1;
        reference.m_trackId = static_cast<uint16_t>(slot);
        // No bike chosen (0, as a start without the menus' bike argument gives): the race rides
        // the catalogue's bike.
        const uint8_t bike = 0;
        game().m_pDelayedOperationQueue->queueOperation(
            new DOStartGame(reference, GameStatePlay::kSinglePlayer, &bike, 1, GameStatePlay::kNormalRun), 0, 0);
        ASSERT_TRUE(runUntil([] {
            return gameStateType() == GameState::TypePlay && game().m_pTrack->getState() >= Track::StateLoaded;
        }));
        m_raced = game().m_pTrack;
        Track& raced = *m_raced;
        const std::vector<kz::BaseObject*> crates = cratesOf(raced);
        EXPECT_EQ(crates.size(), cratesBefore + 1);
        kz::BaseObject* loaded = nullptr;
        for (kz::BaseObject* candidate : crates) {
            const Vec3 at = candidate->getPosition();
            if (std::fabs(at.x - moved.x) <= 1e-4f && std::fabs(at.y - moved.y) <= 1e-4f &&
                std::fabs(at.z - moved.z) <= 1e-4f)
                loaded = candidate;
        }
        ASSERT_NE(loaded, nullptr) << "no crate stands where it was moved to (" << moved.x << ", " << moved.y << ", "
                                   << moved.z << ")";
        m_crate = loaded;
    }

    // One frame's riding controls from the autopilot rule on the scripted pad 0; after a respawn
    // the rule rides on with its next lean setting.
    void ride(Track& track, Bike& bike)
    {
        // Put in place once the race runs, as the menu robot does: the riding controls take the
        // pad that turns up during the race.
        ASSERT_TRUE(m_pad->installWhenMissing());
        const AutoPilotRule::Controls controls = m_pilot.decide(track, bike);
        platform::pad::PadState state;
        state.rightTrigger = static_cast<uint8_t>(std::clamp(controls.throttle, 0, 255));
        state.thumbLX = static_cast<int16_t>(std::clamp(controls.leanX * kStickScale, -32768, 32767));
        state.buttons = controls.respawn ? platform::pad::button::B : 0;
        m_pad->setState(state);
    }

    const zvtest::HeadlessSize m_size{kWidth, kHeight};
    zvtest::DocumentsOverride m_documents{"editor-end-to-end"};
    std::unique_ptr<zvtest::PlayedRace> m_race;
    bool m_threadManagerBefore = false;
    zvtest::ShownFrameWatch m_watch;
    Picture* m_wanted = nullptr;
    std::unique_ptr<PadStandIn> m_pad = std::make_unique<PadStandIn>();
    AutoPilotRule m_pilot = AutoPilotRule::tryingEachTuning();
    Track* m_raced = nullptr;
    kz::BaseObject* m_crate = nullptr;
};

TEST_F(EditorEndToEnd, ATrackEditedInTheEditorIsSavedReadBackAndStartedWithTheCrateWhereItWasMoved)
{
    editSaveAndStart();
}

TEST_F(EditorEndToEnd, TheEditedTrackIsRacedToTheFinishWithTheCrateInView)
{
    editSaveAndStart();
    if (HasFatalFailure())
        return;
    Track& raced = *m_raced;
    kz::BaseObject* loaded = m_crate;
    // The race frame to keep: of the frames that show the crate drawn (the frame as it is and one
    // with the crate's meshes hidden differ around the crate's point: the ramp may stand in front
    // of it) and the bike beside it, the one whose camera stands nearest to the crate.
    const auto onScreen = [](const Vec3& point, int margin) {
        std::pair<int, int> pixel;
        const TrackRenderer* renderer = game().m_pTrackRenderer;
        return renderer != nullptr && zvtest::projectPoint(*renderer->getMainCamera(), point, kWidth, kHeight, pixel) &&
               pixel.first >= margin && pixel.second >= margin && pixel.first < kWidth - margin &&
               pixel.second < kHeight - margin;
    };
    Picture racing;
    float nearest = 1e9f;
    int crateChanged = -1;
    bool finished = false;
    uint32_t ticks = 0;
    for (uint32_t frame = 0; frame < kRaceFrames && !finished; ++frame) {
        Bike* bike = raced.getLocalBike(0);
        const Vec3 crateCentre = loaded->getPosition() + Vec3(0.0f, 0.5f, 0.0f);
        const TrackRenderer* renderer = game().m_pTrackRenderer;
        const float camera = renderer != nullptr
                                 ? (renderer->getMainCamera()->getTransformedPosition() - crateCentre).getLength()
                                 : 1e9f;
        if (frame % kSettleFrames == 0 && bike != nullptr && raced.getState() >= Track::StateStarting &&
            camera < nearest && (bike->getBikeBodyPosition() - crateCentre).getLength() < kNearCrate &&
            onScreen(crateCentre, kCrateMargin) && onScreen(bike->getBikeBodyPosition(), kBikeMargin)) {
            Picture shown;
            Picture withoutCrate;
            ASSERT_TRUE(grab(shown, loaded));
            GameUtils::setObjectMeshesVisible(loaded, false);
            runFrames(kSettleFrames);
            ASSERT_TRUE(grab(withoutCrate, loaded));
            GameUtils::setObjectMeshesVisible(loaded, true);
            runFrames(kSettleFrames);
            const int changed = shown.crate.first >= 0 ? changedAround(shown, withoutCrate) : -1;
            if (changed >= kCrateDrawn) {
                nearest = camera;
                crateChanged = changed;
                racing = shown;
            }
        }
        if (!step())
            break;
        finished = raced.getState() >= Track::StateLocallyFinished ||
                   (bike != nullptr && bike->hasFlag(Bike::FlagFinishReached));
        ticks = raced.getRaceTicks();
    }
    ASSERT_FALSE(racing.rgb.empty()) << "the race's camera never showed the crate drawn with the bike near it";
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("race_on_edited_track.png"), kWidth, kHeight, racing.rgb));
    EXPECT_GE(crateChanged, kCrateDrawn) << "the crate is drawn where it stands in the race";
    std::printf("[ editor end to end ] the crate at pixel (%d, %d) of the race frame, the camera %.1f m from it\n",
                racing.crate.first, racing.crate.second, static_cast<double>(nearest));
    EXPECT_TRUE(finished) << "the autopilot did not reach the finish in " << ticks << " race ticks";
    std::printf("[ editor end to end ] %zu crates, the finish at race tick %u, %d respawns\n", cratesOf(raced).size(),
                ticks, m_pilot.getRespawns());
}

// The crate's colour widget from the property sheet, changed as the menus change it and sent back
// through the menu function registry ("setObjectProperties", then "applyObjectProperties" with
// true): the crate is drawn in the new colour, which the track keeps through its save and reload.
// The recoloured frame goes to the test output folder as "editor_properties_recoloured.png", the
// reloaded one as "editor_properties_reloaded.png".
TEST_F(EditorEndToEnd, TheCrateRecolouredFromItsPropertySheetKeepsItsColourThroughTheSaveAndReload)
{
    KeptLog log;
    Picture bare;
    enterEditorWithExampleTrack(bare);
    if (HasFatalFailure())
        return;
    Editor& editor = *game().m_pEditor;
    Track& track = *game().m_pTrack;
    kz::BaseObject* crate = insertCrateBesideTheLine();
    if (crate == nullptr)
        return;
    Picture plain;
    ASSERT_TRUE(grab(plain, crate));
    ASSERT_GE(plain.crate.first, 0) << "the crate stands on the editor's screen";

    // The sheet's colour widget, its first colour made blue as the colour picker makes it.
    constexpr int kAsked[3] = {40, 90, 230};
    const gameswf::as_value sheet =
        zvtest::callNative(kEditorPropertyNatives, kEditorPropertyNativeCount, "getCurrentObjectProperties", {});
    gameswf::as_value widget;
    for (int i = 0; listOf(sheet) != nullptr && i < listOf(sheet)->size(); ++i)
        if (memberOf(listOf(sheet)->at(i), "id").to_string() == std::to_string(OBJECT_PROPERTY_ID_COLOR))
            widget = listOf(sheet)->at(i);
    ASSERT_FALSE(widget.is_undefined()) << "the crate's sheet has a colour widget";
    gameswf::as_array* groups = listOf(memberOf(widget, "data"));
    ASSERT_TRUE(groups != nullptr && groups->size() == 1);
    gameswf::as_array* slots = listOf(memberOf(groups->at(0), "partColors"));
    ASSERT_TRUE(slots != nullptr && slots->size() >= 1);
    gameswf::as_object* first = slots->at(0).to_object();
    ASSERT_NE(first, nullptr);
    first->set_member("r", gameswf::as_value(kAsked[0]));
    first->set_member("g", gameswf::as_value(kAsked[1]));
    first->set_member("b", gameswf::as_value(kAsked[2]));
    const int32_t snapshots = editor.getSnapshotCount();
    sendMenuCall("setObjectProperties", {widget});
    sendMenuCall("applyObjectProperties", {gameswf::as_value(true)});
    runFrames(kSettleFrames);
    EXPECT_EQ(editor.getSnapshotCount(), snapshots + 1) << "the applied sheet is an undo step";
    Picture recoloured;
    ASSERT_TRUE(grab(recoloured, crate));
    EXPECT_TRUE(
        gfxtest::writePng(gfxtest::outputPath("editor_properties_recoloured.png"), kWidth, kHeight, recoloured.rgb));
    const std::array<int, 3> before = meanAround(plain);
    const std::array<int, 3> after = meanAround(recoloured);
    std::printf("[ editor properties ] the crate at pixel (%d, %d): (%d, %d, %d) before, (%d, %d, %d) recoloured\n",
                recoloured.crate.first, recoloured.crate.second, before[0], before[1], before[2], after[0], after[1],
                after[2]);
    // Lit and textured, the crate keeps its shading; its hue turns from the wood's to the blue.
    EXPECT_GT(before[0], before[2] + 20) << "the crate is drawn in its wood colour at first";
    EXPECT_GT(after[2], after[0] + 20) << "the crate is drawn blue where it stands";
    const Vec3 moved = crate->getPosition();
    editor.dropSelection();
    runFrames(kSettleFrames);

    // Saved, read back into the editor: the crate where it stood has the colour.
    const int16_t slot = saveAsNewUserTrack(log, "recoloured");
    ASSERT_GT(slot, 0);
    editor.loadTrack(static_cast<uint16_t>(slot), false);
    editor.setState(editorStates[EditorState::TypeMain]);
    ASSERT_TRUE(runUntil([&track] { return track.getState() >= Track::StateLoaded; }));
    runFrames(kSettleFrames);
    kz::BaseObject* loaded = nullptr;
    for (kz::BaseObject* candidate : cratesOf(track))
        if ((candidate->getPosition() - moved).getLength() <= 1e-3f)
            loaded = candidate;
    ASSERT_NE(loaded, nullptr) << "no crate stands where the recoloured one stood";
    ObjectColorList colours;
    ASSERT_TRUE(GameUtils::collectObjectColors(loaded, colours, true));
    ASSERT_GE(colours.getCount(), 1);
    ASSERT_GE(colours[0].count, 1u);
    const ColorSlot& kept = colours[0].slots[0];
    EXPECT_NEAR(kept.r * 255.0f, float(kAsked[0]), 0.6f);
    EXPECT_NEAR(kept.g * 255.0f, float(kAsked[1]), 0.6f);
    EXPECT_NEAR(kept.b * 255.0f, float(kAsked[2]), 0.6f);
    Picture reloaded;
    ASSERT_TRUE(grab(reloaded, loaded));
    EXPECT_TRUE(
        gfxtest::writePng(gfxtest::outputPath("editor_properties_reloaded.png"), kWidth, kHeight, reloaded.rgb));
    ASSERT_GE(reloaded.crate.first, 0) << "the reloaded crate stands on the editor's screen";
    const std::array<int, 3> again = meanAround(reloaded);
    EXPECT_GT(again[2], again[0] + 20) << "the reloaded crate is drawn blue";
}

} // namespace editor_end_to_end_test
