#pragma once

#include "kz/base/kzRingQueue.h"

#include <cstdint>

namespace kz::io {

class IODevice;

// One payload item of a data event; the network stack's packets derive from it. The I/O layer
// only moves the pointers and never deletes an item, so the base adds nothing to a packet's
// descriptor (packets live in ring slots, not on the heap).
class IOData {};

// The payload of a data event: a queue of items, oldest first.
using IODataQueue = RingQueue<IOData*>;

// What a device hands on: a data event (its data points at an IODataQueue) or a control event (a
// code with a byte argument). Small, passed by copy.
struct IOEvent {
    enum Category : uint8_t {
        CategoryNone = 0,
        CategoryData = 1,
        CategoryControl = 2,
    };
    static constexpr uint8_t kCategoryCount = 3;

    enum Operation : uint8_t {
        OperationNone = 0,
        OperationQuery = 1,
        OperationCommand = 2,
        OperationDeliver = 3,
    };

    // Control codes of events; codes 4 to 10 also name the queries and commands of IODevice.
    enum Code : uint8_t {
        CodeReset = 3,
        CodeConnect = 4,
        CodeClose = 5,
        CodeStatus = 6,
        CodeInputAvailable = 8,
        CodeInput = 10,
    };

    IOEvent() = default;
    // A data event.
    IOEvent(uint8_t code, void* data) : m_category(CategoryData), m_code(code), m_data(data) {}
    // A control event.
    IOEvent(uint8_t code, uint8_t argument, void* data)
        : m_category(CategoryControl), m_code(code), m_argument(argument), m_data(data)
    {
    }

    uint8_t m_category = CategoryNone;
    uint8_t m_operation = OperationNone;
    uint8_t m_code = 0;
    uint8_t m_argument = 0;
    void* m_data = nullptr;
};

// A queued record: the event and its target device. Records of kind Interrupt are the IOMessage
// part of an IOInterrupt, which the consumer recovers by down-cast.
struct IOMessage {
    enum Kind : uint32_t {
        KindNone = 0,
        KindMessage = 1,
        KindInterrupt = 2,
    };

    IOMessage() = default;
    IOMessage(const IOEvent& event, IODevice* device, uint32_t kind = KindMessage)
        : m_event(event), m_device(device), m_kind(kind)
    {
    }

    IOEvent m_event;
    IODevice* m_device = nullptr;
    uint32_t m_kind = KindNone;
};

} // namespace kz::io
