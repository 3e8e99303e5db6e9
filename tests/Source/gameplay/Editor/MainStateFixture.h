#pragma once

// The editor over a headless track with its main state, fed as the game feeds it: pad, keyboard
// and mouse events of player 0 posted through the event manager into the control mapper with the
// editor's layouts.

#include "Source/gameplay/Editor/States/tEditorStateMain.h"
#include "Source/DelayedOperation/tDelayedOperation.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tDialogHandler.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "Source/tGameControlNames.h"
#include "Source/tGameControls.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/event/kzEventProvider.h"
#include "kz/event/kzMouseEvent.h"
#include "kz/event/kzProviderService.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/kzTexture.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/input/kzMenuControls.h"
#include "kz/input/kzXboxEventProvider.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadManager.h"
#include "platform/gfx/gfx.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/gameplay/Editor/EditorTestAccess.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/HeadlessSize.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectOnScreen.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShownFrameWatch.h"
#include "tests/support/SoundDoubles.h"
#include "tests/support/TrackFileScript.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace editor_main_state_fixture {

using kz::BaseObject;
using kz::event::DeviceInfo;
using kz::event::MouseEvent;
using Pad = kz::event::XboxEventProvider;
using Vec3 = kz::Vector3<float>;

// The keyboard provider's control numbers.
constexpr uint32_t kKeyTab = 7;
constexpr uint32_t kKeyCtrl = 9;
constexpr uint32_t kKeyShift = 11;
constexpr uint32_t kKeyEsc = 21;
constexpr uint32_t kKeyDelete = 99;
constexpr uint32_t key(char letter)
{
    return 32u + static_cast<uint32_t>(letter - 'A');
}

constexpr const char* kSounds[] = {"ZorvanKvq/UI_Editor/EditorItemGrab", "ZorvanKvq/UI_Editor/EditorItemPlace",
                                   "ZorvanKvq/UI_Editor/EditorItemDelete", "ZorvanKvq/Menu/MenuNote_A",
                                   "ZorvanKvq/Menu/MenuNote_B"};

// The editor over a headless track, its main state entered with the pad alone or with keyboard
// and mouse, and a keyboard, a mouse and a pad of player 0 feeding the game's control mapper.
class MainState : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        // Fresh states: what another test left in the shared ones does not carry over.
        deleteEditorStates();
        createEditorStates();
        PropertyKindsTrack::SetUp();
        m_events.addDevice(&m_keyboard);
        m_events.addDevice(&m_mouse);
        m_events.addDevice(&m_pad);
        m_events.addListener(&m_mapper, kz::event::Event::kAllTypes);
        m_mapper.setEventOperator(&m_events);
        kz::registerService(&m_mapper, kz::ServiceGameControlMapper);
        kz::registerService(&m_events, kz::ServiceEventManager);
        GameUtils::setActivePlayerSource([this] { return m_player; });
        for (const char* sound : kSounds)
            m_sound.addEvent(sound);
        kz::registerService(&m_sound, kz::ServiceSoundSystem);
    }
    void TearDown() override
    {
        if (m_editor->getState() == editorStates[EditorState::TypeMain])
            main().onExit();
        kz::unregisterService(kz::ServiceSoundSystem);
        // The sound service deletes the sounds it was asked to release; the double leaves that here.
        for (int id = 1; id <= m_sound.createdSources(); ++id)
            delete m_sound.source(id);
        GameUtils::setActivePlayerSource(nullptr);
        m_events.removeListener(&m_mapper);
        kz::unregisterService(kz::ServiceGameControlMapper);
        kz::unregisterService(kz::ServiceEventManager);
        PropertyKindsTrack::TearDown();
    }

    EditorStateMain& main() { return *static_cast<EditorStateMain*>(editorStates[EditorState::TypeMain]); }
    void enter(bool keyboardMouse)
    {
        m_editor->setEditorKind(1, keyboardMouse);
        m_editor->setState(editorStates[EditorState::TypeMain]);
    }
    // One frame of the main thread: the events posted before it, the state's frame, then the
    // mapper's flags cleared as the loop clears them before the next events. The editor's frame
    // counter moves as its logic tick moves it.
    void frame()
    {
        main().prepareTick();
        m_editor->advanceFrame();
        m_mapper.clearPressed();
        m_mapper.clearReleased();
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }

    void keyEvent(uint32_t code, bool down)
    {
        m_events.postEvent(kz::event::DigitalControlEvent(&m_keyboard, code, down ? 1 : 0, 0, 255, 0));
    }
    // Down and up within one frame.
    void tapKey(uint32_t code)
    {
        keyEvent(code, true);
        keyEvent(code, false);
    }
    void padButton(uint32_t control, bool down)
    {
        m_events.postEvent(kz::event::DigitalControlEvent(&m_pad, control, down ? 1 : 0));
    }
    void padAxis(uint32_t control, int32_t value)
    {
        m_events.postEvent(kz::event::AnalogControlEvent(&m_pad, control, value));
    }
    void mouseButton(bool down, uint32_t button = MouseEvent::ControlLeft)
    {
        m_events.postEvent(MouseEvent(&m_mouse, button, down ? MouseEvent::ActionPress : MouseEvent::ActionRelease, m_x,
                                      m_y, 0, 0, 0));
    }
    void mouseTo(int32_t x, int32_t y)
    {
        m_events.postEvent(MouseEvent(&m_mouse, 0, MouseEvent::ActionMove, x, y, x - m_x, y - m_y, 0));
        m_x = x;
        m_y = y;
    }
    void command(const char* name) { m_editor->queueUICommand(kz::String(name)); }
    // The crate selected (selection mode) with its object under the cursor.
    BaseObject* selectedCrate(const Vec3& at = Vec3(4, 0, 0))
    {
        BaseObject* made = crate(at);
        m_editor->selectObject(made);
        m_editor->setHovered(made, made);
        return made;
    }
    bool inTrack(BaseObject* object) const { return m_track->getObjects().contains(object); }
    int sounded(const char* name) { return m_sound.log().count(std::string("loadEvent ") + name); }

    kz::event::EventManager m_events;
    kz::controls::GameControlMapper m_mapper;
    DeviceInfo m_keyboard{DeviceInfo::ClassKeyboard, 0, 0};
    DeviceInfo m_mouse{DeviceInfo::ClassMouse, 0, 0};
    DeviceInfo m_pad{DeviceInfo::ClassGamepad, 0, 0};
    uint32_t m_player = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    zvtest::ScriptedSoundSystem m_sound;
};

} // namespace editor_main_state_fixture
