/*
 * Exercises the event manager from outside: numbering of devices, filing of listeners by event
 * type, delivery of posted events, and the life of providers and of the shared instance. Most
 * tests build their own manager, register recording listeners or fake providers, and compare the
 * journal these write to with the expected order of calls. Listener changes are only queued by the
 * manager and applied by the next update or post, so the listener lists show a change only after
 * one of those calls.
 */
#include "kz/event/kzEventManager.h"

#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzMouseEvent.h"
#include "kz/event/kzSystemEvent.h"
#include "tests/kz/event/InputTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using kz::event::DeviceInfo;
using kz::event::Event;
using kz::event::EventManager;
using zvtest::FakeProvider;
using zvtest::RecordingListener;

namespace {

// The list is chosen by the highest bit of the type, so callers pass 0 or a single bit; a combined
// mask would look in one list only.
bool listed(const EventManager& manager, uint32_t type, kz::event::EventListener* listener)
{
    return manager.getListeners(type).contains(listener);
}

// Counts the lists that hold the listener. One added for a single type such as the mouse gives 2:
// that type's list and list 0.
int listCount(const EventManager& manager, kz::event::EventListener* listener)
{
    int count = 0;
    // Bit 31's list is not reachable by type: its index, 32, reads as list 0.
    for (uint32_t bit = 0; bit < 31; ++bit)
        count += listed(manager, 1u << bit, listener) ? 1 : 0;
    // Type 0 has no bit to shift to, so list 0 is counted apart from the loop.
    return count + (listed(manager, 0, listener) ? 1 : 0);
}

} // namespace

TEST(EventManagerTest, TypeIndexIsHighestBitPlusOne)
{
    struct Case {
        uint32_t type;
        uint32_t index;
    };
    // A combined type takes its highest bit: 8 | 16 has bit 4 on top, giving 5. Bit 30 gives 31,
    // the largest index, and bit 31 yields 0.
    const Case cases[] = {{0, 0}, {1, 1}, {8, 4}, {16, 5}, {32, 6}, {8 | 16, 5}, {0x40000000u, 31}, {0x80000000u, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Event::typeIndex(c.type), c.index) << c.type;
}

// Device ids: the smallest free id from 1, through a map that grows past 16 entries.
TEST(EventManagerTest, DeviceIdsReuseTheSmallestFreeId)
{
    EventManager manager;
    // Held by pointer, so the addresses given to the manager stay the same when the vector grows.
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    auto add = [&]() {
        devices.push_back(std::make_unique<DeviceInfo>(DeviceInfo::ClassGamepad, 0, 2));
        return manager.addDevice(devices.back().get());
    };
    for (uint32_t expected = 1; expected <= 4; ++expected)
        EXPECT_EQ(add(), expected);
    // Ids 1, 2 and 4 remain: the next is 3.
    manager.removeDevice(devices[2].get());
    EXPECT_EQ(add(), 3u);
    // Ids 1 to 15 taken: 16, then the map doubles and 17 follows.
    for (uint32_t expected = 5; expected <= 15; ++expected)
        EXPECT_EQ(add(), expected);
    EXPECT_EQ(add(), 16u);
    EXPECT_EQ(add(), 17u);
    // Freed ids below and above the first map's end come back in order.
    DeviceInfo* device5 = manager.getDevice(5);
    // Looked up by id because removed devices stay in the vector: after the first removal,
    // position and id no longer match, and index 4 holds id 3.
    DeviceInfo* device17 = manager.getDevice(17);
    ASSERT_NE(device5, nullptr);
    ASSERT_NE(device17, nullptr);
    // The higher id is freed first, yet 5 must be handed out before 17: size decides, not the
    // order of removal.
    manager.removeDevice(device17);
    manager.removeDevice(device5);
    EXPECT_EQ(manager.getDevice(5), nullptr);
    EXPECT_EQ(add(), 5u);
    EXPECT_EQ(add(), 17u);
    EXPECT_EQ(add(), 18u);
    // 21 devices were added and 3 removed.
    EXPECT_EQ(manager.getDevices().getCount(), 18);
    // Ids start at 1, so 0 cannot be taken for a registered device.
    EXPECT_EQ(manager.addDevice(nullptr), 0u);
}

TEST(EventManagerTest, ListenersReceiveOnlyTheTypesOfTheirMask)
{
    EventManager manager;
    DeviceInfo device(DeviceInfo::ClassKeyboard, 0, 0);
    manager.addDevice(&device);
    RecordingListener controls, none, all;
    manager.addListener(&controls, Event::TypeDigitalControl | Event::TypeAnalogControl);
    manager.addListener(&none, 0);
    manager.addListener(&all, Event::kAllTypes);

    // No update is needed first: the post itself applies the three queued registrations.
    manager.postEvent(kz::event::DigitalControlEvent(&device, 5, 1));
    manager.postEvent(kz::event::AnalogControlEvent(&device, 22, -100));
    manager.postEvent(kz::event::MouseEvent(&device, 0, 2, 1, 2, 3, 4, 0));
    manager.postEvent(kz::event::SystemEvent(&device, 0));
    manager.postEvent(Event(0, &device));

    // Every listener is in list 0, which receives the events of type 0.
    EXPECT_EQ(controls.m_types, (std::vector<uint32_t>{8, 16, 0}));
    // Mask 0 puts a listener only in list 0.
    EXPECT_EQ(none.m_types, (std::vector<uint32_t>{0}));
    // Types appear in posting order: 8 digital, 16 analog, 32 mouse, 1 system, then the plain
    // event. Each arrives once, although this listener is in many lists.
    EXPECT_EQ(all.m_types, (std::vector<uint32_t>{8, 16, 32, 1, 0}));
    EXPECT_EQ(listCount(manager, &none), 1);
}

TEST(EventManagerTest, PendingAddsAndRemovesBeforeTheNextUpdate)
{
    EventManager manager;
    RecordingListener gone, back;

    // The last request for a listener wins: added then removed leaves it out, removed then added
    // leaves it in.
    manager.addListener(&gone, Event::kAllTypes);
    manager.removeListener(&gone);
    manager.removeListener(&back);
    manager.addListener(&back, Event::TypeMouse);
    // Nothing is applied before the next update or post.
    EXPECT_FALSE(listed(manager, 0, &back));
    manager.update();

    EXPECT_EQ(listCount(manager, &gone), 0);
    EXPECT_TRUE(listed(manager, 0, &back));
    EXPECT_TRUE(listed(manager, Event::TypeMouse, &back));
    EXPECT_EQ(listCount(manager, &back), 2);

    // Adding twice lists once; null listeners are ignored.
    manager.addListener(&back, Event::TypeMouse);
    // The result is true even though nothing gets registered.
    EXPECT_TRUE(manager.addListener(nullptr, 1));
    manager.removeListener(nullptr);
    manager.update();
    EXPECT_EQ(manager.getListeners(Event::TypeMouse).getCount(), 1);
}

// Registrations changed from inside onEvent wait for the next post; a listener removed during a
// delivery is not called for the rest of it.
TEST(EventManagerTest, ChangesDuringAPostTakeEffectAtTheNextPost)
{
    EventManager manager;
    std::vector<std::string> journal;
    RecordingListener first("first", &journal), second("second", &journal), third("third", &journal);
    RecordingListener late("late", &journal);
    manager.addListener(&first, Event::TypeSystem);
    manager.addListener(&second, Event::TypeSystem);
    manager.addListener(&third, Event::TypeSystem);
    // Runs while first is being called, with second and third still to come in the same delivery.
    first.m_action = [&](const Event&) {
        manager.removeListener(&second);
        manager.removeListener(&first);
        manager.addListener(&late, Event::TypeSystem);
        first.m_action = nullptr;
    };

    manager.postEvent(kz::event::SystemEvent(nullptr, 0));
    // The entry for first is written before its action runs. Its own removal does not stop the
    // walk from reaching third.
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "third"}));
    journal.clear();
    manager.postEvent(kz::event::SystemEvent(nullptr, 0));
    // The queued changes are applied before this delivery starts, and late goes in behind third.
    EXPECT_EQ(journal, (std::vector<std::string>{"third", "late"}));
    EXPECT_EQ(listCount(manager, &first), 0);
    EXPECT_EQ(listCount(manager, &second), 0);
}

// A listener that posts from inside onEvent while registrations are pending must not change the
// list the outer delivery walks.
TEST(EventManagerTest, NestedPostLeavesTheOuterDeliveryIntact)
{
    EventManager manager;
    std::vector<std::string> journal;
    RecordingListener poster("poster", &journal), other("other", &journal), added("added", &journal);
    manager.addListener(&poster, Event::TypeSystem | Event::TypeAnalogControl);
    manager.addListener(&other, Event::TypeSystem);
    poster.m_action = [&](const Event& event) {
        // The poster also listens to the analog event it posts below; without this return it would
        // post again from each nested call.
        if (event.m_type != Event::TypeSystem)
            return;
        // Both changes are made before the nested post, so they are pending when it begins.
        manager.removeListener(&other);
        manager.addListener(&added, Event::TypeSystem);
        manager.postEvent(kz::event::AnalogControlEvent(nullptr, 1, 2));
    };
    manager.postEvent(kz::event::SystemEvent(nullptr, 0));
    // The second entry is the nested analog event. The removed listener is skipped, and the added
    // one stays out of the outer delivery.
    EXPECT_EQ(journal, (std::vector<std::string>{"poster", "poster"}));
    journal.clear();
    poster.m_action = nullptr;
    manager.postEvent(kz::event::SystemEvent(nullptr, 0));
    EXPECT_EQ(journal, (std::vector<std::string>{"poster", "added"}));
}

TEST(EventManagerTest, PostReturnsTheLastListenersAnswer)
{
    EventManager manager;
    RecordingListener yes("yes", nullptr, true), no("no", nullptr, false);
    EXPECT_FALSE(manager.postEvent(kz::event::SystemEvent(nullptr, 0)));
    manager.addListener(&yes, Event::TypeSystem);
    EXPECT_TRUE(manager.postEvent(kz::event::SystemEvent(nullptr, 0)));
    manager.addListener(&no, Event::TypeSystem);
    // The answers are not combined: an earlier true is lost when the last listener says false.
    // With no listener at all the result is false.
    EXPECT_FALSE(manager.postEvent(kz::event::SystemEvent(nullptr, 0)));
}

TEST(EventManagerTest, ProvidersArePolledInOrderAndNameTheirControls)
{
    std::vector<std::string> journal;
    // Declared ahead of the providers, whose destructors write to these flags.
    bool failedDeleted = false, firstDeleted = false, secondDeleted = false;
    // On the heap, since the manager deletes providers it still holds when it is destroyed.
    auto* first = new FakeProvider("first", &journal, true, &firstDeleted);
    auto* second = new FakeProvider("second", &journal, true, &secondDeleted);
    // Can live on the stack: a provider whose init fails is not kept, so the manager does not
    // delete it.
    FakeProvider failing("failing", &journal, false, &failedDeleted);
    {
        // The inner scope ends the manager while the journal and flags can still be examined.
        EventManager manager;
        EXPECT_FALSE(manager.addProvider(nullptr));
        EXPECT_TRUE(manager.addProvider(first));
        EXPECT_FALSE(manager.addProvider(&failing));
        EXPECT_TRUE(manager.addProvider(second));
        EXPECT_EQ(manager.getProviders().getCount(), 2);
        EXPECT_EQ(first->m_device.m_id, 1u);
        // The failed provider returned from init before adding its device, so it used up no id.
        EXPECT_EQ(second->m_device.m_id, 2u);

        manager.update();
        EXPECT_EQ(journal, (std::vector<std::string>{"first:init", "failing:init", "second:init", "first:poll",
                                                     "second:poll"}));

        EXPECT_STREQ(manager.getControlName(2, 32).getData(), "second/32");
        EXPECT_STREQ(manager.getControlName(1, 7).getData(), "first/7");
        // No provider owns device 9, so the manager's fallback text comes back.
        EXPECT_STREQ(manager.getControlName(9, 7).getData(), "Unknown event");

        journal.clear();
        // Removal shuts the provider down, which also withdraws device 1, but leaves the object to
        // the test, which deletes it at the end.
        manager.removeProvider(first);
        EXPECT_EQ(journal, (std::vector<std::string>{"first:shutdown"}));
        EXPECT_EQ(manager.getDevice(1), nullptr);
        EXPECT_FALSE(firstDeleted);
        journal.clear();
    }
    // The destructor shuts down and deletes the providers still registered.
    EXPECT_EQ(journal, (std::vector<std::string>{"second:shutdown"}));
    EXPECT_TRUE(secondDeleted);
    EXPECT_FALSE(failedDeleted);
    delete first;
}

TEST(EventManagerTest, ShutdownProvidersEmptiesTheListWithoutDeleting)
{
    std::vector<std::string> journal;
    bool deleted = false;
    // One flag serves both, so deleting either would show.
    FakeProvider a("a", &journal, true, &deleted), b("b", &journal, true, &deleted);
    EventManager manager;
    manager.addProvider(&a);
    manager.addProvider(&b);
    journal.clear();
    // Has to happen before the manager goes out of scope, as its destructor would otherwise delete
    // these two stack objects.
    manager.shutdownProviders();
    EXPECT_EQ(journal, (std::vector<std::string>{"a:shutdown", "b:shutdown"}));
    EXPECT_TRUE(manager.getProviders().isEmpty());
    EXPECT_TRUE(manager.getDevices().isEmpty());
    EXPECT_FALSE(deleted);
}

TEST(EventManagerTest, InstanceIsCreatedOnFirstUseAndReplaceable)
{
    EventManager* created = EventManager::getInstance();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(EventManager::getInstance(), created);
    EventManager local;
    EventManager::setInstance(&local);
    EXPECT_EQ(EventManager::getInstance(), &local);
    // Puts the first instance back so that destroyInstance acts on it and not on the local
    // manager.
    EventManager::setInstance(created);
    EventManager::destroyInstance();
    EventManager* again = EventManager::getInstance();
    // Only checked for null: a new instance may get the address of the destroyed one.
    ASSERT_NE(again, nullptr);
    EventManager::destroyInstance();
}

TEST(EventManagerTest, DeviceClassNames)
{
    EXPECT_STREQ(DeviceInfo::getClassName(DeviceInfo::ClassAll), "ALL");
    EXPECT_STREQ(DeviceInfo::getClassName(DeviceInfo::ClassKeyboard), "KEYBOARD");
    EXPECT_STREQ(DeviceInfo::getClassName(DeviceInfo::ClassGamepad), "GAMEPAD");
    EXPECT_STREQ(DeviceInfo::getClassName(DeviceInfo::ClassMotionSensor), "MOTIONSENSOR");
    EXPECT_STREQ(DeviceInfo::getClassName(99), "UNKNOWN");
    DeviceInfo device(DeviceInfo::ClassMouse, 1, 0);
    EXPECT_STREQ(device.m_name.getData(), "Default");
    EXPECT_STREQ(device.m_driverName.getData(), "Default");
    // Id 0 marks a device that no manager has numbered yet.
    EXPECT_EQ(device.m_id, 0u);
}
