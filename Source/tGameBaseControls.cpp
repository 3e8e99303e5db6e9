// GameBase's control layouts and the menu input it forwards to the menu movies.
#include "Source/GameStates/tGameState.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/tControlLayout.h"
#include "Source/tGameBase.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

using kz::controls::GameControlMapper;
using kz::event::DeviceInfo;
using kz::event::EventManager;

namespace {

GameControlMapper* controlMapper()
{
    return kz::getService<GameControlMapper>();
}

enum class Change { Bind, Unbind };

// Binds or unbinds, on every listed device, the layout that layoutOf gives for that device.
template <typename LayoutOf>
void changeBindings(Change change, LayoutOf layoutOf)
{
    // Without the mapper or the event manager nothing is bound or unbound, and the caller is not
    // told.
    GameControlMapper* mapper = controlMapper();
    auto* events = kz::getService<EventManager>();
    if (mapper == nullptr || events == nullptr)
        return;
    for (const DeviceInfo* device : events->getDevices()) {
        if (device == nullptr)
            continue;
        const ControlLayout layout = layoutOf(*device);
        for (const ControlLayout::Binding& binding : layout) {
            // A binding is identified by game control, device id and device control together.
            // Unbinding therefore has to produce the same three values as binding did, and
            // layoutOf must give the same layout both times.
            if (change == Change::Bind)
                mapper->bind(binding.m_gameControl, device->getId(), binding.m_deviceControl);
            else
                mapper->unbind(binding.m_gameControl, device->getId(), binding.m_deviceControl);
        }
    }
}

// The same for a layout that depends on the device's kind alone.
void changeBindings(Change change, ControlLayout (*layoutOfKind)(uint32_t deviceClass))
{
    // The lambda captures a variable and so cannot turn into a function pointer; the call goes to
    // the template above and not back into this overload.
    changeBindings(change, [layoutOfKind](const DeviceInfo& device) { return layoutOfKind(device.getClass()); });
}

// The press flags, release flags and values of every control of every user.
void resetControls()
{
    if (GameControlMapper* mapper = controlMapper())
        mapper->reset();
}

} // namespace

bool GameBase::isReplayState() const
{
    // Without a game state the answer is false, which selects the layouts for everything but a
    // replay.
    return m_pGameState != nullptr && m_pGameState->getTypeId() == GameState::TypeReplay;
}

void GameBase::registerPadControls()
{
    changeBindings(Change::Bind, &ControlLayout::padMenu);
}

void GameBase::unregisterPadControls()
{
    // The flags are cleared before the bindings go, so that a control held down at this moment
    // does not remain marked as pressed. The other unregister methods keep the same order.
    resetControls();
    changeBindings(Change::Unbind, &ControlLayout::padMenu);
}

void GameBase::registerKeyboardControls()
{
    // The state is read once, so all devices get the same variant of the layout.
    const bool replay = isReplayState();
    changeBindings(Change::Bind, [replay](const DeviceInfo& device) {
        return ControlLayout::keyboardMenu(device.getClass(), replay);
    });
}

void GameBase::unregisterKeyboardControls()
{
    resetControls();
    // The variant is worked out again and not remembered from registering. The game state must
    // therefore still be of the same kind, replay or not, for the bindings to match; call this
    // before the state is exchanged.
    const bool replay = isReplayState();
    changeBindings(Change::Unbind, [replay](const DeviceInfo& device) {
        return ControlLayout::keyboardMenu(device.getClass(), replay);
    });
}

void GameBase::registerGameplayControls()
{
    // The options' assignment of devices to players is applied before the riding layout is bound;
    // unregisterGameplayControls goes back to the default players.
    assignDevicesToPlayers();
    const bool replay = isReplayState();
    changeBindings(Change::Bind, [this, replay](const DeviceInfo& device) {
        return ControlLayout::riding(device.getClass(), readRidingBindings(device.getPort()), replay, false);
    });
}

void GameBase::unregisterGameplayControls()
{
    resetControls();
    restoreDefaultPlayers();
    const bool replay = isReplayState();
    // The riding controls are read from the options anew for each device, by its port, just as
    // they were for binding.
    changeBindings(Change::Unbind, [this, replay](const DeviceInfo& device) {
        return ControlLayout::riding(device.getClass(), readRidingBindings(device.getPort()), replay, true);
    });
}

void GameBase::registerEditorControls()
{
    changeBindings(Change::Bind, &ControlLayout::editor);
}

void GameBase::unregisterEditorControls()
{
    resetControls();
    changeBindings(Change::Unbind, &ControlLayout::editor);
}

void GameBase::registerGarageControls()
{
    changeBindings(Change::Bind, &ControlLayout::garage);
}

void GameBase::unregisterGarageControls()
{
    resetControls();
    changeBindings(Change::Unbind, &ControlLayout::garage);
}

void GameBase::enterObjectPickerControls()
{
    // The picker's layout is added on top of the editor's; of the editor's own bindings only the
    // menu key is taken away. The press flags are not reset, unlike in the unregister methods.
    changeBindings(Change::Bind, &ControlLayout::objectPicker);
    changeBindings(Change::Unbind, &ControlLayout::editorMenuKey);
}

void GameBase::leaveObjectPickerControls(bool restoreMenuKey)
{
    // With restoreMenuKey false the editor's menu key stays unbound, and the caller has to see to
    // it.
    changeBindings(Change::Unbind, &ControlLayout::objectPicker);
    if (restoreMenuKey)
        changeBindings(Change::Bind, &ControlLayout::editorMenuKey);
}

void GameBase::registerInputDevices()
{
    auto* events = kz::getService<EventManager>();
    if (events == nullptr)
        return;
    for (DeviceInfo* device : events->getDevices()) {
        // Devices of other classes get no entry in the options.
        if (device != nullptr && (device->getClass() == DeviceInfo::ClassGamepad ||
                                  device->getClass() == DeviceInfo::ClassKeyboard))
            storeInputDevice(device);
    }
}

void GameBase::sendKey(uint32_t key, bool pressed)
{
    sendMenuKey(0, key, pressed);
}

// The device is kept in the options under its slot (its port).
void GameBase::storeInputDevice(kz::event::DeviceInfo* device)
{
    // The port used as the slot here is the same number that the riding layouts pass to
    // readRidingBindings, so both sides must go on using it.
    if (device != nullptr && m_pProfile != nullptr && m_pProfile->m_options != nullptr)
        m_pProfile->m_options->setDeviceMapping(device, device->getPort());
}
// Without a profile every slot has none (all 0), so its riding actions stay on device control 0,
// which no pad or keyboard control uses.
ControlLayout::RidingBindings GameBase::readRidingBindings(uint32_t deviceSlot) const
{
    ControlLayout::RidingBindings bindings{};
    if (m_pProfile == nullptr || m_pProfile->m_options == nullptr)
        return bindings;
    // The options must be loaded before the first getBinding below.
    m_pProfile->m_options->ensureLoaded();
    for (uint32_t slot = 0; slot < static_cast<uint32_t>(ControlLayout::kRidingActionCount); ++slot)
        bindings.m_controls[slot] = m_pProfile->m_options->getBinding(slot, deviceSlot);
    return bindings;
}
void GameBase::assignDevicesToPlayers()
{
    // Without a profile or its options the devices keep the players they have.
    if (m_pProfile != nullptr && m_pProfile->m_options != nullptr)
        m_pProfile->m_options->applyPlayerAssignments();
}
// Keyboard 1 and pad 1 to player 0, keyboard 2 and pad 2 to player 1, pad 3 to player 2, pad 4 to
// player 3.
void GameBase::restoreDefaultPlayers()
{
    if (m_pProfile != nullptr && m_pProfile->m_options != nullptr)
        m_pProfile->m_options->resetDevicePlayers();
}
