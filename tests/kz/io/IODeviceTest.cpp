/*
 * Exercises the I/O layer from a device down to its record queues. An event given to a device is
 * delivered at once, queued for a later dispatchMessages call, or handed to the task manager,
 * depending on the delivery mode; interrupts take a second queue, which dispatchAll drains through
 * the driver of the device type. The tests observe the results through a recording listener,
 * counters on the test device, queue counts, free pool bytes and text captured from stderr. The
 * I/O subsystem is a single shared instance, so a test creates it before its devices and destroys
 * it after them.
 */
#include "tests/kz/io/IOTestSupport.h"
#include "tests/kz/system/SettingsFill.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/io/kzIODispatcher.h"
#include "kz/io/kzIODriver.h"
#include "kz/system/kzComponentRegistry.h"
#include "kz/thread/kzTaskManager.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using io_test::RecordingListener;
using io_test::SubSystemScope;
using io_test::TestDevice;
using kz::io::IODataQueue;
using kz::io::IODevice;
using kz::io::IODispatcher;
using kz::io::IOEvent;
using kz::io::IOInterrupt;
using kz::io::IOMessage;

// The event carries no data pointer, which is what makes it arrive as a control event rather than
// a data event. The 0 is the event's argument.
IOEvent controlEvent(uint8_t code) { return IOEvent(code, 0, nullptr); }

// Keeps arrival order, so one comparison with a list of codes checks the number, the values and
// the order of the events together.
std::vector<uint8_t> codesOf(const std::vector<io_test::Received>& events)
{
    std::vector<uint8_t> codes;
    for (const io_test::Received& event : events)
        codes.push_back(event.code);
    return codes;
}

// Items whose addresses are all that matters.
struct Items {
    // The highest index the tests use is 17. A queue of capacity n holds n - 1 items, so the 64
    // below has room for all 40.
    kz::io::IOData data[40];
    IODataQueue queue{64};

    // Refills the one queue and returns an event pointing at it, so an earlier event from the same
    // Items then shows the new contents too. event(2, 3) queues data[2] to data[4]; first + count
    // must not exceed 40.
    IOEvent event(int first, int count)
    {
        queue.clear();
        for (int i = first; i < first + count; ++i)
            queue.push(&data[i]);
        return IOEvent(0, &queue);
    }
};

// ------------------------------------------------------------------------------------------------
// Delivery modes

TEST(IODevice, OpenTakesTheDeliveryModeFromTheSettings)
{
    // Declared first so that it is destroyed last: devices give back their slot and queued records
    // to the subsystem when they go.
    SubSystemScope io;
    struct Case {
        uint8_t configured;
        uint8_t mode;
    };
    // A mode the settings do not give keeps the device's current one.
    const Case cases[] = {{0, IODevice::ModeDirect}, {1, IODevice::ModeDirect}, {2, IODevice::ModeBuffered},
                          {3, IODevice::ModeConcurrent}, {7, IODevice::ModeDirect}};
    for (const Case& c : cases) {
        TestDevice device(c.configured);
        // The configured mode has no effect until open; before that a device is in direct mode and
        // has no slot, which index -1 expresses.
        EXPECT_EQ(device.getMode(), IODevice::ModeDirect);
        EXPECT_EQ(device.getState(), IODevice::StateCreated);
        EXPECT_EQ(device.getIndex(), -1);
        device.open();
        EXPECT_EQ(device.getMode(), c.mode) << int(c.configured);
        EXPECT_EQ(device.getState(), IODevice::StateOpen);
        EXPECT_GE(device.getIndex(), 0);
        EXPECT_TRUE(device.connect(nullptr));
        EXPECT_EQ(device.getState(), IODevice::StateConnected);
        device.close(true);
        EXPECT_EQ(device.getState(), IODevice::StateClosed);
    }
}

TEST(IODevice, DirectModeDeliversOnTheCallingThread)
{
    SubSystemScope io;
    RecordingListener listener;
    TestDevice device(IODevice::ModeDirect);
    device.listenTo(listener);
    device.open();
    Items items;

    device.dispatchMessage(items.event(0, 2));
    device.dispatchMessage(controlEvent(9));

    const auto events = listener.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].category, IOEvent::CategoryData);
    // Direct delivery passes the producer's own queue through, not a copy, so the listener sees
    // the same address.
    EXPECT_EQ(events[0].data, &items.queue);
    EXPECT_EQ(events[1].category, IOEvent::CategoryControl);
    EXPECT_EQ(events[1].code, 9);
    for (const auto& event : events) {
        // The test never sets an operation on these events, yet they must reach the listener
        // marked as deliveries.
        EXPECT_EQ(event.operation, IOEvent::OperationDeliver);
        EXPECT_EQ(event.device, &device);
        // An equal thread id shows that the listener ran inside dispatchMessage, with no hand-over
        // to another thread.
        EXPECT_EQ(event.thread, std::this_thread::get_id());
    }
    // Direct delivery leaves nothing behind: no record in the message queue and no item in the
    // device's input ring.
    EXPECT_EQ(io->getMessageDispatcher().getQueuedCount(), 0u);
    EXPECT_EQ(device.getInputCount(), 0);
}

TEST(IODevice, BufferedModeQueuesOneInputNoticeUntilTheInputIsRead)
{
    SubSystemScope io;
    RecordingListener listener;
    TestDevice device(IODevice::ModeBuffered);
    device.listenTo(listener);
    device.open();
    Items items;

    // The control event takes one record and the first data event another, the input notice. The 2
    // + 3 data items go to the device's ring instead, so five items are held but only two records
    // are queued.
    device.dispatchMessage(controlEvent(9));
    device.dispatchMessage(items.event(0, 2));
    // Input already pending: the items join the ring, no second notice.
    device.dispatchMessage(items.event(2, 3));
    // In buffered mode the listener hears nothing until dispatchMessages runs.
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_EQ(device.getInputCount(), 5);
    EXPECT_EQ(device.getFlags() & IODevice::kFlagInputPending, IODevice::kFlagInputPending);
    // The producer's queue is left as it was.
    EXPECT_EQ(items.queue.getCount(), 3);

    EXPECT_EQ(io->dispatchMessages(), 2u);
    EXPECT_EQ(codesOf(listener.events()), (std::vector<uint8_t>{9, IOEvent::CodeInputAvailable}));

    // The reader takes what fits (a queue of capacity 4 holds 3); the rest stays pending.
    IODataQueue small(4);
    testing::internal::CaptureStderr();
    // The result is the number of items moved: 3 of the 5 fit, which leaves the 2 that the warning
    // mentions.
    EXPECT_EQ(device.readBuffered(small), 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Not all buffered data was read -- 2 packets remaining"),
              std::string::npos);
    kz::io::IOData* first = nullptr;
    ASSERT_TRUE(small.pop(first));
    // Items leave the ring oldest first, so a short read takes the front and keeps the later ones
    // in order.
    EXPECT_EQ(first, &items.data[0]);
    // The pending flag stays set while the ring holds anything. It clears when the next read takes
    // the last two, and that is what allows a new notice.
    EXPECT_NE(device.getFlags() & IODevice::kFlagInputPending, 0u);
    IODataQueue large(8);
    EXPECT_EQ(device.readBuffered(large), 2);
    EXPECT_EQ(device.getFlags() & IODevice::kFlagInputPending, 0u);

    // Once read, new input is announced again.
    device.dispatchMessage(items.event(0, 1));
    // One new record, because the flag was clear when the item arrived. The listener now has the
    // two earlier events plus this notice.
    EXPECT_EQ(io->dispatchMessages(), 1u);
    EXPECT_EQ(listener.count(), 3u);
}

TEST(IODevice, BufferedInputAboveSixteenItemsIsWarnedAbout)
{
    SubSystemScope io;
    TestDevice device(IODevice::ModeBuffered);
    device.open();
    Items items;
    // Nothing reads the ring, so it grows by one item per pass, from 1 to 18. Sixteen held items
    // are still quiet; 17 and 18 each print the warning with their own count.
    for (int i = 0; i < 18; ++i) {
        // Captured anew in each pass, so a warning is matched to the count that caused it.
        testing::internal::CaptureStderr();
        device.dispatchMessage(items.event(i, 1));
        const std::string printed = testing::internal::GetCapturedStderr();
        const int held = i + 1;
        const std::string warning =
            "Now " + std::to_string(held) + " input data items buffered -- is IO device being polled?";
        if (held > 16)
            EXPECT_NE(printed.find(warning), std::string::npos) << held;
        else
            EXPECT_EQ(printed.find("input data items buffered"), std::string::npos) << held;
    }
}

TEST(IODevice, ConcurrentModeGoesToTheTaskManagerWhichRefusesIt)
{
    SubSystemScope io;
    // The task manager is a separate single instance that concurrent mode hands its event to, so
    // it has to exist before the dispatch and is destroyed by hand at the end.
    kz::thread::TaskManager* tasks = kz::thread::TaskManager::createInstance();
    RecordingListener listener;
    TestDevice device(IODevice::ModeConcurrent);
    device.listenTo(listener);
    device.open();

    testing::internal::CaptureStderr();
    device.dispatchMessage(controlEvent(9));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Task pool exhausted -- could not create concurrent task"), std::string::npos) << printed;
    // A refused event is dropped: it is neither delivered on the calling thread as a fallback nor
    // left in the device dispatcher's queue.
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_EQ(io->getDeviceDispatcher().getQueuedCount(), 0u);
    kz::thread::TaskManager::destroyInstance();
    (void)tasks;
}

// ------------------------------------------------------------------------------------------------
// Reset and the queues

TEST(IODevice, ResetRemovesOnlyItsOwnRecordsAndReturnsTheirBlocks)
{
    SubSystemScope io;
    RecordingListener listener;
    TestDevice a(IODevice::ModeBuffered);
    TestDevice b(IODevice::ModeBuffered);
    a.listenTo(listener);
    b.listenTo(listener);
    a.open();
    b.open();
    kz::FifoAllocator& messages = io->getMessageDispatcher().getPool();
    kz::FifoAllocator& interrupts = io->getDeviceDispatcher().getPool();
    // Measured after both devices are open, so that the comparison at the end covers just the
    // records queued below.
    const uint32_t messagesFree = messages.getFreeBytes();
    const uint32_t interruptsFree = interrupts.getFreeBytes();

    // The records of the two devices are interleaved as a, a, b, a, b, so the reset has to take
    // a's out from the front and from between b's without disturbing b's order.
    a.dispatchMessage(controlEvent(20));
    a.dispatchMessage(controlEvent(21));
    b.dispatchMessage(controlEvent(30));
    a.dispatchMessage(controlEvent(22));
    b.dispatchMessage(controlEvent(31));
    IOEvent deliver = controlEvent(40);
    deliver.m_operation = IOEvent::OperationDeliver;
    // Interrupts go into the device dispatcher's queue, separate from the messages above, and the
    // reset has to clean both.
    IODispatcher::requestInterrupt(&a, IOInterrupt::TypeIOThread, deliver);
    IODispatcher::requestInterrupt(&a, IOInterrupt::TypeIOThread, deliver);
    IODispatcher::requestInterrupt(&b, IOInterrupt::TypeIOThread, deliver);
    EXPECT_EQ(io->getMessageDispatcher().getQueuedCount(), 5u);
    EXPECT_EQ(io->getDeviceDispatcher().getQueuedCount(), 3u);

    // Takes out a's three messages and two interrupts, leaving two messages and one interrupt of
    // b. The reset then queues its own announcement, which must come after the removal or it would
    // be removed as well; hence three messages to dispatch.
    a.reset();
    // A reset also gives up the device's slot, while b can still be found under its own index.
    EXPECT_EQ(a.getIndex(), -1);
    EXPECT_EQ(io->getDeviceManager().getDevice(b.getIndex()), &b);
    EXPECT_EQ(io->getDeviceDispatcher().getQueuedCount(), 1u);
    // b's two records in their order, then a's announcement of the reset.
    EXPECT_EQ(io->dispatchMessages(), 3u);
    const auto events = listener.events();
    EXPECT_EQ(codesOf(events), (std::vector<uint8_t>{30, 31, IOEvent::CodeReset}));
    EXPECT_EQ(events[0].device, &b);
    EXPECT_EQ(events[2].device, &a);

    // Only b's interrupt is left for the I/O thread; every block comes back once it ran.
    kz::io::IODriver driver;
    // Neither device was given a type, and b's interrupt runs through the driver registered for
    // type 1.
    io->getDeviceManager().registerDriver(1, &driver);
    EXPECT_EQ(io->getDeviceDispatcher().dispatchAll(), 1u);
    ASSERT_EQ(listener.count(), 4u);
    EXPECT_EQ(listener.events()[3].device, &b);
    EXPECT_EQ(listener.events()[3].code, 40);
    // Equal to the starting values only if the blocks of removed records are returned as well as
    // those of delivered ones.
    EXPECT_EQ(messages.getFreeBytes(), messagesFree);
    EXPECT_EQ(interrupts.getFreeBytes(), interruptsFree);
}

TEST(IODevice, DeletingADeviceDropsItsQueuedRecords)
{
    SubSystemScope io;
    RecordingListener listener;
    // On the heap so that the device can be deleted while its record is still queued.
    auto* device = new TestDevice(IODevice::ModeBuffered);
    device->listenTo(listener);
    device->open();
    device->dispatchMessage(controlEvent(9));
    EXPECT_EQ(io->getDeviceManager().getDeviceCount(), 1);
    delete device;
    EXPECT_EQ(io->getDeviceManager().getDeviceCount(), 0);
    // A record left behind would refer to a deleted device. Unlike a reset, deletion queues no
    // announcement either, so there is nothing to dispatch.
    EXPECT_EQ(io->dispatchMessages(), 0u);
    EXPECT_EQ(listener.count(), 0u);
}

TEST(IODeviceManager, HandsOutTheOldestFreedIndexFirst)
{
    SubSystemScope io;
    // Keeps the devices alive, because deleting one would free its index and change the order
    // under test.
    std::vector<std::unique_ptr<TestDevice>> devices;
    for (int i = 0; i < 4; ++i) {
        devices.push_back(std::make_unique<TestDevice>(IODevice::ModeDirect));
        devices.back()->open();
        EXPECT_EQ(devices.back()->getIndex(), i);
    }
    kz::io::IODeviceManager& manager = io->getDeviceManager();
    // Index 2 is freed before index 0, so age and numeric order disagree and the test can tell
    // which one decides.
    manager.removeDevice(devices[2].get());
    manager.removeDevice(devices[0].get());
    // If the repeated removal queued index 0 a second time, two later devices could end up with
    // the same slot.
    manager.removeDevice(devices[0].get()); // already free: nothing happens
    EXPECT_EQ(devices[0]->getIndex(), -1);
    EXPECT_EQ(manager.getDevice(2), nullptr);
    EXPECT_EQ(manager.getDeviceCount(), 2);

    std::vector<int32_t> handedOut;
    for (int i = 0; i < 3; ++i) {
        devices.push_back(std::make_unique<TestDevice>(IODevice::ModeDirect));
        devices.back()->open();
        handedOut.push_back(devices.back()->getIndex());
    }
    // The freed indices come first, 2 and then 0. With none left, the third device gets the next
    // unused index, 4, after the original 0 to 3.
    EXPECT_EQ(handedOut, (std::vector<int32_t>{2, 0, 4}));
    // Opening again keeps the slot.
    devices.back()->open();
    EXPECT_EQ(devices.back()->getIndex(), 4);
    // Four opened, two removed and three added make five; the second open did not add another.
    EXPECT_EQ(manager.getDeviceCount(), 5);
}

// ------------------------------------------------------------------------------------------------
// Interrupts, drivers, queries and commands

class CountingDriver : public kz::io::IODriver {
public:
    Handler getHandler(uint8_t category) override
    {
        m_asked.push_back(category);
        return IODriver::getHandler(category);
    }
    std::vector<uint8_t> m_asked;
};

TEST(IODispatcher, InterruptTypesOutsideOneAndTwo)
{
    SubSystemScope io;
    TestDevice device(IODevice::ModeDirect);
    struct Case {
        uint32_t type;
        const char* printed;
    };
    // Types 0 and 3 are rejected with a message, type 7 is dropped silently, and none of them
    // reaches the queue.
    const Case cases[] = {{0, "Invalid interrupt type 0\n"}, {3, "Invalid interrupt type 3\n"}, {7, ""}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        IODispatcher::requestInterrupt(&device, c.type, controlEvent(9));
        const std::string printed = testing::internal::GetCapturedStderr();
        if (*c.printed == 0)
            EXPECT_EQ(printed, "") << c.type;
        else
            EXPECT_NE(printed.find(c.printed), std::string::npos) << c.type << printed;
    }
    EXPECT_EQ(io->getDeviceDispatcher().getQueuedCount(), 0u);
}

TEST(IODispatcher, InterruptsRunTheDriverOfTheDeviceType)
{
    SubSystemScope io;
    RecordingListener listener;
    // The second argument is the device type, which selects the driver when an interrupt runs. The
    // device is never opened; its interrupts run all the same.
    TestDevice device(IODevice::ModeDirect, 4);
    device.listenTo(listener);
    CountingDriver driver;
    EXPECT_TRUE(io->getDeviceManager().registerDriver(4, &driver));
    // Registration itself asks the driver for its handlers, once per category and in this order.
    EXPECT_EQ(driver.m_asked, (std::vector<uint8_t>{1, 2}));
    testing::internal::CaptureStderr();
    // Type 7 is refused with a message, so a caller has to check the result.
    EXPECT_FALSE(io->getDeviceManager().registerDriver(7, &driver));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot register IO driver"), std::string::npos);

    struct Case {
        uint8_t operation;
        uint8_t code;
        const char* printed;
        size_t delivered;
        int controls;
    };
    // An empty text means that nothing may be printed. A deliver reaches the listener and a
    // command reaches the device; the query runs without either, and operation 6 is ignored
    // without a message, unlike operation 0.
    const Case cases[] = {
        {IOEvent::OperationNone, 9, "Invalid IO operation 0\n", 0, 0},
        {IOEvent::OperationDeliver, 9, "", 1, 0},
        {IOEvent::OperationCommand, 9, "", 0, 1}, // command 9: the integer operation with 3
        {IOEvent::OperationQuery, 6, "", 0, 0},
        {6, 9, "", 0, 0},
    };
    for (const Case& c : cases) {
        // Listener and device keep counting across the cases, so each case is judged by the
        // difference.
        const size_t before = listener.count();
        const size_t controlsBefore = device.m_controls.size();
        IOEvent event = controlEvent(c.code);
        event.m_operation = c.operation;
        IODispatcher::requestInterrupt(&device, IOInterrupt::TypeIOThread, event);
        testing::internal::CaptureStderr();
        // The record is consumed and counted as dispatched even when its operation is invalid.
        EXPECT_EQ(io->getDeviceDispatcher().dispatchAll(), 1u);
        const std::string printed = testing::internal::GetCapturedStderr();
        if (*c.printed == 0)
            EXPECT_EQ(printed, "") << int(c.operation);
        else
            EXPECT_NE(printed.find(c.printed), std::string::npos) << int(c.operation) << printed;
        EXPECT_EQ(listener.count() - before, c.delivered) << int(c.operation);
        EXPECT_EQ(device.m_controls.size() - controlsBefore, size_t(c.controls)) << int(c.operation);
    }
    EXPECT_EQ(device.m_controls, (std::vector<int32_t>{3}));

    // A device type without a driver is reported, not run.
    TestDevice orphan(IODevice::ModeDirect, 5);
    IOEvent event = controlEvent(9);
    event.m_operation = IOEvent::OperationDeliver;
    IODispatcher::requestInterrupt(&orphan, IOInterrupt::TypeIOThread, event);
    testing::internal::CaptureStderr();
    io->getDeviceDispatcher().dispatchAll();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No IO driver for device type 5"), std::string::npos);
}

TEST(IODevice, QueriesAndCommands)
{
    SubSystemScope io;
    RecordingListener listener;
    TestDevice device(IODevice::ModeDirect);
    device.listenTo(listener);
    device.open();

    // The device writes its answer over the event's code, so the same field holds the question
    // before the call and the answer after it.
    auto query = [&](uint8_t code) {
        IOEvent event = controlEvent(code);
        device.handleQuery(event);
        return event.m_code;
    };
    auto command = [&](uint8_t code, uint8_t argument = 0) {
        IOEvent event(code, argument, nullptr);
        device.handleCommand(event);
    };

    EXPECT_EQ(query(IOEvent::CodeConnect), 0);
    // The close query answers 1 while the device is not connected, so it is already 1 here
    // although the device is open.
    EXPECT_EQ(query(IOEvent::CodeClose), 1);
    command(IOEvent::CodeConnect);
    EXPECT_EQ(device.getState(), IODevice::StateConnected);
    EXPECT_EQ(query(IOEvent::CodeConnect), 1);
    EXPECT_EQ(query(IOEvent::CodeClose), 0);
    device.setStatus(5);
    EXPECT_EQ(query(IOEvent::CodeStatus), 5);
    command(IOEvent::CodeClose, 1);
    EXPECT_EQ(device.getState(), IODevice::StateClosed);

    command(7);
    command(8);
    command(9);
    // The command codes do not match the integers passed on: 7 gives 2, 8 gives 1 and 9 gives 3.
    EXPECT_EQ(device.m_controls, (std::vector<int32_t>{2, 1, 3}));

    // Data events read and write.
    Items items;
    // For a data event the call decides the direction: handled as a query it reads, handled as a
    // command it writes.
    IOEvent data = items.event(0, 1);
    device.handleQuery(data);
    device.handleCommand(data);
    EXPECT_EQ(device.m_reads, 1);
    EXPECT_EQ(device.m_writes, 1);

    // Query 10 hands the input ring to the data listener and empties it.
    device.setMode(IODevice::ModeBuffered);
    // Fills the ring directly, without dispatchMessage, so no notice is queued that could blur the
    // listener count.
    device.bufferInput(items.event(0, 3));
    const size_t before = listener.count();
    query(IOEvent::CodeInput);
    ASSERT_EQ(listener.count(), before + 1);
    EXPECT_EQ(listener.events().back().category, IOEvent::CategoryData);
    EXPECT_EQ(device.getInputCount(), 0);
    EXPECT_EQ(device.getFlags() & IODevice::kFlagInputPending, 0u);

    // Command 10 pushes the output through write; command 3 resets (announcing it).
    device.bufferOutput(items.event(0, 2));
    EXPECT_EQ(device.getOutputCount(), 2);
    command(IOEvent::CodeInput);
    // One more write than before, although two items were buffered: they go out together in a
    // single call.
    EXPECT_EQ(device.m_writes, 2);
    EXPECT_EQ(device.getOutputCount(), 0);
    // Back to direct mode so that the reset's announcement reaches the listener during the command
    // instead of waiting in the message queue.
    device.setMode(IODevice::ModeDirect);
    const size_t beforeReset = listener.count();
    command(IOEvent::CodeReset);
    EXPECT_EQ(device.getIndex(), -1);
    ASSERT_EQ(listener.count(), beforeReset + 1);
    EXPECT_EQ(listener.events().back().code, IOEvent::CodeReset);
}

// Query 10 hands the input over outside the device lock: the data listener may call back into the
// device, and what it buffers meanwhile stays for the next query.
TEST(IODevice, TheInputQueryCallsTheListenerOutsideTheDeviceLock)
{
    SubSystemScope io;
    // Calls back into the device from inside its own delivery, first reading the input count and
    // then buffering two more items. These come from its own Items, so the queue being handed over
    // is not refilled underneath it.
    struct CallingBack : kz::io::IOEventListener {
        void onEvent(const IOMessage& message) override
        {
            m_handed = static_cast<IODataQueue*>(message.m_event.m_data)->getCount();
            m_leftInDevice = m_device->getInputCount();
            m_device->bufferInput(m_items.event(10, 2));
        }
        IODevice* m_device = nullptr;
        Items m_items;
        // Starts at -1 so that a listener that was never called differs from one that was handed
        // an empty queue.
        int m_handed = -1;
        int m_leftInDevice = -1;
    };
    // On the heap and left there when the query never returns: the stuck thread still uses them.
    auto* device = new TestDevice(IODevice::ModeBuffered);
    auto* listener = new CallingBack;
    listener->m_device = device;
    device->setListener(IOEvent::CategoryData, listener);
    Items items;
    device->bufferInput(items.event(0, 3));

    std::promise<void> done;
    std::future<void> returned = done.get_future();
    // The query runs on its own thread and the test waits with a limit, so a deadlock shows up as
    // a failed test instead of a hung run.
    std::thread querying([&done, device] {
        IOEvent query = controlEvent(IOEvent::CodeInput);
        device->handleQuery(query);
        done.set_value();
    });
    if (returned.wait_for(io_test::kPatience) != std::future_status::ready) {
        // Joining a stuck thread would block forever, and destroying a std::thread that is still
        // joinable ends the program, so it has to be detached before FAIL returns.
        querying.detach();
        FAIL() << "the listener could not call back into the device";
    }
    querying.join();
    EXPECT_EQ(listener->m_handed, 3);
    // The ring is already empty when the listener runs. That is why the two items it adds are not
    // lost when the query finishes, and why they keep the pending flag set.
    EXPECT_EQ(listener->m_leftInDevice, 0);
    EXPECT_EQ(device->getInputCount(), 2);
    EXPECT_NE(device->getFlags() & IODevice::kFlagInputPending, 0u);
    delete device;
    delete listener;
}

// ------------------------------------------------------------------------------------------------
// Pool sizes and configuration

TEST(IODispatcher, ExhaustedPoolDropsTheRecord)
{
    // A pool of 256 bytes runs out after a few records.
    SubSystemScope io(256);
    TestDevice device(IODevice::ModeBuffered);
    device.open();
    IODispatcher& dispatcher = io->getMessageDispatcher();
    std::string printed;
    uint32_t queued = 0;
    // Stops at the first printed message; 64 merely bounds the loop. The count is taken before
    // each dispatch, so it ends up as the number of records held when the pool refused one,
    // whatever a record's size.
    for (int i = 0; i < 64 && printed.empty(); ++i) {
        queued = dispatcher.getQueuedCount();
        testing::internal::CaptureStderr();
        device.dispatchMessage(controlEvent(9));
        printed = testing::internal::GetCapturedStderr();
    }
    ASSERT_GT(queued, 0u);
    EXPECT_NE(printed.find("Message pool exhausted -- " + std::to_string(queued) + " messages queued"),
              std::string::npos)
        << printed;
    // The refused record leaves the queue as it was, and the earlier ones can still be dispatched
    // and their blocks returned.
    EXPECT_EQ(dispatcher.getQueuedCount(), queued);
    EXPECT_EQ(io->dispatchMessages(), queued);
    EXPECT_EQ(dispatcher.getPool().getFreeBytes(), 256u);
}

// Stands in for a settings source: it remembers the sections asked for and fills one attribute in
// each of the two subsections, when they exist.
class FakeLoader : public kz::ConfigLoader {
public:
    bool loadSettings(const kz::String& section, kz::Settings* settings) override
    {
        m_sections.push_back(section.getData());
        if (kz::Settings* dispatcher = settings->getSubsection("dispatcher"))
            settings_test::fillAttributes(*dispatcher, {{"messagebuffersize", "1000"}});
        if (kz::Settings* manager = settings->getSubsection("devicemanager"))
            settings_test::fillAttributes(*manager, {{"something", "5"}});
        return true;
    }
    bool loadRootSettings(kz::Settings*) override { return false; }
    void* enterSection(const kz::String&) override { return nullptr; }
    void* rewind() override { return nullptr; }

    std::vector<std::string> m_sections;
};

TEST(IOSubSystem, ConfigureSizesBothPoolsToAPowerOfTwo)
{
    // Created by hand because configure has to run before init, which builds the pools from the
    // settings.
    kz::io::IOSubSystem* io = kz::io::IOSubSystem::createInstance();
    FakeLoader loader;
    io->configure("io", loader);
    EXPECT_EQ(loader.m_sections, (std::vector<std::string>{"io"}));
    // The setting is stored as given; rounding happens when the pools are built. 1000 becomes
    // 1024, the next power of two, and the one value sizes both dispatchers' pools.
    EXPECT_EQ(io->getMessageDispatcher().getSettings().m_options[1].value, 1000);
    EXPECT_EQ(io->getDeviceManager().getSettings().m_options[1].value, 5);

    testing::internal::CaptureStderr();
    io->init();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Initializing IO dispatcher with settings <"), std::string::npos) << printed;
    EXPECT_EQ(io->getMessageDispatcher().getPool().m_capacity, 1024u);
    EXPECT_EQ(io->getDeviceDispatcher().getPool().m_capacity, 1024u);
    // The device dispatcher's semaphore is waited on first, before the timer and the table.
    EXPECT_EQ(io->getSystemObjects().getObjectCount(), 3u);
    // The dispatcher is converted through its semaphore base, since it is that base, seen as a
    // system object, whose address the list holds.
    EXPECT_EQ(io->getSystemObjects().getObject(0),
              static_cast<kz::system::SystemObject*>(static_cast<kz::thread::WinSemaphore*>(&io->getDeviceDispatcher())));
    kz::io::IOSubSystem::destroyInstance();
}

TEST(IOSubSystem, RegistersItsFactoryWithTheComponentRegistry)
{
    using kz::system::ComponentRegistry;
    using kz::system::SubSystem;
    ASSERT_TRUE(kz::io::registerIOSubSystem());
    const ComponentRegistry::Entry* entry = ComponentRegistry::getEntry(SubSystem::DescIO);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_registered, 1);
    // The factory creates the subsystem's single instance, so the pointer it returns and
    // getInstance must agree.
    SubSystem* made = entry->m_factory();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDesc(), SubSystem::DescIO);
    EXPECT_EQ(static_cast<SubSystem*>(kz::io::IOSubSystem::getInstance()), made);
    // The System deletes its subsystems through the base; the instance is cleared with it.
    delete made;
    EXPECT_EQ(kz::io::IOSubSystem::getInstance(), nullptr);
    // The registry is static and outlives the test, so the entry is taken out again for the tests
    // that follow.
    ComponentRegistry::unregisterComponent(SubSystem::DescIO);
}

} // namespace
