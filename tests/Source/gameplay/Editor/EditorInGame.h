#pragma once

// The editor game state with the sample track in the game that the tests start, on the OpenGL
// device, driven by scripted keys and mouse.

#include "tests/Source/gameplay/Editor/MainStateFixture.h"

#include "Source/UserInterface/tMenuValues.h"
#include "kz/localization/kzLocalizator.h"

namespace editor_main_in_game {

using namespace editor_main_state_fixture;

// ---- The editor game state with the sample track, driven by keys and the mouse ----

// Keys and mouse of player 0 that the test scripts: each event waits for the event manager's next
// poll, which the main loop makes after it cleared the controls' flags of the previous frame.
class ScriptedInput : public kz::event::EventProvider {
public:
    bool init(kz::event::ProviderService* service) override
    {
        m_service = service;
        service->addDevice(&m_keyboard);
        service->addDevice(&m_mouse);
        return true;
    }
    void shutdown() override
    {
        if (m_service != nullptr) {
            m_service->removeDevice(&m_keyboard);
            m_service->removeDevice(&m_mouse);
        }
        m_service = nullptr;
    }
    void poll() override
    {
        const std::vector<std::function<void()>> due = std::move(m_due);
        m_due.clear();
        for (const auto& post : due)
            post();
    }
    bool getControlName(uint32_t, uint32_t, kz::String&) override { return false; }
    // Where the mouse was last moved to.
    int32_t x() const { return m_x; }
    int32_t y() const { return m_y; }

    // A key by its engine code; with the virtual-key code the window gives it too, the menus hear
    // it as well.
    void key(uint32_t code, bool down, uint8_t virtualKey = 0)
    {
        m_due.push_back([this, code, down, virtualKey] {
            m_service->postEvent(
                kz::event::DigitalControlEvent(&m_keyboard, code, down ? 1 : 0, virtualKey, 255, 0));
        });
    }
    void button(bool down)
    {
        m_due.push_back([this, down] {
            m_service->postEvent(MouseEvent(&m_mouse, MouseEvent::ControlLeft,
                                            down ? MouseEvent::ActionPress : MouseEvent::ActionRelease, m_x, m_y, 0, 0,
                                            0));
        });
    }
    // One step of the wheel, forward or back, as the window reports it.
    void wheel(bool forward)
    {
        m_due.push_back([this, forward] {
            m_service->postEvent(MouseEvent(&m_mouse,
                                            forward ? MouseEvent::ControlWheelForward : MouseEvent::ControlWheelBack,
                                            MouseEvent::ActionWheel, 0, 0, 0, 0, forward ? 120 : -120));
        });
    }
    void moveTo(int32_t x, int32_t y)
    {
        m_due.push_back([this, x, y] {
            m_service->postEvent(MouseEvent(&m_mouse, 0, MouseEvent::ActionMove, x, y, x - m_x, y - m_y, 0));
            m_x = x;
            m_y = y;
        });
    }

private:
    kz::event::ProviderService* m_service = nullptr;
    DeviceInfo m_keyboard{DeviceInfo::ClassKeyboard, 0, 0};
    DeviceInfo m_mouse{DeviceInfo::ClassMouse, 0, 0};
    std::vector<std::function<void()>> m_due;
    int32_t m_x = 0;
    int32_t m_y = 0;
};

// What the editor's menu function ShowEditorMenu does on its row: the editor's menu state.
class ShowEditorMenu : public DelayedOperation {
public:
    void run() override
    {
        if (Editor* editor = Editor::current())
            editor->setState(editorStates[EditorState::TypeMenu]);
    }
};

constexpr int32_t kFrameWidth = 320;
constexpr int32_t kFrameHeight = 180;
constexpr uint32_t kSampleCrate = 1012;
constexpr uint16_t kSampleTrack = 1;
constexpr uint32_t kStepFrames = 3000;
constexpr uint32_t kSettleFrames = 30;
// A saved track's header (magic, version, size, creator, time and sharing ids) comes before the body.
constexpr size_t kSavedHeaderSize = 4 + 1 + 4 + 28;

inline GameBase& game()
{
    return *GameBase::getInstance();
}

inline int32_t gameStateType()
{
    const GameBase* base = GameBase::getInstance();
    return base != nullptr && base->m_pGameState != nullptr ? base->m_pGameState->getTypeId() : -1;
}

class EditorMainInGame : public testing::Test {
protected:
    void SetUp() override
    {
        if (drawsPictures())
            gfx::setSettings(gfx::Settings{});
        m_threadManagerBefore = kz::thread::ThreadManager::getInstance() != nullptr;
        std::filesystem::create_directories(m_documents.root() / "run");
        m_game = std::make_unique<zvtest::PlayedRace>(m_documents.root() / "run", ZV_DATA_PAK);
        ASSERT_TRUE(m_game->start(false));
        ASSERT_TRUE(m_watch.watch([this](gfx::Texture*) { takeGrab(); }));
        auto* events = kz::getService<kz::event::EventManager>();
        ASSERT_NE(events, nullptr);
        ASSERT_TRUE(events->addProvider(&m_input));
    }
    void TearDown() override
    {
        m_watch.stop();
        if (auto* events = kz::getService<kz::event::EventManager>())
            events->removeProvider(&m_input);
        m_game->finish();
        m_game.reset();
        if (!m_threadManagerBefore)
            kz::thread::ThreadManager::destroyInstance();
        gfx::setSettings(gfx::settingsFromEnvironment());
    }

    // Whether the test looks at what the game draws: the game then draws on the OpenGL device; a
    // test of the menus and the editor's state alone keeps the program's tests' record device,
    // which runs the same frames without rasterising them.
    virtual bool drawsPictures() const { return true; }

    bool runUntil(const std::function<bool()>& done, uint32_t bound = kStepFrames)
    {
        for (uint32_t frame = 0; frame < bound && !done(); ++frame)
            if (!m_game->runFrame())
                return false;
        return done();
    }
    void runFrames(uint32_t count)
    {
        for (uint32_t frame = 0; frame < count && m_game->runFrame(); ++frame) {}
    }
    // The next frame the game grabs, as red, green and blue.
    std::vector<uint8_t> grab()
    {
        m_grab.clear();
        m_grabbing = true;
        game().requestScreenshot();
        runUntil([this] { return !m_grabbing; }, 60);
        return m_grab;
    }
    void takeGrab()
    {
        if (!m_grabbing)
            return;
        if (kz::graphics::Texture* scene = game().takeScreenshot()) {
            m_grab = zvtest::grabbedRgb(*scene, kFrameWidth, kFrameHeight);
            scene->release();
            m_grabbing = false;
        }
    }
    // The track as a save writes it, past the header that holds the time of the save; the editor's
    // highlight colours are not part of it.
    static zvtest::TrackBytes savedBody(Editor& editor, Track& track)
    {
        kz::MemoryStream stream(4096, true, kz::BaseStream::FLAG_BINARY);
        editor.hideHighlightColors();
        const int32_t result = track.getTrackLoader()->saveTrack(stream, false);
        editor.showHighlightColors();
        EXPECT_EQ(result, TrackLoader::kOk);
        int size = 0;
        const unsigned char* bytes = stream.getReadWindow(size);
        return zvtest::decodeTrackBody(zvtest::TrackBytes(bytes, bytes + size), kSavedHeaderSize);
    }
    // From the menus into the pro editor with keyboard and mouse, as the menus choose it: the main
    // state is current on the empty track.
    void enterEditor()
    {
        ASSERT_TRUE(runUntil([] { return gameStateType() == GameState::TypeMenus; }));
        runFrames(5);
        // The start-up job makes the editor while the menus already run: on a busy machine that
        // can take more than a few frames.
        ASSERT_TRUE(runUntil([] { return game().m_pEditor != nullptr; }));
        Editor& editor = *game().m_pEditor;
        editor.setEditorKind(1, true);
        zvtest::callNative(kGameFlowNatives, kGameFlowNativeCount, "changeGameState",
                           {gameswf::as_value("GAME_STATE_EDITOR")});
        ASSERT_TRUE(runUntil([&editor] {
            return gameStateType() == GameState::TypeEditor && editor.getStateType() == EditorState::TypeMain;
        }));
    }
    // The same with the sample track loaded from the editor's menu; the main state is current in
    // the free mode.
    void openSampleTrack()
    {
        enterEditor();
        if (testing::Test::HasFatalFailure())
            return;
        Editor& editor = *game().m_pEditor;
        Track& track = *game().m_pTrack;
        editor.setState(editorStates[EditorState::TypeMenu]);
        editor.loadTrack(kSampleTrack, true);
        ASSERT_EQ(editor.getLoadedTrackSlot(), kSampleTrack);
        editor.setState(editorStates[EditorState::TypeMain]);
        ASSERT_TRUE(runUntil([&track] { return track.getState() >= Track::StateLoaded; }));
        runFrames(kSettleFrames);
        ASSERT_EQ(editor.getMode(), Editor::ModeFree);
    }
    // Frames until the camera the frame is drawn from has caught up with the editor camera, which
    // it follows smoothly: how far it has to go depends on where the track let it start.
    void settleShownCamera()
    {
        const kz::graphics::engine::Camera& wanted = *game().m_pEditor->getCamera();
        const kz::graphics::engine::Camera& shown = *game().m_pTrackRenderer->getMainCamera();
        const auto caughtUp = [&wanted, &shown] {
            const kz::Quaternion<float> a = wanted.getRotation().getNormalized();
            const kz::Quaternion<float> b = shown.getRotation().getNormalized();
            const float turn = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
            return (shown.getPosition() - wanted.getPosition()).getLength() < 1e-3f && turn > 1.0f - 1e-6f;
        };
        runFrames(kSettleFrames);
        EXPECT_TRUE(runUntil(caughtUp, 10 * kSettleFrames)) << "the shown camera comes to rest at the editor camera";
    }
    // The editor camera looks down at the object's box centre along the ray through the cursor,
    // from the distance, and the mouse stands on the cursor.
    void lookAtThroughCursor(kz::BaseObject& object, float distance)
    {
        Editor& editor = *game().m_pEditor;
        kz::graphics::engine::Camera& camera = *editor.getCamera();
        camera.setRotation(Editor::sideViewOrientation(1.0f, 0.0f));
        settleShownCamera();
        const kz::graphics::engine::Camera& shown = *game().m_pTrackRenderer->getMainCamera();
        const int32_t cursorX = static_cast<int32_t>(editor.getCursor().x);
        const int32_t cursorY = static_cast<int32_t>(editor.getCursor().y);
        Vec3 ray;
        Vec3 origin;
        shown.screenToWorldRay(static_cast<float>(cursorX), static_cast<float>(cursorY), ray, origin,
                               static_cast<float>(kFrameWidth), static_cast<float>(kFrameHeight));
        object.updateTransformMatrix();
        const Vec3 centre = object.getTransformedPosition() + Vec3(0.0f, 0.5f, 0.0f);
        camera.setPosition(centre - ray.getNormalized() * distance);
        m_input.moveTo(cursorX, cursorY);
        settleShownCamera();
    }

    // A frame with a key pressed (with Ctrl held around it when asked), then frames to settle.
    void pressKey(uint32_t code, bool withCtrl = false)
    {
        if (withCtrl)
            m_input.key(kKeyCtrl, true);
        m_input.key(code, true);
        runFrames(1);
        m_input.key(code, false);
        if (withCtrl)
            m_input.key(kKeyCtrl, false);
        runFrames(kSettleFrames);
    }

    const zvtest::HeadlessSize m_size{kFrameWidth, kFrameHeight};
    zvtest::DocumentsOverride m_documents{"editor-main-in-game"};
    std::unique_ptr<zvtest::PlayedRace> m_game;
    bool m_threadManagerBefore = false;
    zvtest::ShownFrameWatch m_watch;
    ScriptedInput m_input;
    bool m_grabbing = false;
    std::vector<uint8_t> m_grab;
};

// ---- The same game driven through its menus by keys, as a person goes ----

// Frames after a key that a menu needs to show what it did.
constexpr uint32_t kMenuKeyFrames = 6;
// Engine codes of the keys and the virtual-key codes the window gives them (the menus' keys).
constexpr uint32_t kKeyUpCode = 1;
constexpr uint32_t kKeyDownCode = 2;
constexpr uint32_t kKeyLeftCode = 3;
constexpr uint32_t kKeyRightCode = 4;
constexpr uint32_t kKeyEnterCode = 5;
constexpr uint32_t kKeyBackspaceCode = 8;
constexpr uint8_t kVirtualEscape = 27;
constexpr uint8_t kVirtualUp = 38;
constexpr uint8_t kVirtualDown = 40;
constexpr uint8_t kVirtualLeft = 37;
constexpr uint8_t kVirtualRight = 39;
constexpr uint8_t kVirtualEnter = 13;
constexpr uint8_t kVirtualBackspace = 8;

inline bool isRealText(const std::string& text)
{
    return !text.empty() && text.find(kz::localization::kMissingTextPrefix) == std::string::npos;
}

// A member of the menus' MenuManager as text ("<none>" when it has none).
inline std::string menuMember(const char* member)
{
    kz::String text;
    if (!readMenuManagerMember(game().getMenuMovie(), member, text))
        return "<none>";
    return text.getData();
}

class EditorThroughMenus : public EditorMainInGame {
protected:
    // A key of the editor's and the menus' at once, held for a frame, then frames to settle.
    void pressMenuKey(uint32_t code, uint8_t virtualKey)
    {
        m_input.key(code, true, virtualKey);
        runFrames(1);
        m_input.key(code, false, virtualKey);
        runFrames(kMenuKeyFrames);
    }
    bool waitForMenu(const char* member, const std::string& wanted)
    {
        return runUntil([member, &wanted] { return menuMember(member) == wanted; }, kStepFrames);
    }
    // Down through the focused menu's items to the one named so, then Enter.
    bool choose(const char* member, const std::string& item)
    {
        for (int moves = 0; moves < 16; ++moves) {
            if (menuMember(member) == item) {
                pressMenuKey(kKeyEnterCode, kVirtualEnter);
                return true;
            }
            pressMenuKey(kKeyDownCode, kVirtualDown);
        }
        return false;
    }
    // As a person goes: from the title into the editor, the first example track loaded from the
    // editor's menu, and back to editing it.
    void openExampleFromTheMenus()
    {
        ASSERT_TRUE(waitForMenu("currentMenuName", "Title"));
        pressMenuKey(kKeyEnterCode, kVirtualEnter);
        ASSERT_TRUE(waitForMenu("currentMenuName", "Main"));
        // The start-up job makes the editor while the menus already run.
        ASSERT_TRUE(runUntil([] { return game().m_pEditor != nullptr; }));
        ASSERT_TRUE(choose("focusedItem", "Editor"));
        ASSERT_TRUE(waitForMenu("currentMenuName", "EditorHud"));
        runFrames(kSettleFrames);
        pressMenuKey(kKeyEsc, kVirtualEscape);
        ASSERT_TRUE(waitForMenu("currentMenuName", "EditorMenu"));
        ASSERT_TRUE(choose("focusedItem", "ExampleTracks"));
        ASSERT_TRUE(waitForMenu("currentMenuName", "EditorTracks"));
        ASSERT_TRUE(choose("focusedTrackId", "1000"));
        ASSERT_TRUE(waitForMenu("currentMenuName", "EditorMenu"));
        ASSERT_TRUE(waitForMenu("editorBusy", "false"));
        ASSERT_TRUE(choose("focusedItem", "Edit"));
        ASSERT_TRUE(waitForMenu("currentMenuName", "EditorHud"));
        ASSERT_TRUE(runUntil([] { return game().m_pTrack->getState() >= Track::StateLoaded; }));
        runFrames(kSettleFrames);
        ASSERT_EQ(game().m_pEditor->getStateType(), EditorState::TypeMain);
    }
};

} // namespace editor_main_in_game
