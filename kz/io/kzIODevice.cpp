/*
 * Routes a device's events to one listener per category and buffers data items in an input and an
 * output ring. dispatchMessage picks the route by mode; in buffered mode data goes into m_input
 * and a notice is queued, after which readBuffered or the CodeInput query empties the ring. Output
 * enters through bufferOutput and leaves through pushOutput, which calls the virtual write. m_lock
 * guards the flags and these two rings, while listener changes and teardown run through
 * IOSubSystem::callOnIOThread.
 */
#include "kz/io/kzIODevice.h"

#include "kz/base/kzLogSink.h"
#include "kz/io/kzIODeviceManager.h"
#include "kz/io/kzIODispatcher.h"
#include "kz/io/kzIODriver.h"
#include "kz/io/kzIOEventListener.h"
#include "kz/io/kzIOSubSystem.h"

#include <utility>

namespace kz::io {

namespace {

// Appends every item of a data event's queue to a ring, leaving the event's queue as it was (each
// item is rotated to its back, which needs no allocation). The caller holds the device lock.
void appendItems(IODataQueue& ring, const IOEvent& event)
{
    IODataQueue* items = static_cast<IODataQueue*>(event.m_data);
    if (items == nullptr)
        return;
    // The count is fixed before the loop because the queue is refilled as it is read: with A, B, C
    // queued, three turns append A, B, C to the ring and leave the queue as A, B, C again.
    const int count = items->getCount();
    IOData* item = nullptr;
    for (int i = 0; i < count && items->pop(item); ++i) {
        ring.push(item);
        items->push(item);
    }
}

} // namespace

IODevice::IODevice(uint8_t type, const Settings& settings)
    : m_type(type), m_input(2), m_output(2), m_outputTaken(2), m_inputTaken(2), m_settings(settings)
{
    // Starting from the default listener instead of null lets deliver call through the pointer
    // without a check.
    for (std::atomic<IOEventListener*>& listener : m_listeners)
        listener.store(IOEventListener::getDefault(), std::memory_order_relaxed);
}

IODevice::~IODevice()
{
    // A derived destructor that has already left the I/O thread set this flag, so the round trip
    // is not made twice.
    if (!m_leftIOThread)
        leaveIOThread(nullptr);
    if (IOSubSystem* subsystem = IOSubSystem::getInstance())
        subsystem->getDeviceManager().removeDevice(this);
}

bool IODevice::leaveIOThread(const std::function<void()>& detach)
{
    // detach runs before the queues are emptied: once the device's ways in are cut, they cannot
    // add new records behind the drop.
    m_leftIOThread = IOSubSystem::callOnIOThread([&] {
        if (detach)
            detach();
        dropQueuedMessages();
    });
    if (!m_leftIOThread)
        KZ_LOG_ERROR("A device of type %u could not leave the I/O thread: it is stuck inside a handler\n",
                     static_cast<unsigned>(m_type));
    return m_leftIOThread;
}

void IODevice::open()
{
    m_state = StateOpen;
    // A setting outside 1 to 3 leaves m_mode alone, so a new device whose setting is 0 stays in
    // ModeDirect.
    const int32_t mode = m_settings.m_mode.value;
    if (mode >= ModeDirect && mode <= ModeConcurrent)
        m_mode = static_cast<uint8_t>(mode);
    if (IOSubSystem* subsystem = IOSubSystem::getInstance())
        subsystem->getDeviceManager().addDevice(this);
    else
        KZ_LOG_WARNING("No I/O subsystem: device of type %u is not registered\n", static_cast<unsigned>(m_type));
}

void IODevice::reset()
{
    clearDevice();
    if (IOSubSystem* subsystem = IOSubSystem::getInstance())
        subsystem->getDeviceManager().removeDevice(this);
    // Sent after clearDevice, which would otherwise remove this event from the message queue again
    // in buffered mode.
    dispatchMessage(IOEvent(IOEvent::CodeReset, 0, nullptr));
}

void IODevice::resetKeepingIndex()
{
    clearDevice();
    dispatchMessage(IOEvent(IOEvent::CodeReset, 0, nullptr));
}

// State, mode, listeners and settings survive the clearing. The queues are emptied after m_lock is
// released, so the device lock is not held while the dispatchers take their own locks.
void IODevice::clearDevice()
{
    m_status = 0;
    m_lock.enter();
    m_flags = 0;
    m_input.clear();
    m_output.clear();
    m_lock.leave();
    dropQueuedMessages();
}

void IODevice::dropQueuedMessages()
{
    IOSubSystem* subsystem = IOSubSystem::getInstance();
    if (subsystem == nullptr)
        return;
    // Both queues are searched because interrupts for the I/O thread wait in the first and
    // buffered messages in the second.
    subsystem->getDeviceDispatcher().removeMessagesFor(this);
    subsystem->getMessageDispatcher().removeMessagesFor(this);
}

bool IODevice::connect(void*)
{
    m_state = StateConnected;
    return true;
}

void IODevice::close(bool)
{
    m_state = StateClosed;
}

// A device that does not override read and write reports -1; pushOutput passes that value on to
// its caller.
int32_t IODevice::read(void*)
{
    return -1;
}

int32_t IODevice::write(void*, void*)
{
    return -1;
}

void IODevice::control(int32_t) {}

void IODevice::update() {}

bool IODevice::setListener(uint8_t category, IOEventListener* listener)
{
    if (category == IOEvent::CategoryNone || category >= IOEvent::kCategoryCount)
        return false;
    // A null listener puts the default one back, so the slot does not become null.
    IOEventListener* chosen = listener != nullptr ? listener : IOEventListener::getDefault();
    // The I/O thread may be delivering to the old listener right now: its owner may free it
    // once this returns.
    const bool changed = IOSubSystem::callOnIOThread([this, category, chosen] { m_listeners[category].store(chosen); });
    if (!changed)
        KZ_LOG_ERROR("A device of type %u kept its listener of category %u: the I/O thread did not take the change\n",
                     static_cast<unsigned>(m_type), static_cast<unsigned>(category));
    return changed;
}

IOEventListener* IODevice::getListener(uint8_t category) const
{
    // An index past the table gives the default listener, so deliver still has a target for an
    // event with an odd category.
    return category < IOEvent::kCategoryCount ? m_listeners[category].load() : IOEventListener::getDefault();
}

uint32_t IODevice::getFlags()
{
    m_lock.enter();
    const uint32_t flags = m_flags;
    m_lock.leave();
    return flags;
}

int IODevice::getInputCount()
{
    m_lock.enter();
    const int count = m_input.getCount();
    m_lock.leave();
    return count;
}

int IODevice::getOutputCount()
{
    m_lock.enter();
    const int count = m_output.getCount();
    m_lock.leave();
    return count;
}

void IODevice::deliver(const IOEvent& event)
{
    // The message is a temporary that ends with this statement, so a listener must copy whatever
    // it wants to keep of it.
    getListener(event.m_category)->onEvent(IOMessage(event, this, IOMessage::KindMessage));
}

void IODevice::dispatchMessage(IOEvent event)
{
    // The event was taken by value, so this mark does not reach the caller's copy.
    event.m_operation = IOEvent::OperationDeliver;
    switch (m_mode) {
    case ModeDirect:
        deliver(event);
        break;
    case ModeBuffered: {
        IOSubSystem* subsystem = IOSubSystem::getInstance();
        if (subsystem == nullptr) {
            KZ_LOG_ERROR("No I/O subsystem: event of device type %u dropped\n", static_cast<unsigned>(m_type));
            break;
        }
        if (event.m_category == IOEvent::CategoryData) {
            // One notice covers all data until the mark is cleared. Two events of 3 items each,
            // with no read between them, leave 6 items in m_input and one CodeInputAvailable
            // message: the first bufferInput returns false, the second true.
            if (bufferInput(event))
                break;
            IOEvent available(IOEvent::CodeInputAvailable, 0, nullptr);
            available.m_operation = IOEvent::OperationDeliver;
            subsystem->getMessageDispatcher().addMessage(IOMessage(available, this));
        } else {
            subsystem->getMessageDispatcher().addMessage(IOMessage(event, this));
        }
        break;
    }
    case ModeConcurrent:
        IODispatcher::requestInterrupt(this, IOInterrupt::TypeTask, event);
        break;
    // ModeNone ends here too: the event is dropped without a log line.
    default:
        break;
    }
}

bool IODevice::bufferInput(const IOEvent& event)
{
    m_lock.enter();
    appendItems(m_input, event);
    // The old mark is read and the new one set in the same locked section as the append, so of
    // several producers only the first sees false and posts the notice.
    const bool wasPending = (m_flags & kFlagInputPending) != 0;
    m_flags |= kFlagInputPending;
    const int count = m_input.getCount();
    m_lock.leave();
    if (count > kBufferedInputWarning)
        KZ_LOG_WARNING("Now %u input data items buffered -- is IO device being polled?\n", static_cast<unsigned>(count));
    return wasPending;
}

int IODevice::readBuffered(IODataQueue& queue)
{
    int moved = 0;
    m_lock.enter();
    IOData* item = nullptr;
    // Room is checked before the pop, so an item that does not fit stays in m_input. One slot is
    // left free: an empty queue of capacity 4 takes 3 items and does not have to grow.
    while (!m_input.isEmpty() && queue.getCount() < queue.getCapacity() - 1 && m_input.pop(item)) {
        queue.push(item);
        ++moved;
    }
    // While the mark stays set, bufferInput reports input as pending and no new notice is queued,
    // so a reader that left items behind has to come back without being told.
    const int remaining = m_input.getCount();
    if (remaining > 0)
        m_flags |= kFlagInputPending;
    else
        m_flags &= ~kFlagInputPending;
    m_lock.leave();
    if (remaining > 0)
        KZ_LOG_WARNING("Not all buffered data was read -- %u packets remaining\n", static_cast<unsigned>(remaining));
    return moved;
}

// Nothing here schedules the write. A result of false tells the caller that no flush was pending
// before this event.
bool IODevice::bufferOutput(const IOEvent& event)
{
    m_lock.enter();
    appendItems(m_output, event);
    const bool wasPending = (m_flags & kFlagOutputPending) != 0;
    m_flags |= kFlagOutputPending;
    const int count = m_output.getCount();
    m_lock.leave();
    if (count > kBufferedInputWarning)
        KZ_LOG_WARNING("Now %u out data items buffered -- is network thread dead or io message pool exhausted?\n",
                       static_cast<unsigned>(count));
    return wasPending;
}

int32_t IODevice::pushOutput()
{
    // The ring is taken whole under the lock and written outside it: the write may send, post
    // events and let other threads buffer more output meanwhile.
    m_lock.enter();
    // An unmarked flush is only warned about: the swap and the write still happen, possibly with
    // an empty ring.
    if ((m_flags & kFlagOutputPending) == 0)
        KZ_LOG_WARNING("Output flushed when no packets pending!\n");
    // m_outputTaken was cleared after the last write, so m_output starts again empty. write must
    // not call pushOutput itself, as that would swap away the ring it is reading.
    std::swap(m_output, m_outputTaken);
    m_flags &= ~kFlagOutputPending;
    m_lock.leave();
    const int32_t result = write(&m_outputTaken, nullptr);
    m_outputTaken.clear();
    return result;
}

void IODevice::handleQuery(IOEvent& event)
{
    if (event.m_category == IOEvent::CategoryData) {
        // The return value of read is discarded, so a result has to travel through m_data.
        read(event.m_data);
        return;
    }
    if (event.m_category != IOEvent::CategoryControl)
        return;
    // The answer overwrites the code that carried the question. CodeClose gives 1 for every state
    // but StateConnected, so a device that was just created or opened also counts as closed.
    switch (event.m_code) {
    case IOEvent::CodeConnect:
        event.m_code = m_state == StateConnected ? 1 : 0;
        break;
    case IOEvent::CodeClose:
        event.m_code = m_state != StateConnected ? 1 : 0;
        break;
    case IOEvent::CodeStatus:
        event.m_code = m_status;
        break;
    case IOEvent::CodeInput: {
        // The ring is taken whole under the lock and handed on outside it: the listener may call
        // back into the device, and input that arrives meanwhile stays for the next query.
        m_lock.enter();
        std::swap(m_input, m_inputTaken);
        m_flags &= ~kFlagInputPending;
        m_lock.leave();
        IOEvent input(IOEvent::CodeInput, &m_inputTaken);
        input.m_operation = IOEvent::OperationDeliver;
        getListener(IOEvent::CategoryData)->onEvent(IOMessage(input, this, IOMessage::KindMessage));
        // The listener has to take the items during onEvent, since the ring is emptied as soon as
        // it returns.
        m_inputTaken.clear();
        break;
    }
    default:
        break;
    }
}

void IODevice::handleCommand(IOEvent& event)
{
    if (event.m_category == IOEvent::CategoryData) {
        // The same pointer fills both arguments, whereas pushOutput passes its ring and null.
        write(event.m_data, event.m_data);
        return;
    }
    if (event.m_category != IOEvent::CategoryControl)
        return;
    switch (event.m_code) {
    case IOEvent::CodeReset:
        reset();
        break;
    case IOEvent::CodeConnect:
        connect(event.m_data);
        break;
    case IOEvent::CodeClose:
        close(event.m_argument != 0);
        break;
    case 7:
        control(2);
        break;
    case 8:
        control(1);
        break;
    case 9:
        control(3);
        break;
    // As a command this code flushes output; as a query it hands over input.
    case IOEvent::CodeInput:
        pushOutput();
        break;
    default:
        break;
    }
}

} // namespace kz::io
