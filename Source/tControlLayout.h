#pragma once

#include <cstdint>

// The bindings of one control layout for one input device: which device control drives which
// game control. Each layout is a function of the device's kind (a layout has no bindings for the
// kinds it does not serve), of the device slot's riding bindings where it uses them, and of
// whether the game shows a replay. GameBase's register and unregister operations bind or unbind
// a layout's bindings on every device the event manager lists.
class ControlLayout {
public:
    struct Binding {
        uint32_t m_gameControl;
        uint32_t m_deviceControl;

        bool operator==(const Binding& other) const = default;
    };

    // The device control chosen in the options for each riding action of a device slot.
    static constexpr int kRidingActionCount = 10;
    struct RidingBindings {
        uint8_t m_controls[kRidingActionCount] = {};
    };

    static constexpr int kMaxBindings = 32;

    ControlLayout() = default;
    // The first kMaxBindings of the given bindings.
    ControlLayout(const Binding* bindings, int count);

    // Menu layout of pads.
    static ControlLayout padMenu(uint32_t deviceClass);
    // Menu layout of keyboards; the replay swaps it for a few keys of its own.
    static ControlLayout keyboardMenu(uint32_t deviceClass, bool replay);
    // Riding layout of pads and keyboards. A pad outside the replay also gets the pad defaults,
    // each only where no riding binding uses its pad control; forRemoval lists every default, so
    // that unbinding takes off whatever an earlier binding added.
    static ControlLayout riding(uint32_t deviceClass, const RidingBindings& riding, bool replay, bool forRemoval);
    // The editor's mouse and keyboard layout, without the object picker's change.
    static ControlLayout editor(uint32_t deviceClass);
    // The garage's mouse and keyboard layout.
    static ControlLayout garage(uint32_t deviceClass);
    // The keyboard key that opens the editor's menu, which the object picker takes over, and the
    // picker's own use of that key.
    static ControlLayout editorMenuKey(uint32_t deviceClass);
    static ControlLayout objectPicker(uint32_t deviceClass);

    int getCount() const { return m_count; }
    const Binding& operator[](int index) const { return m_bindings[index]; }
    const Binding* begin() const { return m_bindings; }
    const Binding* end() const { return m_bindings + m_count; }

private:
    void add(uint32_t gameControl, uint32_t deviceControl);
    void addAll(const Binding* bindings, int count);

    Binding m_bindings[kMaxBindings];
    int m_count = 0;
};
