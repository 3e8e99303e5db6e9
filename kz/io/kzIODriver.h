#pragma once

#include "kz/io/kzIOEvent.h"
#include "kz/thread/kzTask.h"

#include <cstdint>

namespace kz::io {

// An event to be carried out for a device away from its producer: on the I/O thread (type 1) or
// as a task of the task manager (type 2). Running it calls the driver of the device's type.
class IOInterrupt : public thread::Task, public IOMessage {
public:
    enum Type : uint32_t {
        TypeNone = 0,
        TypeIOThread = 1,
        TypeTask = 2,
    };

    IOInterrupt(IODevice* device, uint32_t type, const IOEvent& event)
        : IOMessage(event, device, KindInterrupt), m_type(type)
    {
    }

    void run() override;

    uint32_t getType() const { return m_type; }

private:
    uint32_t m_type;
};

// Carries out interrupts for the devices of one type.
class IODriver {
public:
    using Handler = void (IODriver::*)(IOInterrupt& interrupt);

    virtual ~IODriver() = default;

    // The handler for an event category; the same one for both.
    virtual Handler getHandler(uint8_t category);

    // By the event's operation: query and command go to the device's handlers, deliver hands the
    // event to the device's listener for its category; operation 0 is reported.
    void onInterrupt(IOInterrupt& interrupt);
};

} // namespace kz::io
