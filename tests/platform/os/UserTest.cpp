/*
 * Checks which source wins when the user's name and the documents folder are looked up.
 * EnvironmentOverride sets or clears the variables in a scope, the lookup runs inside it, and the
 * destructors restore the old values.
 */
#include "platform/os/osDocuments.h"
#include "platform/os/osUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// Sets or clears an environment variable for one test and restores it afterwards.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentOverride()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Empty when the variable was not set, so the destructor removes it again instead of leaving
    // an empty one.
    std::optional<std::string> m_old;
};

TEST(UserTest, NameComesFromUserThenLognameThenAccount)
{
    {
        EnvironmentOverride user("USER", "rider");
        EnvironmentOverride logname("LOGNAME", "other");
        EXPECT_EQ("rider", platform::os::getUserName());
    }
    {
        // An empty USER counts as missing.
        EnvironmentOverride user("USER", "");
        EnvironmentOverride logname("LOGNAME", "fallback");
        EXPECT_EQ("fallback", platform::os::getUserName());
    }
    {
        EnvironmentOverride user("USER", nullptr);
        EnvironmentOverride logname("LOGNAME", nullptr);
        const passwd* account = getpwuid(getuid());
        // A user id without an account entry has no name to give, and the expected answer is then
        // empty.
        const std::string expected = account != nullptr && account->pw_name != nullptr ? account->pw_name : "";
        EXPECT_EQ(expected, platform::os::getUserName());
    }
}

TEST(UserTest, DocumentsFolderFollowsTheOrderOfTheEnvironment)
{
    struct Case {
        const char* zorvan;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // The first variable that is set and not empty wins. A trailing slash is dropped, except when
    // the path is only "/", and backslashes become slashes. Only HOME gets "/Documents" appended,
    // and with nothing set the answer is empty.
    const Case cases[] = {
        {"/tmp/zv-docs/", "/xdg", "/home/r", "/tmp/zv-docs"},
        {"", "C:\\Users\\r\\Docs\\", "/home/r", "C:/Users/r/Docs"},
        {nullptr, nullptr, "/home/r", "/home/r/Documents"},
        {nullptr, nullptr, nullptr, ""},
        {"/", nullptr, nullptr, "/"},
    };
    for (const Case& c : cases) {
        EnvironmentOverride zorvan("ZORVAN_DOCUMENTS", c.zorvan);
        EnvironmentOverride xdg("XDG_DOCUMENTS_DIR", c.xdg);
        EnvironmentOverride home("HOME", c.home);
        EXPECT_EQ(c.expected, platform::os::getDocumentsFolder()) << (c.zorvan ? c.zorvan : "(unset)");
    }
}

} // namespace
