#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/event/kzEventAdapter.h"
#include "kz/input/kzGameControlEventListener.h"

#include <cstdint>
#include <functional>

namespace kz {
class DBNode;
}

namespace kz::event {
class EventOperator;
}

namespace kz::controls {

// Per-player game controls fed by device events: values, press and release flags since the
// last clear, and auto-repeat pulses. Device controls are bound to game controls by the key
// device id × 65536 + control id. Main thread only.
class GameControlMapper : public event::EventAdapter<GameControlEventListener> {
public:
    static constexpr uint32_t kUserCount = 4;
    static constexpr uint32_t kControlCount = 256;

    struct PointerState {
        int32_t m_x;
        int32_t m_y;
        int32_t m_dx;
        int32_t m_dy;
        int32_t m_wheel;
    };

    // Milliseconds for getRepeat; the engine clock unless a test gives its own.
    using Clock = std::function<uint32_t()>;

    GameControlMapper();
    ~GameControlMapper() override;
    GameControlMapper(const GameControlMapper&) = delete;
    GameControlMapper& operator=(const GameControlMapper&) = delete;

    // The program's mapper (service 9), read by the menu control queries.
    static GameControlMapper* getGlobal() { return s_global; }
    static void setGlobal(GameControlMapper* mapper) { s_global = mapper; }

    // Out-of-range users or controls read 0 and false.
    int32_t getValue(uint32_t user, uint32_t gameControl) const;
    bool wasPressed(uint32_t user, uint32_t gameControl) const;
    bool wasReleased(uint32_t user, uint32_t gameControl) const;
    // The value on the frame of a press, 6 intervals later, then once every interval while held;
    // 0 otherwise.
    int32_t getRepeat(uint32_t user, uint32_t gameControl, uint32_t interval);

    void clearPressed();
    void clearReleased();
    // Zeroes the flags and the values; bindings stay.
    void reset();

    void bind(uint32_t gameControl, uint32_t deviceId, uint32_t controlId);
    void unbind(uint32_t gameControl, uint32_t deviceId, uint32_t controlId);
    void unbindAll(uint32_t gameControl);
    bool isBound(uint32_t deviceId, uint32_t controlId) const;
    const DynamicArray<uint32_t>& getBindings(uint32_t gameControl) const;

    const PointerState& getPointerState() const { return m_pointer; }

    // A new tree "root" with one child "key0", "key1", ... per binding whose device the event
    // manager knows, each with "deviceName", "deviceID" and "controlID". The caller owns it;
    // null for a control out of range.
    DBNode* describeBindings(uint32_t gameControl) const;

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    void setClock(Clock clock);
    // The device table describeBindings asks; the event manager's instance when none is given.
    void setEventOperator(event::EventOperator* events) { m_events = events; }

    static uint32_t bindingKey(uint32_t deviceId, uint32_t controlId)
    {
        return deviceId * 65536u + controlId;
    }

protected:
    bool handleEvent(const event::Event& event) override;

private:
    struct ControlState {
        int32_t m_value;
        uint32_t m_pressed;
        uint32_t m_released;
        uint32_t m_stamp;
    };

    ControlState* state(uint32_t user, uint32_t gameControl);
    const ControlState* state(uint32_t user, uint32_t gameControl) const;
    void notify(uint32_t gameControl, const event::Event& event);

    ControlState m_states[kUserCount * kControlCount];
    DynamicArray<uint32_t> m_bindings[kControlCount];
    // Binding key to the game controls bound to it, in binding order.
    HashMap<uint32_t, DynamicArray<uint32_t>*> m_keyControls;
    PointerState m_pointer;
    bool m_enabled;
    Clock m_clock;
    event::EventOperator* m_events = nullptr;

    static inline GameControlMapper* s_global = nullptr;
};

} // namespace kz::controls
