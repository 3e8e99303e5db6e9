#include "kz/system/kzServiceRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
        EXPECT_EQ(kz::getServiceAs<int>(0), &first);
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
