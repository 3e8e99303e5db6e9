/*
 * Drives a System from an XML file through its whole life: configuration creates the subsystems
 * whose factories are registered, init starts them in their configured order, and destruction
 * stops their threads. The fixture writes and loads the configuration, while test subsystems
 * report what they do into a Record shared through g_record, partly from their own threads. A test
 * registers its factories before it calls configure, and init comes after that. Other tests cover
 * the facilities and services that a System starts; plain tests at the end check the component
 * registry, the storage settings and the descriptor names.
 */
#include "kz/system/kzSystem.h"

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/debug/kzLogger.h"
#include "kz/file/kzFileManager.h"
#include "kz/debug/kzFilter.h"
#include "kz/debug/kzLoggerSettings.h"
#include "kz/debug/kzUsernameRule.h"
#include "kz/system/kzComponentRegistry.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzStubAchievementManager.h"
#include "kz/system/kzWin32StorageDeviceManager.h"
#include "kz/system/kzWindowsLocaleHandler.h"
#include "kz/system/kzWordFilter.h"
#include "kz/thread/kzTaskManager.h"
#include "kz/thread/kzThreadManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kz::String;
using kz::system::ComponentRegistry;
using kz::system::SubSystem;
using kz::system::System;

// What the test subsystems did, by descriptor.
struct Record {
    // Descriptors in the order of the init calls, with failing ones included, since the entry is
    // made before the result is returned.
    std::vector<int> initOrder;
    std::string configuredName[SubSystem::DescCount];
    bool failInit[SubSystem::DescCount] = {};
    // Guards threadName, which subsystem threads write while they run.
    std::mutex threadLock;
    std::string threadName[SubSystem::DescCount];
    std::atomic<int> runsEnded{0};
    int destroyed = 0;
    // The subsystem of this descriptor stays in its run, past its stop, until released.
    int stuckDesc = -1;
    // A handshake between test and thread: run sets stuckEntered once it is about to block, and
    // the test sets stuckReleased to let it go on. Both sides use the atomics' own wait and
    // notify, so neither polls.
    std::atomic<bool> stuckEntered{false};
    std::atomic<bool> stuckReleased{false};
};
// Points at the running fixture's Record. The destructor, configure, init and run of TestSubSystem
// all go through it without a null check, so it must be set for as long as a test subsystem or its
// thread is active.
Record* g_record = nullptr;

// Calls the real SubSystem behaviour and notes each step in the Record under its descriptor. It
// can be told to fail in init or to block in run.
class TestSubSystem : public SubSystem {
public:
    explicit TestSubSystem(int32_t desc) : SubSystem(desc) {}
    ~TestSubSystem() override { ++g_record->destroyed; }

    void configure(const String& name, kz::ConfigLoader& loader) override
    {
        SubSystem::configure(name, loader);
        g_record->configuredName[getDesc()] = name.getData();
    }
    bool init() override
    {
        g_record->initOrder.push_back(getDesc());
        // The base's init still runs when failure is asked for; only the returned result changes.
        SubSystem::init();
        return !g_record->failInit[getDesc()];
    }
    int32_t run() override
    {
        {
            std::lock_guard<std::mutex> lock(g_record->threadLock);
            kz::thread::ThreadRef self = kz::thread::getCurrentThread();
            g_record->threadName[getDesc()] = self ? self->getName().getData() : "?";
        }
        // The block comes before serveSystemObjects, so a stop request cannot end this run. It
        // goes on only when stuckReleased turns true.
        if (getDesc() == g_record->stuckDesc) {
            g_record->stuckEntered = true;
            g_record->stuckEntered.notify_all();
            g_record->stuckReleased.wait(false);
        }
        serveSystemObjects();
        // Counted only after serveSystemObjects has returned, so a nonzero count shows that a
        // thread really left its loop.
        ++g_record->runsEnded;
        return 0;
    }
};

// A factory is a plain function without arguments, so the descriptor has to be part of the
// function's type: one instantiation for each descriptor.
template <int D>
SubSystem* makeTestSubSystem()
{
    return new TestSubSystem(D);
}

// Indexed by descriptor, so entry d must create a subsystem with descriptor d; registerAll relies
// on this.
const ComponentRegistry::Factory kFactories[SubSystem::DescCount] = {
    makeTestSubSystem<0>, makeTestSubSystem<1>, makeTestSubSystem<2>, makeTestSubSystem<3>, makeTestSubSystem<4>,
    makeTestSubSystem<5>, makeTestSubSystem<6>, makeTestSubSystem<7>, makeTestSubSystem<8>,
};

struct CountingTimer : kz::system::SoftwareTimer {
    void onTimeout(uint32_t) override { ++m_timeouts; }
    int m_timeouts = 0;
};

// Stands for a factory that is registered properly but creates no object.
SubSystem* makeNothing()
{
    return nullptr;
}

// A System configured from an XML fixture read through the file manager. The process-wide
// services that the System creates are removed again so that other tests see none.
class SystemTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Notes which singletons exist before the test, so that TearDown destroys only those that
        // came into being during it.
        m_hadLogger = kz::Logger::getInstance() != nullptr;
        m_hadTaskManager = kz::thread::TaskManager::getInstance() != nullptr;
        m_hadThreadManager = kz::thread::ThreadManager::getInstance() != nullptr;
        m_folder = m_scratch.root();
        // The fixture's file manager has to be the only one, as configurations are loaded through
        // the global one by relative name.
        ASSERT_EQ(kz::file::g_fileManager, nullptr);
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(String(m_folder.string().c_str()));
        g_record = &m_record;
    }
    void TearDown() override
    {
        // The System goes first: its destruction ends the subsystem threads and deletes the
        // components, and both still write to g_record. The pointer may be cleared only after
        // that, and the file manager goes last.
        m_system.reset();
        for (int d = 0; d < SubSystem::DescCount; ++d)
            ComponentRegistry::unregisterComponent(d);
        if (!m_hadThreadManager)
            kz::thread::ThreadManager::destroyInstance();
        if (!m_hadTaskManager)
            kz::thread::TaskManager::destroyInstance();
        if (!m_hadLogger)
            kz::Logger::destroyInstance();
        g_record = nullptr;
        m_files.reset();
    }

    // Registers the test factory for each given descriptor. It has to run before configure, which
    // creates the components. The helpers return void because the ASSERT macros need that.
    void registerAll(std::initializer_list<int> descs)
    {
        for (int d : descs)
            ASSERT_TRUE(ComponentRegistry::registerComponent(d, kFactories[d]));
    }

    // Writes the components element into a configuration and configures a new System from it.
    void configure(const std::string& components, const std::string& systemAttributes = "name=\"Zorvan\"")
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the loader opens it. The network section outside the system element is
        // the one that the network subsystem reads for itself.
        std::ofstream(m_folder / "conf.xml", std::ios::binary)
            << "<config>\n<system " << systemAttributes << ">\n<components>\n"
            << components << "</components>\n</system>\n"
            << "<network><parameter name=\"from own section\"/></network>\n</config>\n";
        ASSERT_TRUE(m_loader.load("conf.xml"));
        // Set before the System is configured, because the System takes its own name from here and
        // not from the name attribute of the system element.
        m_loader.m_configName = "qerd";
        m_system = std::make_unique<System>();
        m_system->configure(m_loader);
    }

    // The cast holds because the fixture registers only factories that make a TestSubSystem or
    // return null. It gives null for a descriptor without a component.
    TestSubSystem* component(int d) { return static_cast<TestSubSystem*>(m_system->getComponent(d)); }

    Record m_record;
    zvtest::ScratchFolder m_scratch{"system"};
    fs::path m_folder;
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::XMLConfigLoader m_loader;
    std::unique_ptr<System> m_system;
    bool m_hadLogger = false;
    bool m_hadTaskManager = false;
    bool m_hadThreadManager = false;
};

TEST_F(SystemTest, ConfigurationCreatesAndInitialisesSubsystemsInOrder)
{
    registerAll({1, 5, 6, 7});
    configure("<io name=\"io component\" active=\"yes\" order=\"3\" threaded=\"yes\" threadname=\"io_test\"/>\n"
              "<network name=\"net\" active=\"no\" order=\"2\"/>\n"
              "<network name=\"net\" active=\"yes\" order=\"1\"/>\n"  // replaces the first
              "<online active=\"Yes\" order=\"4\"/>\n"                 // exact "yes" only
              "<multiplayer active=\"yes\" order=\"1\"/>\n"            // order taken by network
              "<database active=\"yes\" order=\"5\"/>\n"               // nothing registered
              "<IO active=\"yes\" order=\"6\"/>\n");                   // names are lower case
    ASSERT_NE(component(1), nullptr);
    ASSERT_NE(component(5), nullptr);
    ASSERT_NE(component(7), nullptr);
    EXPECT_EQ(component(6), nullptr);
    EXPECT_EQ(component(8), nullptr);
    EXPECT_EQ(component(0), nullptr);
    // Seven elements leave six sections: the second network replaces the first, while io and IO
    // count as two.
    EXPECT_EQ(m_system->getStorageSettings().getCount(), 6);

    // The storage section is copied, then the subsystem reads its own section.
    EXPECT_STREQ(SubSystem::parameterText(component(1)->getSettings(), kz::ComponentSettings::ParameterName).getData(),
                 "io component");
    // The subsystem's own section overrides the name "net" from the storage section, but it has no
    // active attribute, so "yes" remains from the storage section.
    EXPECT_STREQ(SubSystem::parameterText(component(5)->getSettings(), kz::ComponentSettings::ParameterName).getData(),
                 "from own section");
    EXPECT_STREQ(SubSystem::parameterText(component(5)->getSettings(), kz::ComponentSettings::ParameterActive).getData(),
                 "yes");
    EXPECT_EQ(m_record.configuredName[1], "io");
    EXPECT_EQ(m_record.configuredName[7], "multiplayer");
    EXPECT_STREQ(m_system->getName().getData(), "qerd");
    EXPECT_STREQ(SubSystem::parameterText(m_system->getSettings().m_parameters, System::Settings::ParameterName).getData(),
                 "Zorvan");
    // Configuration only creates the components; none is initialised before init.
    EXPECT_TRUE(m_record.initOrder.empty());

    ASSERT_TRUE(m_system->init());
    // Network has order 1 and io order 3, so descriptor 5 comes before 1. Multiplayer was created
    // too, but network already held order 1, so it is never initialised and its run mode stays
    // none.
    EXPECT_EQ(m_record.initOrder, (std::vector<int>{5, 1}));
    EXPECT_EQ(component(7)->getRunMode(), SubSystem::RunModeNone);
    EXPECT_EQ(component(5)->getRunMode(), SubSystem::RunModeMain);
    EXPECT_EQ(component(1)->getRunMode(), SubSystem::RunModeThreaded);
    EXPECT_TRUE(m_system->getSlot(1).m_initialised);
    EXPECT_TRUE(m_system->getSlot(1).m_thread);
    EXPECT_FALSE(m_system->getSlot(5).m_thread);
    // Without "ParameterLogging" "yes" the logger stays unstarted.
    EXPECT_FALSE(m_system->getLogger()->isInitialised());

    m_system.reset();
    // Only io was threaded, so one run ended. Three components were destroyed: io, network and the
    // uninitialised multiplayer.
    EXPECT_EQ(m_record.runsEnded.load(), 1);
    EXPECT_EQ(m_record.threadName[1], "io_test");
    EXPECT_EQ(m_record.destroyed, 3);
}

// A subsystem's thread stuck in its work (the I/O thread inside a handler) does not hold up the
// System's destruction past the stop deadline: the thread is named and left running with its
// component, which it still uses once let go.
TEST_F(SystemTest, DestructionWithAThreadStuckInItsWorkEndsByTheDeadline)
{
    registerAll({1});
    m_record.stuckDesc = 1;
    configure("<io name=\"io\" active=\"yes\" order=\"1\" threaded=\"yes\" threadname=\"stuck_io\"/>\n");
    ASSERT_TRUE(m_system->init());
    m_system->setStopDeadlineMs(50);
    // This reference keeps the thread object reachable after the System is gone, so that the test
    // can still join it.
    kz::thread::ThreadRef thread = m_system->getSlot(1).m_thread;
    ASSERT_TRUE(thread);
    // Waits until the thread is inside its block. Without this, destruction could begin before the
    // thread is stuck, and the deadline would not be tested.
    m_record.stuckEntered.wait(false);

    zvtest::LogCapture log;
    m_system.reset();
    const std::string printed = log.finish();
    EXPECT_NE(printed.find("Thread 'stuck_io'"), std::string::npos) << printed;
    EXPECT_NE(printed.find("did not end within 50 ms"), std::string::npos) << printed;
    EXPECT_EQ(m_record.destroyed, 0) << "the component stays with its thread";
    EXPECT_EQ(m_record.runsEnded.load(), 0);

    m_record.stuckReleased = true;
    m_record.stuckReleased.notify_all();
    // The join must come before the test ends, because the released run still counts itself
    // through g_record, which TearDown clears.
    EXPECT_TRUE(thread->joinFor(30000));
    EXPECT_EQ(m_record.runsEnded.load(), 1) << "the released thread ends on its kept component";
}

TEST_F(SystemTest, SubsystemTableHoldsItsTimerThenItsManager)
{
    registerAll({5});
    configure("<network active=\"yes\"/>\n");
    ASSERT_TRUE(m_system->init());
    kz::system::SystemObjectManager& objects = component(5)->getSystemObjects();
    ASSERT_EQ(objects.getObjectCount(), 2u);
    EXPECT_EQ(objects.getObject(0), static_cast<kz::system::Timer*>(component(5)));
    EXPECT_EQ(objects.getObject(1), &objects);
    EXPECT_EQ(objects.getHandleCount(), 2u);
    EXPECT_NE(objects.getHandleAt(0), kz::system::kInvalidSystemHandle);
    // init signalled the manager so that its thread rebuilds once more.
    EXPECT_EQ(objects.waitAndDispatch(0), 1);
    EXPECT_EQ(objects.waitAndDispatch(0), kz::system::SystemObjectManager::kNoSignal);

    // A software timer of the subsystem wakes its table through the waitable timer.
    CountingTimer timer;
    timer.setType(kz::system::SoftwareTimer::TypeOneShot);
    timer.setPeriod(1);
    component(5)->startTimer(&timer, *component(5));
    // Other objects may wake the table first, so up to 100 waits are allowed and only a wait error
    // fails. The loop ends as soon as the timeout has been counted.
    for (int i = 0; i < 100 && timer.m_timeouts == 0; ++i)
        EXPECT_NE(objects.waitAndDispatch(1000), kz::system::SystemObjectManager::kWaitError);
    EXPECT_EQ(timer.m_timeouts, 1);
    EXPECT_FALSE(timer.isPending());
}

TEST_F(SystemTest, FailedInitIsLoggedAndStartUpContinues)
{
    registerAll({1, 5});
    m_record.failInit[1] = true;
    configure("<io name=\"broken\" active=\"yes\" order=\"0\" threaded=\"yes\" threadname=\"never\"/>\n"
              "<network name=\"net\" active=\"yes\" order=\"1\"/>\n");
    // The System's logger drops lines until it is started; standard error takes them without one.
    kz::Logger* logger = kz::Logger::getInstance();
    kz::Logger::setInstance(nullptr);
    testing::internal::CaptureStderr();
    const bool result = m_system->init();
    const std::string printed = testing::internal::GetCapturedStderr();
    // The logger is put back before the checks, so the rest of the test and TearDown find it
    // again.
    kz::Logger::setInstance(logger);

    EXPECT_TRUE(result);
    // Io has order 0 and fails, yet network at order 1 is still initialised and init as a whole
    // returns true. The failed component is kept but gets no thread.
    EXPECT_EQ(m_record.initOrder, (std::vector<int>{1, 5}));
    EXPECT_NE(printed.find("Initializing component 'broken'\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Failed to initialize component 'broken'\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Failed to initialize component 'net'"), std::string::npos) << printed;
    EXPECT_EQ(m_system->getComponent(1), component(1));
    EXPECT_NE(component(1), nullptr);
    EXPECT_FALSE(m_system->getSlot(1).m_thread);
}

TEST_F(SystemTest, OrdersOutsideTheTableAndNullFactoriesCreateOrInitialiseNothing)
{
    registerAll({5, 7});
    ASSERT_TRUE(ComponentRegistry::registerComponent(1, makeNothing));
    configure("<io active=\"yes\"/>\n"
              "<network active=\"yes\" order=\"9\"/>\n"
              "<multiplayer active=\"yes\" order=\"-1\"/>\n");
    EXPECT_EQ(m_system->getComponent(1), nullptr);
    ASSERT_NE(component(5), nullptr);
    ASSERT_TRUE(m_system->init());
    // Orders 9 and -1 lie outside the table. The network component exists all the same, but init
    // finds nothing to start.
    EXPECT_TRUE(m_record.initOrder.empty());
}

TEST_F(SystemTest, FacilitiesRunOnceInStartUpOrder)
{
    configure("");
    // The application starts the thread manager and the clock before configuring.
    m_system->initFacility(System::FacilityThreadManager);
    m_system->initFacility(System::FacilityClock);
    m_system->initFacility(System::FacilityClock);
    ASSERT_TRUE(m_system->init());
    m_system->initFacilities();
    // Each kind appears once, although the clock was asked for twice and initFacilities was called
    // again after init.
    const std::vector<uint32_t> expected = {1, 5, 6, 7, 2, 3, 8, 4, 10, 11, 12, 13};
    const auto& history = m_system->getFacilityHistory();
    EXPECT_EQ(std::vector<uint32_t>(history.begin(), history.end()), expected);
    EXPECT_NE(kz::thread::ThreadManager::getInstance(), nullptr);
    // Builds the expected mask from the history: bits 1 to 8 and 10 to 13, which is 0x3DFE. Bit 9
    // stays clear.
    uint32_t mask = 0;
    for (uint32_t kind : expected)
        mask |= 1u << kind;
    EXPECT_EQ(m_system->getFacilityMask(), mask);

    // Kinds without work only set their bits; kinds beyond the mask are refused.
    m_system->initFacility(20);
    EXPECT_TRUE(m_system->isFacilityInitialised(20));
    kz::Logger* logger = kz::Logger::getInstance();
    kz::Logger::setInstance(nullptr);
    testing::internal::CaptureStderr();
    // The mask has 32 bits, so 31 is the highest kind it can hold. Kind 32 is reported and leaves
    // the mask as it was.
    m_system->initFacility(32);
    const std::string printed = testing::internal::GetCapturedStderr();
    kz::Logger::setInstance(logger);
    EXPECT_NE(printed.find("Unknown facility 32"), std::string::npos);
    EXPECT_EQ(m_system->getFacilityMask(), mask | (1u << 20));

    // The System's own table holds its manager.
    EXPECT_EQ(m_system->getSystemObjects().getObjectCount(), 1u);
    EXPECT_EQ(m_system->pollSystemObjects(), kz::system::SystemObjectManager::kNoSignal);
}

TEST_F(SystemTest, PlatformFacilitiesCreateTheServicesOnTheTimerManager)
{
    configure("");
    EXPECT_EQ(m_system->m_profileManager, nullptr);
    ASSERT_TRUE(m_system->init());
    ASSERT_NE(m_system->m_profileManager, nullptr);
    ASSERT_NE(m_system->m_achievementManager, nullptr);
    ASSERT_NE(m_system->m_storageDeviceManager, nullptr);
    ASSERT_NE(m_system->m_localeHandler, nullptr);
    ASSERT_NE(m_system->m_wordFilter, nullptr);

    // Four periodic 16 ms timers; the locale handler has none.
    kz::system::SoftwareTimer* const timers[] = {m_system->m_profileManager, m_system->m_achievementManager,
                                                 m_system->m_storageDeviceManager, m_system->m_wordFilter};
    EXPECT_EQ(m_system->getTimerManager().getTimerCount(), 4u);
    for (kz::system::SoftwareTimer* timer : timers) {
        EXPECT_TRUE(timer->isPending());
        EXPECT_EQ(timer->getType(), kz::system::SoftwareTimer::TypePeriodic);
        EXPECT_EQ(timer->getPeriod(), 16u);
    }
    EXPECT_EQ(m_system->m_profileManager->getActiveProfile(), m_system->m_profileManager->getProfile(0));
    EXPECT_TRUE(static_cast<kz::system::Win32StorageDeviceManager*>(m_system->m_storageDeviceManager)->isListening());

    // The main loop's poll drives them: a word-filter request is answered one tick later.
    struct Answer : kz::system::WordFilter::Listener {
        void stringVerifyResults(const kz::Array<uint8_t>& results, int32_t) override { m_count = results.getCount(); }
        // Starts at -1 so that a missing answer differs from an answer with no results.
        int m_count = -1;
    } answer;
    const kz::String text("fine");
    m_system->m_wordFilter->verifyStrings(&answer, &text, 1);
    const uint32_t now = m_system->getTimerManager().getTime();
    // A time 100 ms ahead is past the 16 ms period, so the word filter's timer is due at once and
    // the test need not sleep.
    m_system->getTimerManager().poll(now + 100);
    EXPECT_EQ(answer.m_count, 1);
}

TEST_F(SystemTest, UserRuleResolvesTheProfileName)
{
    const char* oldUser = std::getenv("USER");
    // Copied into a string because setenv may overwrite or free the text that getenv pointed to.
    // Later oldUser is only compared with null, to choose between restoring and unsetting the
    // variable.
    const std::string savedUser = oldUser != nullptr ? oldUser : "";
    setenv("USER", "rider", 1);
    configure("");
    // Starts just the one facility needed here, without a full init.
    m_system->initFacility(System::FacilityProfileManager);
    kz::system::GMVProfileManager* profiles = m_system->m_profileManager;
    ASSERT_NE(profiles, nullptr);

    kz::Filter::Rule::Settings ruleSettings;
    ruleSettings.setValue(String("Type"), String("username"));
    ruleSettings.setValue(String("Action"), String("allow"));
    ruleSettings.setValue(String("Value"), String("$USER"));
    // An empty settings object, so the resolved name "rider" matches no user and the rule has to
    // listen for changes.
    kz::Logger::Settings noUsers;
    kz::Logger* logger = kz::Logger::getInstance();
    kz::Logger::setInstance(nullptr);
    testing::internal::CaptureStderr();
    auto rule = std::make_unique<kz::UsernameRule>(ruleSettings, &noUsers, profiles);
    const std::string printed = testing::internal::GetCapturedStderr();
    kz::Logger::setInstance(logger);
    if (oldUser != nullptr)
        setenv("USER", savedUser.c_str(), 1);
    else
        unsetenv("USER");
    EXPECT_NE(printed.find("Resolved system username to 'rider'"), std::string::npos) << printed;

    // No configured user carries that name, so the rule waits for user changes; the manager it
    // listens to outlives the System.
    EXPECT_EQ(profiles->getUserNameListenerCount(), 1);
    m_system.reset();
    rule.reset();
    EXPECT_EQ(profiles->getUserNameListenerCount(), 0);
}

TEST(ComponentRegistryTest, RefusesNullFactoriesAndUnknownDescriptors)
{
    struct Case {
        int desc;
        ComponentRegistry::Factory factory;
        bool accepted;
    } cases[] = {{-1, makeNothing, false}, {9, makeNothing, false}, {3, nullptr, false}, {8, makeNothing, true}};
    // Valid descriptors run from 0 to 8, so -1 and 9 fail on either side, and 3 fails for its null
    // factory. A refusal must print something and an accepted call must print nothing.
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ComponentRegistry::registerComponent(c.desc, c.factory), c.accepted) << c.desc;
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed.empty(), c.accepted) << printed;
    }
    EXPECT_EQ(ComponentRegistry::getEntry(8)->m_linking, ComponentRegistry::LinkingStatic);
    EXPECT_TRUE(ComponentRegistry::unregisterComponent(8));
    // The first call emptied the entry, so a second one has nothing to remove. This also leaves
    // the registry without the entry for later tests.
    EXPECT_FALSE(ComponentRegistry::unregisterComponent(8));
    EXPECT_EQ(ComponentRegistry::getEntry(9), nullptr);
}

TEST(ComponentStorageSettingsTest, FilesSectionsUnderTheirExactNames)
{
    System::ComponentStorage::Settings settings;
    // The list name is matched without regard to case, and with or without the final s, unlike the
    // section names below it.
    EXPECT_TRUE(settings.isMultiSubsection("component"));
    EXPECT_TRUE(settings.isMultiSubsection("Components"));
    EXPECT_FALSE(settings.isMultiSubsection("system"));
    EXPECT_EQ(settings.createMultiSubsection("system", "io"), nullptr);
    kz::Settings* first = settings.createMultiSubsection("components", "io");
    ASSERT_NE(first, nullptr);
    kz::Settings* upper = settings.createMultiSubsection("components", "IO");
    ASSERT_NE(upper, nullptr);
    kz::Settings* second = settings.createMultiSubsection("components", "io");
    // The second io takes the place of the first, so three creations leave two sections.
    EXPECT_EQ(settings.find(String("io")), second);
    EXPECT_EQ(settings.find(String("IO")), upper);
    EXPECT_EQ(settings.find(String("Io")), nullptr);
    EXPECT_EQ(settings.getCount(), 2);

    testing::internal::CaptureStderr();
    // Without an element name there is nothing to file the section under, so the call is refused
    // and logged.
    EXPECT_EQ(settings.createMultiSubsection("components"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not create multi-subsection under 'components'\n");
}

TEST(SubSystemTest, DescriptorNames)
{
    // Both ends are tested: 0 and 8 are the first and last valid descriptors, while -1 and 9 give
    // a fixed text instead of reading outside the table.
    const std::pair<int, const char*> names[] = {{0, "DescNone"}, {1, "DescIO"}, {6, "DescOnline"},
                                                 {8, "DescDatabase"}, {9, "<invalid>"}, {-1, "<invalid>"}};
    for (const auto& [desc, name] : names)
        EXPECT_STREQ(SubSystem::getDescName(desc), name);
    EXPECT_STREQ(SubSystem::getConfigName(7), "multiplayer");
    EXPECT_STREQ(SubSystem::getConfigName(9), "");
}

} // namespace
