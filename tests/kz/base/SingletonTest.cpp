/*
 * Checks kz::Singleton through two unrelated classes deriving from it, one of which counts its
 * constructions and destructions. The instance slots and counters are static and outlive a test,
 * so the fixture resets the counters before each test and empties both slots after it.
 */
#include "kz/base/kzSingleton.h"

#include <gtest/gtest.h>

namespace {

// The destructor records what getInstance() returns while it runs, which shows whether the slot
// was cleared before or after the delete.
class Service : public kz::Singleton<Service> {
public:
    Service() { ++s_constructed; }
    ~Service() override
    {
        ++s_destroyed;
        s_instanceSeenByDestructor = getInstance();
    }

    static inline int s_constructed = 0;
    static inline int s_destroyed = 0;
    static inline Service* s_instanceSeenByDestructor = nullptr;
};

class OtherService : public kz::Singleton<OtherService> {};

class SingletonTest : public testing::Test {
protected:
    void SetUp() override
    {
        Service::s_constructed = 0;
        Service::s_destroyed = 0;
        // A non-null marker that is never dereferenced: the later nullptr check can pass only if
        // the destructor ran and overwrote it.
        Service::s_instanceSeenByDestructor = reinterpret_cast<Service*>(1);
    }
    void TearDown() override
    {
        Service::destroyInstance();
        OtherService::destroyInstance();
    }
};

TEST_F(SingletonTest, CreateStoresAndReturnsTheInstance)
{
    EXPECT_EQ(Service::getInstance(), nullptr);
    Service* service = Service::createInstance();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(Service::getInstance(), service);
    EXPECT_EQ(Service::s_constructed, 1);
    EXPECT_EQ(OtherService::getInstance(), nullptr);
}

TEST_F(SingletonTest, DestroyClearsTheInstanceBeforeDeleting)
{
    Service::createInstance();
    Service::destroyInstance();
    EXPECT_EQ(Service::s_destroyed, 1);
    EXPECT_EQ(Service::s_instanceSeenByDestructor, nullptr);
    EXPECT_EQ(Service::getInstance(), nullptr);

    // With the slot already empty, a second destroy must do nothing, so the count stays at 1.
    Service::destroyInstance();
    EXPECT_EQ(Service::s_destroyed, 1);
}

TEST_F(SingletonTest, SetterPublishesAnObjectMadeElsewhere)
{
    Service* service = new Service;
    Service::setInstance(service);
    EXPECT_EQ(Service::getInstance(), service);
    kz::Singleton<Service>* base = service;
    // Emptying the slot first keeps TearDown from deleting the object again. The delete goes
    // through the base pointer, so counting it relies on the virtual destructor.
    Service::setInstance(nullptr);
    delete base;
    EXPECT_EQ(Service::s_destroyed, 1);
    EXPECT_EQ(Service::getInstance(), nullptr);
}

TEST_F(SingletonTest, EachClassHasItsOwnInstance)
{
    Service* service = Service::createInstance();
    OtherService* other = OtherService::createInstance();
    EXPECT_EQ(Service::getInstance(), service);
    EXPECT_EQ(OtherService::getInstance(), other);
    OtherService::destroyInstance();
    EXPECT_EQ(Service::getInstance(), service);
}

} // namespace
