#pragma once

#include "kz/io/kzIODeviceSettings.h"
#include "kz/io/kzIOEvent.h"
#include "kz/base/kzSpinCriticalSection.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace kz::io {

class IOEventListener;

// Base of the devices that produce I/O events (the network stack's sockets). How an event reaches
// the listener of its category depends on the delivery mode: at once on the producing thread,
// through the main thread's message dispatcher, or as an interrupt.
class IODevice {
public:
    using Settings = IODeviceSettings;

    enum State : uint8_t {
        StateCreated = 0,
        StateOpen = 1,
        StateClosed = 2,
        StateConnected = 3,
    };

    enum Mode : uint8_t {
        ModeNone = 0,
        ModeDirect = 1,
        ModeBuffered = 2,
        ModeConcurrent = 3,
    };

    static constexpr uint32_t kFlagInputPending = 1u << 1;
    static constexpr uint8_t kMaximumType = 6;
    // More buffered input items than this are warned about.
    static constexpr int kBufferedInputWarning = 16;

    IODevice(uint8_t type, const Settings& settings);
    // Leaves the I/O thread (unless a derived device did) and the device manager, so that
    // nothing reaches a deleted device.
    virtual ~IODevice();
    IODevice(const IODevice&) = delete;
    IODevice& operator=(const IODevice&) = delete;

    // State open, delivery mode from the settings (a mode the settings do not give keeps the
    // current one), registered with the device manager.
    virtual void open();
    // Clears the flags and rings, drops the device's queued records, leaves the device manager
    // and announces itself with a control event of code 3.
    virtual void reset();
    virtual bool connect(void* data);
    virtual void close(bool hard);
    virtual int32_t read(void* data);
    virtual int32_t write(void* data, void* extra);
    // The operation commands 7, 8 and 9 call with 2, 1 and 3.
    virtual void control(int32_t value);
    virtual void update();

    // Sends an event to the listener of its category by the delivery mode.
    void dispatchMessage(IOEvent event);
    // Hands the event to the listener of its category on the calling thread.
    void deliver(const IOEvent& event);

    // Appends the items of a data event to the input ring and marks input pending; true when it
    // was pending already.
    bool bufferInput(const IOEvent& event);
    // Moves buffered input to the queue, oldest first, while it has room; the pending mark then
    // stays set exactly when items remain. Returns how many moved.
    int readBuffered(IODataQueue& queue);
    // Appends the items of a data event to the output ring and marks output pending; true when it
    // was pending already.
    bool bufferOutput(const IOEvent& event);
    // Takes the output ring under the lock, clears the pending mark, then hands the packets to
    // write outside the lock. Called on the thread that serves the device's output.
    int32_t pushOutput();

    // The queries and commands of the device, answered in the event's code byte. Query 10 hands
    // the input ring to the data listener outside the device lock; queries run on the I/O thread,
    // as pushOutput's writes do.
    void handleQuery(IOEvent& event);
    void handleCommand(IOEvent& event);

    // Changed on the I/O thread (IOSubSystem::callOnIOThread): once it returns true, the I/O
    // thread no longer delivers to the listener the category had. False, logged, when the I/O
    // thread is stuck inside a handler: the old listener stays and must be kept.
    bool setListener(uint8_t category, IOEventListener* listener);
    IOEventListener* getListener(uint8_t category) const;

    uint8_t getType() const { return m_type; }
    uint8_t getState() const { return m_state; }
    uint8_t getMode() const { return m_mode; }
    void setMode(uint8_t mode) { m_mode = mode; }
    uint8_t getStatus() const { return m_status; }
    void setStatus(uint8_t status) { m_status = status; }
    int32_t getIndex() const { return m_index; }
    void setIndex(int32_t index) { m_index = index; }
    uint32_t getFlags();
    int getInputCount();
    int getOutputCount();
    Settings& getSettings() { return m_settings; }

    static constexpr uint32_t kFlagOutputPending = 1u << 2;

protected:
    // What reset does, except that the device keeps its index in the device manager (for devices
    // whose number keys tables for their whole life).
    void resetKeepingIndex();
    // For the destructor of a derived device, before its own members go: on the I/O thread,
    // runs detach (which cuts the device's own ways in: descriptor, timers, tables) and drops the
    // device's queued records. Once it returns true, nothing on the I/O thread reaches the device.
    // False, logged, when the I/O thread is stuck inside a handler: detach has not run, and the
    // device is marked as not having left (the destructor tries again).
    bool leaveIOThread(const std::function<void()>& detach);

    uint8_t m_type;
    uint8_t m_state = StateCreated;
    uint8_t m_mode = ModeDirect;
    uint8_t m_status = 0;
    int32_t m_index = -1;
    uint32_t m_flags = 0;
    thread::SpinCriticalSection m_lock;
    // Written on the I/O thread, read by the threads that deliver the device's events.
    std::atomic<IOEventListener*> m_listeners[IOEvent::kCategoryCount];
    IODataQueue m_input;
    IODataQueue m_output;
    // The output that pushOutput is writing; only its thread touches it.
    IODataQueue m_outputTaken;
    // The input that query 10 is handing to the listener; only its thread touches it.
    IODataQueue m_inputTaken;
    Settings m_settings;

private:
    void clearDevice();
    void dropQueuedMessages();

    bool m_leftIOThread = false;
};

} // namespace kz::io
