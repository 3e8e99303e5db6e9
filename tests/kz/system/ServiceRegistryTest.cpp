#include "kz/system/kzServiceRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace service_registry_test {

struct Sprocket {
    int teeth = 12;
};
struct Gear {
    int teeth = 30;
};
// A service whose slot class is not its first base: the stored pointer must be the base's.
struct Flywheel {
    double mass = 4.0;
};
struct GearedFlywheel : Flywheel, Sprocket {};

constexpr kz::ServiceId kSharedNumber = static_cast<kz::ServiceId>(700);

} // namespace service_registry_test

namespace kz {
// Two classes declared under one number: only one of them may hold it at a time.
KZ_SERVICE_SLOT(service_registry_test::Sprocket, service_registry_test::Sprocket, service_registry_test::kSharedNumber);
KZ_SERVICE_SLOT(service_registry_test::Gear, service_registry_test::Gear, service_registry_test::kSharedNumber);
} // namespace kz

namespace {

using service_registry_test::Gear;
using service_registry_test::GearedFlywheel;
using service_registry_test::Sprocket;

TEST(ServiceRegistryTest, TypedRegistrationRefusesAnotherClassUnderTheSameNumber)
{
    kz::ServiceRegistry registry;
    Sprocket sprocket;
    GearedFlywheel geared;
    Gear gear;

    EXPECT_TRUE(kz::registerService<Sprocket>(&sprocket));
    EXPECT_EQ(kz::getService<Sprocket>(), &sprocket);
    // The same class replaces; the base of a derived object is what the slot holds.
    EXPECT_TRUE(kz::registerService<Sprocket>(&geared));
    ASSERT_EQ(kz::getService<Sprocket>(), static_cast<Sprocket*>(&geared));
    EXPECT_EQ(kz::getService<Sprocket>()->teeth, 12);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(kz::registerService<Gear>(&gear));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Cannot register a service_registry_test::Gear as service 700: it holds a "
                           "service_registry_test::Sprocket"),
              std::string::npos)
        << printed;
    EXPECT_EQ(kz::getService(service_registry_test::kSharedNumber), static_cast<Sprocket*>(&geared));

    // Once the slot is emptied the other class may take it.
    EXPECT_TRUE(kz::unregisterService<Sprocket>());
    EXPECT_EQ(kz::getService<Sprocket>(), nullptr);
    EXPECT_TRUE(kz::registerService<Gear>(&gear));
    EXPECT_EQ(kz::getService<Gear>()->teeth, 30);
    // An untyped registration carries no class: it replaces, and a typed one may follow it.
    EXPECT_TRUE(kz::registerService(&sprocket, service_registry_test::kSharedNumber));
    EXPECT_TRUE(kz::registerService<Gear>(&gear));
    EXPECT_FALSE(kz::registerService<Sprocket>(nullptr));
}

TEST(ServiceRegistryTest, StoresReplacesAndRefuses)
{
    int first = 1;
    int second = 2;
    {
        kz::ServiceRegistry registry;
        ASSERT_EQ(kz::g_serviceRegistry, &registry);

        struct Case {
            void* service;
            int32_t id;
            bool accepted;
            const char* logged;
        } cases[] = {
            {&first, kz::ServiceFileManager, true, nullptr},
            {&second, kz::ServiceFileManager, true, nullptr}, // replaces without notice
            {&first, 0, true, nullptr},
            {&first, kz::ServiceRegistry::kServiceCount - 1, true, nullptr},
            {nullptr, kz::ServiceLocalizator, false, nullptr},
            {&first, kz::ServiceRegistry::kServiceCount, false, "id out of range"},
            {&first, -1, false, "id out of range"},
        };
        for (const Case& c : cases) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(kz::registerService(c.service, c.id), c.accepted) << c.id;
            const std::string printed = testing::internal::GetCapturedStderr();
            if (c.logged != nullptr)
                EXPECT_NE(printed.find(c.logged), std::string::npos) << printed;
            else
                EXPECT_EQ(printed, "");
        }
        EXPECT_EQ(kz::getService(kz::ServiceFileManager), &second);
        EXPECT_EQ(kz::getService(0), &first);
        EXPECT_EQ(kz::getService(kz::ServiceLocalizator), nullptr);
        EXPECT_EQ(kz::getService(kz::ServiceRegistry::kServiceCount), nullptr);
        EXPECT_EQ(kz::getService(-5), nullptr);

        EXPECT_TRUE(kz::unregisterService(kz::ServiceFileManager));
        EXPECT_FALSE(kz::unregisterService(kz::ServiceFileManager));
        EXPECT_FALSE(kz::unregisterService(kz::ServiceRegistry::kServiceCount));
        EXPECT_EQ(kz::getService(kz::ServiceFileManager), nullptr);
    }
    // Without a registry nothing is stored or found.
    EXPECT_EQ(kz::g_serviceRegistry, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kz::registerService(&first, 9));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no service registry"), std::string::npos);
    EXPECT_EQ(kz::getService(9), nullptr);
}

} // namespace
