/*
 * Tests a table of waitable system objects in which an added object gets its index at once, but
 * the set of handles to wait on changes only at a rebuild. Each test fills a manager, marks
 * objects as removed through their index, rebuilds and reads the table back. The first test then
 * runs a real wait, with a semaphore subclass that counts its callbacks; the second fills the
 * table to its capacity.
 */
#include "kz/system/kzSystemObjectManager.h"

#include "kz/thread/kzWinSemaphore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kz::system::kInvalidSystemHandle;
using kz::system::SystemObject;
using kz::system::SystemObjectManager;

class CountingSemaphore : public kz::thread::WinSemaphore {
public:
    // The count starts at 0 and may reach 1, so nothing is ready before signal is called, and one
    // wait uses that signal up.
    CountingSemaphore() : WinSemaphore(0, 1) {}
    void onSignal() override { ++m_signals; }
    int m_signals = 0;
};

TEST(SystemObjectManagerTest, RebuildDropsMarkedObjectsAndKeepsTheOrderOfTheRest)
{
    SystemObjectManager manager;
    // With no rebuild done there is no handle to wait on, which is reported as an error and not as
    // a timeout.
    EXPECT_EQ(manager.waitAndDispatch(0), SystemObjectManager::kWaitError);
    std::vector<std::unique_ptr<CountingSemaphore>> objects;
    for (int i = 0; i < 5; ++i) {
        objects.push_back(std::make_unique<CountingSemaphore>());
        ASSERT_TRUE(manager.add(objects.back().get()));
        EXPECT_EQ(objects.back()->getIndex(), i);
    }
    // Added objects are not waited on before the next rebuild.
    EXPECT_EQ(manager.getHandleCount(), 0u);
    manager.rebuild();
    ASSERT_EQ(manager.getHandleCount(), 5u);

    objects[1]->setIndex(SystemObject::kIndexRemoved);
    objects[3]->setIndex(SystemObject::kIndexRemoved);
    const kz::system::SystemHandle kept[] = {objects[0]->getHandle(), objects[2]->getHandle(), objects[4]->getHandle()};
    // The manager's own handler does the rebuild: objects 1 and 3 go, and objects 0, 2 and 4 close
    // up into slots 0, 1 and 2.
    manager.onSignal();

    ASSERT_EQ(manager.getObjectCount(), 3u);
    ASSERT_EQ(manager.getHandleCount(), 3u);
    const int keptSlots[] = {0, 2, 4};
    for (uint32_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(manager.getObject(slot), objects[keptSlots[slot]].get());
        EXPECT_EQ(manager.getHandleAt(slot), kept[slot]);
        // Indexes are not renumbered.
        EXPECT_EQ(objects[keptSlots[slot]]->getIndex(), keptSlots[slot]);
    }
    // A dropped object also loses its handle.
    EXPECT_EQ(objects[1]->getHandle(), kInvalidSystemHandle);
    EXPECT_EQ(objects[3]->getHandle(), kInvalidSystemHandle);

    // A wait finds the signalled object by its new slot.
    ASSERT_TRUE(objects[4]->signal());
    EXPECT_EQ(manager.waitAndDispatch(0), 2);
    EXPECT_EQ(objects[4]->m_signals, 1);
    EXPECT_EQ(manager.waitAndDispatch(0), SystemObjectManager::kNoSignal);
}

TEST(SystemObjectManagerTest, RefusesThe33rdObjectAndNull)
{
    SystemObjectManager manager;
    std::vector<std::unique_ptr<SystemObject>> objects;
    for (uint32_t i = 0; i < SystemObjectManager::kCapacity; ++i) {
        objects.push_back(std::make_unique<SystemObject>(SystemObject::KindSemaphore, kInvalidSystemHandle));
        ASSERT_TRUE(manager.add(objects.back().get()));
    }
    SystemObject extra(SystemObject::KindSemaphore, kInvalidSystemHandle);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(manager.add(&extra));
    EXPECT_FALSE(manager.add(nullptr));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("System object table full (32 objects)"), std::string::npos) << printed;
    EXPECT_NE(printed.find("null system object"), std::string::npos) << printed;
    EXPECT_EQ(manager.getObjectCount(), SystemObjectManager::kCapacity);
    EXPECT_EQ(extra.getIndex(), 0);

    // Room made by a removal can be used again.
    objects[0]->setIndex(SystemObject::kIndexRemoved);
    // The rebuild leaves 31 of the 32 objects, so extra goes in at index 31.
    manager.rebuild();
    EXPECT_TRUE(manager.add(&extra));
    EXPECT_EQ(extra.getIndex(), static_cast<int32_t>(SystemObjectManager::kCapacity) - 1);
}

} // namespace
