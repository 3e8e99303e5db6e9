/*
 * Checks how a multiplayer section of an XML file ends up in the subsystem's parts: the object
 * template of the state synchroniser, the session server's parameters and the states of each
 * session kind. Each configuration test builds a Configured, which writes the file, loads it and
 * hands the section to the subsystem before the test body runs. The later tests turn to the
 * current instance, a process-wide pointer that the session lookup depends on and that the
 * registered factory sets. Tests that set it leave it null again for the next one.
 */
#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/mp/kzRemoteSceneObject.h"
#include "kz/mp/session/kzSessionStates.h"
#include "kz/system/kzComponentRegistry.h"
#include "tests/kz/mp/SyncTestObjects.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace mpsubsystem {
namespace {

using kz::String;
using kz::mp::LANSessionServerSettings;
using kz::mp::MultiplayerSubSystem;
using kz::mp::NetworkObject;
using kz::mp::RemoteSceneObject;
using Option = NetworkObject::Settings;

// The subsystem configured from <config><multiplayer>body</multiplayer></config>.
class Configured {
public:
    // The order matters: the working directory is set before the load because conf.xml is given as
    // a relative name, and the load has to succeed before configure can read the section from the
    // loader.
    explicit Configured(const std::string& body)
    {
        // The file manager is global, so only the first Configured alive creates and owns one, and
        // a second one in the same test leaves m_files empty and shares it. Locals die in reverse
        // order, so the owner goes last.
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager->setWorkingDirectory(String(m_scratch.path().c_str()));
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before the loader opens it.
        std::ofstream(m_scratch.path() + "/conf.xml", std::ios::binary)
            << "<config>\n<multiplayer>\n" << body << "</multiplayer>\n</config>\n";
        EXPECT_TRUE(m_loader.load(String("conf.xml")));
        m_subsystem.configure(String("multiplayer"), m_loader);
    }
    MultiplayerSubSystem& operator*() { return m_subsystem; }
    MultiplayerSubSystem* operator->() { return &m_subsystem; }

private:
    // Members are destroyed from the bottom up: the subsystem goes first, then the loader and the
    // file manager, and the folder they worked in goes last.
    zvtest::ScratchFolder m_scratch{"multiplayer"};
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::XMLConfigLoader m_loader;
    MultiplayerSubSystem m_subsystem;
};

std::string text(const kz::Settings& settings)
{
    String out;
    settings.toString(out);
    return out.getData();
}

TEST(MultiplayerSubSystem, TheConfigurationReachesTheSynchroniserTheServerAndTheSessionMachines)
{
    Configured mp(
        "<statesynchronizer>\n"
        "  <networkobject name=\"BikeBody\"><option extrapolationcap=\"10\" interpolationperiod=\"4\"/></networkobject>\n"
        "</statesynchronizer>\n"
        "<sessionserver><parameter address=\"rudp://0.0.0.0:7777:1\"/></sessionserver>\n"
        "<privatesession><option leaveonpush=\"1\"/></privatesession>\n"
        "<localsession><option streamdesc=\"12\"/></localsession>\n");
    EXPECT_EQ(mp->getDesc(), kz::system::SubSystem::DescMultiplayer);
    const auto& objectTemplate = mp->getStateSynchronizer().getSettings().m_networkObject;
    EXPECT_EQ(text(objectTemplate), "Options: { OptionExtrapolationCap=10 OptionInterpolationPeriod=4 }; Name: BikeBody; ");
    EXPECT_EQ(
        std::string(
            mp->getSessionServerSettings().m_parameters[LANSessionServerSettings::ParameterAddress].text.getData()),
        "rudp://0.0.0.0:7777:1");
    ASSERT_NE(mp->getSessionStates("PrivateSession"), nullptr);
    EXPECT_EQ(mp->getSessionStates("PrivateSession")->m_options[kz::StateMachineSettings::OptionLeaveOnPush].value, 1);
    EXPECT_EQ(mp->getSessionStates("LocalSession")->m_options[kz::StateMachineSettings::OptionStreamDesc].value, 12);
    // A known session kind without a section still has an entry, with no options in it, whereas a
    // name outside the known kinds, as on the next line, gives null.
    EXPECT_EQ(mp->getSessionStates("PublicSession")->m_options.getCount(), 0);
    EXPECT_EQ(mp->getSessionStates("SessionClient"), nullptr);

    // Every object added takes the template.
    synctest::PathObject bike(0, {}, {});
    zvtest::LogCapture quiet;
    mp->getStateSynchronizer().addObject(&bike);
    EXPECT_EQ(text(bike.getSettings()), text(objectTemplate));
    EXPECT_TRUE(mp->init());
    mp->uninit();
    // The object was never removed by hand, so uninit has to empty the synchroniser. It matters
    // here because bike is destroyed before mp.
    EXPECT_EQ(mp->getStateSynchronizer().getUsedObjectCount(), 0);
}

TEST(MultiplayerSubSystem, WithoutASynchroniserSectionObjectsStillGetThePeriodAndNoDelay)
{
    Configured mp("<publicsession/>\n");
    kz::mp::StateSynchronizer& sync = mp->getStateSynchronizer();
    EXPECT_EQ(text(sync.getSettings().m_networkObject), "Options: { }; Name: ; ");
    synctest::PathObject local(0, {}, {});
    synctest::RecordingRemote remote(1);
    RemoteSceneObject* scene = new RemoteSceneObject();
    scene->setId(2);
    zvtest::LogCapture quiet;
    sync.addObject(&local);
    sync.addObject(&remote);
    sync.addObject(scene);
    sync.start(0);
    for (const NetworkObject* object : {static_cast<NetworkObject*>(&local), static_cast<NetworkObject*>(&remote),
                                        static_cast<NetworkObject*>(scene)}) {
        // The template is empty, so the 4 does not come from the configuration; it is in place
        // once the objects have been added and started, for local and remote objects alike.
        EXPECT_EQ(object->getSettings().getOption(Option::OptionInterpolationPeriod), 4) << object->getId();
        EXPECT_EQ(object->getSettings().getOption(Option::OptionInterpolationDelay), 0) << object->getId();
    }
    sync.resetObjects();
    scene->release();
}

// The session machines reach the configured states through the lookup, from whichever subsystem
// is the instance when they ask, and find none without one.
TEST(MultiplayerSubSystem, SessionsFindTheConfiguredStatesOfTheCurrentInstance)
{
    Configured first("<localsession><option streamdesc=\"12\"/></localsession>\n");
    Configured second("<localsession><option streamdesc=\"7\"/></localsession>\n");
    EXPECT_EQ(kz::mp::findSessionStates("LocalSession"), nullptr);
    // The inner star yields the subsystem inside the wrapper, so this passes the address of that
    // member and not of the Configured.
    MultiplayerSubSystem::setInstance(&*first);
    EXPECT_EQ(kz::mp::findSessionStates("LocalSession"), first->getSessionStates("LocalSession"));
    EXPECT_EQ(kz::mp::findSessionStates("PrivateSession"), first->getSessionStates("PrivateSession"));
    EXPECT_EQ(kz::mp::findSessionStates("SessionClient"), nullptr);
    EXPECT_EQ(kz::mp::findSessionStates(nullptr), nullptr);
    MultiplayerSubSystem::setInstance(&*second);
    ASSERT_NE(kz::mp::findSessionStates("LocalSession"), nullptr);
    EXPECT_EQ(kz::mp::findSessionStates("LocalSession")->m_options[kz::StateMachineSettings::OptionStreamDesc].value, 7);
    // Both subsystems are still alive here, so the null result below comes from the missing
    // instance alone.
    MultiplayerSubSystem::setInstance(nullptr);
    EXPECT_EQ(kz::mp::findSessionStates("LocalSession"), nullptr);
}

TEST(MultiplayerSubSystem, StartUpRegistersItsCreator)
{
    EXPECT_TRUE(kz::mp::registerMultiplayerSubSystem());
    const auto* entry = kz::system::ComponentRegistry::getEntry(kz::system::SubSystem::DescMultiplayer);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->m_factory, nullptr);
    // The factory makes its object the current instance and the caller owns it. Deleting it must
    // clear the instance again, or later lookups would follow a dangling pointer.
    kz::system::SubSystem* created = entry->m_factory();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(MultiplayerSubSystem::getInstance(), created);
    delete created;
    EXPECT_EQ(MultiplayerSubSystem::getInstance(), nullptr);
}

} // namespace
} // namespace mpsubsystem
