/*
 * Takes the online subsystem from configuration to shutdown. XML sections become settings and
 * client components, init starts the components and the session manager, and uninit brings the
 * state back to none. Users and guests share one table indexed by local index, filled by direct
 * log-ins or by profile sign-in events. Many results are read from captured log lines, whose order
 * stands for the order of the steps. Tests that configure the arbitration client register the
 * online components first, and those that need profiles or the engine system open a SystemScope
 * before the subsystem.
 */
#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"
#include "kz/online/kzServerAccessor.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzXBoxArbitrationClient.h"
#include "kz/online/kzXBoxOnlineSubSystem.h"
#include "kz/system/kzComponentRegistry.h"
#include "kz/system/kzGMVProfileManager.h"
#include "tests/kz/online/OnlineFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace onlinetest {
namespace {

using kz::String;
using kz::online::ClientOnlineSubSystem;
using kz::online::OnlineClient;
using kz::online::OnlineSubSystem;
using kz::online::User;
using kz::online::XBoxOnlineSubSystem;
using Settings = kz::online::OnlineSubSystemSettings;

// Gives the stored text as a std::string, so comparisons go by content and not by pointer.
std::string text(const kz::SettingValue& value)
{
    return value.text.getData();
}

TEST(OnlineSubSystem, TheSectionFillsVersionOptionsAndServerSections)
{
    ClientOnlineSubSystem online;
    // Section names come in mixed case here, MasterServer beside serveraccessor, and both must
    // reach their settings.
    configure(online, "<property version=\"1.0.7\"/>\n"
                      "<option numaccessors=\"3\" checkversion=\"1\"/>\n"
                      "<MasterServer><option backlog=\"8\"/><parameter address=\"rudp://0.0.0.0:9000\"/></MasterServer>\n"
                      "<serveraccessor active=\"yes\" serveraddress=\"rudp://127.0.0.1:9000:1\"/>\n"
                      "<ServerProcesses><systeminfo name=\"sys\"/></ServerProcesses>\n");
    const Settings& settings = online.getOnlineSettings();
    EXPECT_EQ(std::string(settings.getVersion().getData()), "1.0.7");
    EXPECT_EQ(settings.getOption(Settings::OptionNumAccessors), 3);
    EXPECT_EQ(settings.getOption(Settings::OptionCheckVersion), 1);
    // Option and parameter lists reach only as far as their highest set entry, so the count is
    // asserted before the index is used.
    ASSERT_GT(settings.m_masterServer.m_options.getCount(), kz::online::MasterServerSettings::OptionBacklog);
    EXPECT_EQ(settings.m_masterServer.m_options[kz::online::MasterServerSettings::OptionBacklog].value, 8);
    ASSERT_GT(settings.m_masterServer.m_parameters.getCount(), kz::online::MasterServerSettings::ParameterAddress);
    EXPECT_EQ(text(settings.m_masterServer.m_parameters[kz::online::MasterServerSettings::ParameterAddress]),
              "rudp://0.0.0.0:9000");
    EXPECT_EQ(text(settings.m_serverAccessor.m_parameters[kz::online::ServerAccessorSettings::ParameterActive]), "yes");
    EXPECT_EQ(text(settings.m_serverAccessor.m_parameters[kz::online::ServerAccessorSettings::ParameterServerAddress]),
              "rudp://127.0.0.1:9000:1");
    // Naming systeminfo alone stretches the array up to its described position; the entries before
    // it are defaults.
    ASSERT_EQ(settings.m_serverProcesses.getCount(), kz::online::ServerProcessSettings::DescSystemInfo + 1);
    EXPECT_EQ(text(settings.m_serverProcesses[kz::online::ServerProcessSettings::DescSystemInfo]
                       .m_parameters[kz::online::ServerProcessSettings::ParameterName]),
              "sys");
    // Loading marks the settings as modified. Clearing at the top must also reach the nested
    // server accessor, which was filled from its own section.
    EXPECT_TRUE(online.getOnlineSettings().isModified());
    online.getOnlineSettings().clearModified();
    EXPECT_FALSE(online.getOnlineSettings().m_serverAccessor.isModified());
}

// Loads the configuration from the data directory, so a change to that file can fail this test
// without any change to the code: the order value, the number of components and the set of session
// types are all checked.
TEST(OnlineSubSystem, TheEngineConfigurationMakesTheArbitrationComponentWithoutComplaint)
{
    SystemScope system;
    ASSERT_TRUE(kz::online::registerOnlineComponents());
    std::unique_ptr<kz::file::FileManager> files;
    // The file manager is global and may already exist from another test. It is created only if
    // missing, and the unique_ptr then destroys just the one made here.
    if (kz::file::g_fileManager == nullptr)
        files.reset(kz::file::createFileManager());
    // The configuration path below is relative, so the working directory must be set before the
    // load.
    kz::file::g_fileManager->setWorkingDirectory(String(ZV_SOURCE_DIR "/data"));
    kz::XMLConfigLoader loader;
    ASSERT_TRUE(loader.load(String("config/conf_kz.xml")));
    loader.m_configName = "qerd";

    // The system's component list names the subsystem after multiplayer.
    kz::system::System::Settings systemSettings;
    kz::ComponentStorage<kz::system::SubSystem, kz::system::SubSystem::DescCount>::Settings systemComponents;
    loader.loadSettings(String("system"), &systemComponents);
    ASSERT_NE(systemComponents.find(String("online")), nullptr);
    // The order is stored as parameter text and has to be parsed before it can be compared as a
    // number.
    EXPECT_EQ(kz::parseInt(kz::Component::parameterText(*systemComponents.find(String("online")),
                                                          kz::ComponentSettings::ParameterOrder)
                               .getData()),
              3);

    // The capture starts before the subsystem exists and ends after the inner block has destroyed
    // it, so the lines of construction and destruction are searched too.
    zvtest::LogCapture log;
    {
        XBoxOnlineSubSystem online;
        online.configure(String("online"), loader);
        // The cast checks the concrete class made for the slot; a non-null pointer alone would
        // also pass for a base client.
        EXPECT_NE(dynamic_cast<kz::online::XBoxArbitrationClient*>(online.get(OnlineClient::DescArbitration)), nullptr);
        // The arbitration, the session, matchmaking, ranking, friends, QoS and player-name cache
        // clients; the name cache is there for the log-in to hand its account service to.
        EXPECT_EQ(online.getStorageSettings().getCount(), 7);
        EXPECT_NE(dynamic_cast<kz::online::GMVGametagCacheClient*>(online.get(OnlineClient::DescGamertagCache)),
                  nullptr);
        EXPECT_NE(online.get(OnlineClient::DescFriends), nullptr);
        // The session checks below depend on this call, since the session manager builds its
        // sessions during init.
        EXPECT_TRUE(online.init());
        // The session manager made a session of every type from the session client's templates.
        ASSERT_TRUE(online.getSessionManager().isInitialized()) << log.finish();
        // The loop relies on the session types being consecutive from TypeSingle to TypeStats,
        // both included.
        for (int type = kz::online::GameSession::TypeSingle; type <= kz::online::GameSession::TypeStats; ++type) {
            kz::online::GameSession* session = online.getSessionManager().getSession(type);
            ASSERT_NE(session, nullptr) << type;
            EXPECT_EQ(session->getSessionSettings().m_type.value, type);
        }
        EXPECT_TRUE(online.getSessionManager()
                        .getSession(kz::online::GameSession::TypeStats)
                        ->getSessionSettings()
                        .hasFlag(kz::online::GameSessionSettings::FlagStats));
        // Neither a server accessor nor a system info client is expected from this configuration,
        // and asking for the absent client gives null.
        EXPECT_EQ(online.getAccessorCount(), 0);
        EXPECT_EQ(online.get(OnlineClient::DescSystemInfo), nullptr);
        EXPECT_EQ(online.get(OnlineClient::DescArbitration)->getState(), OnlineClient::StateInitialized);
        EXPECT_EQ(online.getState(), OnlineSubSystem::StateInited);
        online.uninit();
        EXPECT_EQ(online.getState(), OnlineSubSystem::StateNone);
    }
    const std::string lines = log.finish();
    // An entry that a settings class does not know is reported with these words, so their absence
    // shows that the section's names were understood.
    EXPECT_EQ(lines.find("Invalid setting"), std::string::npos) << lines;
    // The user must be logged in before the client components are initialised, and the state
    // changes to StateInited only after the arbitration component has started.
    zvtest::expectInOrder(lines, {"Logged in user '", "' under index 0, nat=0\n",
                                  "Initializing online client components!\n", "Initializing component 'Arbitration'\n",
                                  "Settings state StateNone --> StateInited\n",
                                  "Settings state StateInited --> StateNone\n"});
}

TEST(OnlineSubSystem, ConfiguringAgainKeepsTheOneArbitrationComponent)
{
    ASSERT_TRUE(kz::online::registerOnlineComponents());
    zvtest::LogCapture quiet;
    XBoxOnlineSubSystem online;
    const std::string body = components(section("arbitration", "yes", 0));
    configure(online, body);
    OnlineClient* first = online.get(OnlineClient::DescArbitration);
    ASSERT_NE(first, nullptr);
    // The creator hands out the one instance again, which the storage already holds.
    configure(online, body);
    // The pointer must be unchanged after the second pass: configuring again neither replaces the
    // component nor empties its slot.
    EXPECT_EQ(online.get(OnlineClient::DescArbitration), first);
    EXPECT_EQ(kz::online::ArbitrationClient::getInstance(), first);
    // Init must still work with a component that has been configured twice.
    EXPECT_TRUE(online.init());
    EXPECT_EQ(first->getState(), OnlineClient::StateInitialized);
}

// Follows the registry path the system uses: look up the entry for the online slot, call its
// factory, and check which class comes out.
TEST(OnlineSubSystem, StartUpRegistersTheGameVariantForTheOnlineSlot)
{
    ASSERT_TRUE(kz::online::registerOnlineSubSystem());
    const auto* entry = kz::system::ComponentRegistry::getEntry(kz::system::SubSystem::DescOnline);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->m_factory, nullptr);
    // The factory returns a plain pointer that the test owns and deletes below.
    kz::system::SubSystem* made = entry->m_factory();
    EXPECT_NE(dynamic_cast<XBoxOnlineSubSystem*>(made), nullptr);
    // Construction alone publishes the object as the one instance; no init is needed for that.
    EXPECT_EQ(OnlineSubSystem::getInstance(), made);
    EXPECT_EQ(made->getDesc(), kz::system::SubSystem::DescOnline);
    delete made;
    // The destructor withdraws the instance, so later code finds null and not a dangling pointer.
    EXPECT_EQ(OnlineSubSystem::getInstance(), nullptr);
}

// A local profile of the given index and name.
class TestProfile : public kz::system::Profile {
public:
    // Only the name pointer is kept, so the text must outlive the profile; the string literals
    // used below do.
    TestProfile(uint32_t index, const char* name) : Profile(nullptr), m_index(index), m_name(name) {}
    uint32_t getIndex() const override { return m_index; }
    // The id is derived from the index, so a user's id tells which profile it came from: index 0
    // gives 100.
    uint64_t getId() const override { return 100 + m_index; }
    uint64_t getOnlineId() const override { return getId(); }
    bool isGuest() const override { return false; }
    bool isSignedInOnline() const override { return false; }
    String getName() const override { return String(m_name); }

private:
    uint32_t m_index;
    const char* m_name;
};

// Collects logouts as "name:kind " in one string, so a single comparison checks their order, their
// number and whether each was a guest.
class LogoutRecorder : public ClientOnlineSubSystem::EventListener {
public:
    void onUserLoggedOut(const User& user, bool guest) override
    {
        m_calls += std::string(user.getName()) + (guest ? ":guest " : ":user ");
    }
    std::string m_calls;
};

// One subsystem goes through all the steps, so each row starts from the table the previous one
// left; moving or removing a row changes the expected counts and guest names after it.
TEST(OnlineSubSystem, UsersAndGuestsFillTheTable)
{
    SystemScope system;
    ClientOnlineSubSystem online;
    LogoutRecorder logouts;
    online.setListener(&logouts);
    // Two profiles share index 5 and differ only in name, which shows whether the second log-in
    // replaces the first.
    TestProfile p0(0, "zero"), p5(5, "five"), p5again(5, "five again"), p20(20, "twenty");

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* line;
        // After the step, size is the length of the table, count the number logged in, and entry
        // the index whose name and guest mark are examined.
        int size;
        uint32_t count;
        int entry;
        const char* name;
        bool guest;
    };
    // The table starts with 16 entries and grows to index plus one, so index 20 gives 21. A
    // guest's number is one more than the guests still in: with only guest2 left, the next is
    // again "guest2", and the one after it "guest3". A guest at index 5 replaces the user there,
    // so the count stays 4. Logging out keeps the name and guest mark in the entry; only the count
    // drops.
    const Step steps[] = {
        {"index 5 keeps 16 entries", [&] { online.login(p5); }, "Logged in user 'five' under index 5, nat=0\n", 16, 1, 5,
         "five", false},
        {"index 20 grows to 21", [&] { online.login(p20); }, "Logged in user 'twenty' under index 20, nat=0\n", 21, 2,
         20, "twenty", false},
        {"twice is counted once and replaced", [&] { online.login(p5again); }, "under index 5", 21, 2, 5, "five again",
         false},
        {"first guest", [&] { online.guestLogin(1); }, "Guest login under index 1\n", 21, 3, 1, "guest1", true},
        {"second guest", [&] { online.guestLogin(2); }, "Guest login under index 2\n", 21, 4, 2, "guest2", true},
        {"third guest", [&] { online.guestLogin(3); }, "Guest login under index 3\n", 21, 5, 3, "guest3", true},
        {"third guest leaves", [&] { online.guestLogout(3); }, "Logging out guest 3\n", 21, 4, 3, "guest3", true},
        {"first guest leaves", [&] { online.guestLogout(1); }, "Logging out guest 1\n", 21, 3, 1, "guest1", true},
        {"numbered after those still in", [&] { online.guestLogin(4); }, "Guest login under index 4\n", 21, 4, 4,
         "guest2", true},
        {"a guest takes a user's entry", [&] { online.guestLogin(5); }, "Guest login under index 5\n", 21, 4, 5,
         "guest3", true},
        {"a guest is not logged out as a user", [&] { online.logout(2); },
         "Not logging out user 2 since not logged in\n", 21, 4, 2, "guest2", true},
        {"a user is not logged out as a guest", [&] { online.guestLogout(20); },
         "Not logging out user 20 since not logged in as guest\n", 21, 4, 20, "twenty", false},
        {"beyond the table", [&] { online.logout(99); }, "Not logging out user 99 since not logged in\n", 21, 4, 20,
         "twenty", false},
        {"a user leaves", [&] { online.logout(20); }, "Logging out user 20\n", 21, 3, 20, "twenty", false},
        {"logged out twice", [&] { online.logout(20); }, "Not logging out user 20 since not logged in\n", 21, 3, 20,
         "twenty", false},
    };
    for (const Step& step : steps) {
        // A new capture for each step keeps an earlier line, such as the first log-in under index
        // 5, from satisfying a later row.
        zvtest::LogCapture log;
        step.act();
        const std::string lines = log.finish();
        EXPECT_NE(lines.find(step.line), std::string::npos) << step.what << "\n" << lines;
        EXPECT_EQ(online.getUserCount(), step.size) << step.what;
        EXPECT_EQ(online.getLoggedInCount(), step.count) << step.what;
        // Index 99 has no entry, so that row examines entry 20 to see that nothing there changed.
        const ClientOnlineSubSystem::UserEntry& entry = online.getUserEntry(step.entry);
        EXPECT_EQ(std::string(entry.m_user.getName()), step.name) << step.what;
        EXPECT_EQ(entry.m_guest != 0, step.guest) << step.what;
        EXPECT_EQ(entry.m_user.getLocalIndex(), static_cast<uint32_t>(step.entry)) << step.what;
    }
    // Refused logouts do not reach the listener, and neither does the user at index 5 whose entry
    // a guest took over.
    EXPECT_EQ(logouts.m_calls, "guest3:guest guest1:guest twenty:user ");
    // The guest must not inherit anything from the user it replaced: the profile pointer and the
    // id are both reset.
    EXPECT_EQ(online.getUserEntry(5).m_user.m_profile, nullptr);
    EXPECT_EQ(online.getUserEntry(5).m_user.m_id, 0u);

    // The active profile's user: index 254 reads entry 0.
    kz::system::GMVProfileManager* profiles = kz::system::System::getInstance()->m_profileManager;
    ASSERT_NE(profiles, nullptr);
    zvtest::LogCapture log;
    online.login(p0);
    profiles->setActiveProfileIndex(User::kNoIndex);
    EXPECT_FALSE(online.isProfileActive());
    EXPECT_EQ(online.getActiveUser(), &online.getUserEntry(0).m_user);
    // Id 100 belongs to the profile of index 0, so the fallback really leads to that user.
    EXPECT_EQ(online.getActiveUser()->m_id, 100u);
    EXPECT_EQ(online.getActiveUser()->m_profile, &p0);
    // The user at index 20 has logged out. Its entry is still returned, but it does not count as
    // active.
    profiles->setActiveProfileIndex(20);
    EXPECT_FALSE(online.isProfileActive());
    EXPECT_EQ(online.getActiveUser(), &online.getUserEntry(20).m_user);
    profiles->setActiveProfileIndex(0);
    EXPECT_TRUE(online.isProfileActive());
    // Four requests for the active user were made, and only the one for index 20 may complain; the
    // three answered by entry 0 find a logged-in user.
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Acquiring active user that is not logged in"), 1);
}

TEST(OnlineSubSystem, SignInAndSignOutLogTheProfileInAndOut)
{
    SystemScope system;
    ClientOnlineSubSystem online;
    zvtest::LogCapture log;
    // Only the index is passed; the log-in follows from the event.
    online.onProfileSignedIn(2);
    EXPECT_EQ(online.getUserEntry(2).m_loggedIn, 1);
    online.onProfileSignedOut(2);
    EXPECT_EQ(online.getUserEntry(2).m_loggedIn, 0);
    // A missing resolver does not stop the log-in: the type is looked for first, the failure is
    // logged, and the user then enters with nat=0.
    zvtest::expectInOrder(log.finish(), {"Received profile event\n", "Resolving NAT type...\n",
                                         "No NAT resolver available -- failed to resolve NAT type\n",
                                         "under index 2, nat=0\n", "Received profile event\n",
                                         "Logging out user 2\n"});
}

TEST(OnlineSubSystem, TheNATResolversUnknownTypeReachesTheSignedInUser)
{
    SystemScope system;
    ClientOnlineSubSystem online;
    configure(online, components(section("natresolver", "yes", 0)));
    zvtest::LogCapture log;
    ASSERT_TRUE(online.init());
    ASSERT_NE(online.get(OnlineClient::DescNATResolver), nullptr);
    EXPECT_EQ(online.getNATType(), 0u);
    online.onProfileSignedIn(1);
    EXPECT_EQ(online.getUserEntry(1).m_user.m_settings.getNATType(), 0u);
    EXPECT_EQ(online.getNATType(), 0u);
    const std::string text = log.finish();
    // A missing resolver would also leave nat=0, so the number proves nothing by itself. The
    // absence of this line shows that the resolver was there to be asked.
    EXPECT_EQ(zvtest::countInLog(text, "No NAT resolver available"), 0) << text;
    EXPECT_NE(text.find("under index 1, nat=0\n"), std::string::npos) << text;
    online.uninit();
}

TEST(OnlineSubSystem, TheStateMachineMovesOnlyWhereItMay)
{
    zvtest::LogCapture log;
    ClientOnlineSubSystem online;
    // Not initialised: connect refuses, a version changes nothing.
    EXPECT_FALSE(online.connect());
    online.onVersion(String("1.0"));
    EXPECT_EQ(online.getState(), OnlineSubSystem::StateNone);
    EXPECT_TRUE(online.init());
    // A second init on an initialised subsystem succeeds and leaves the state as it is.
    EXPECT_TRUE(online.init());
    EXPECT_EQ(online.getState(), OnlineSubSystem::StateInited);
    // Without an accessor the request to connect goes nowhere.
    EXPECT_FALSE(online.connect());
    // A false result does not mean the state stayed put: the subsystem is now connecting, and
    // disconnect is what brings it back to StateInited.
    EXPECT_EQ(online.getState(), OnlineSubSystem::StateConnecting);
    EXPECT_FALSE(online.connect());
    online.disconnect();
    EXPECT_EQ(online.getState(), OnlineSubSystem::StateInited);
    online.setError(OnlineSubSystem::kErrorVersionMismatch);
    EXPECT_EQ(online.getState(), OnlineSubSystem::StateError);
    online.uninit();
    EXPECT_EQ(online.getState(), OnlineSubSystem::StateNone);
    // The error is logged before the state changes to StateError, and uninit leads from the error
    // state back to StateNone.
    zvtest::expectInOrder(log.finish(), {"Settings state StateNone --> StateInited\n",
                                         "Settings state StateInited --> StateConnecting\n",
                                         "Settings state StateConnecting --> StateInited\n",
                                         "Error 'ErrorVersionMismatch' occured\n",
                                         "Settings state StateInited --> StateError\n",
                                         "Settings state StateError --> StateNone\n"});
    // Numbers outside the known states or client types give a fixed text, so a bad value can still
    // be printed in a log line.
    EXPECT_STREQ(OnlineSubSystem::getStateName(6), "<invalid>");
    EXPECT_STREQ(OnlineClient::getSectionName(OnlineClient::DescNATResolver), "NATResolver");
    EXPECT_STREQ(OnlineClient::getTypeName(18), "<invalid>");
}

} // namespace
} // namespace onlinetest
