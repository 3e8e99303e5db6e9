#include "kz/base/kzXMLConfigLoader.h"

#include "kz/base/kzSettings.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A named namespace, not an anonymous one: g++ 12 gives the member-pointer instantiations of the
// Settings templates one weak symbol for every anonymous namespace, so same-named test classes of
// two test files would share one another's field accessors.
namespace xmlconfigtest {

namespace fs = std::filesystem;
using kz::SettingArray;
using kz::SettingNumber;
using kz::SettingsSchema;
using kz::SettingValue;
using kz::String;
using kz::XMLConfigLoader;

// ------------------------------------------------------------------------------------------------
// Settings classes shaped like the engine's: the logger's tree, the system and its component
// storage, the I/O subsystem and the task manager.

class AliasSettings : public kz::SettingsOf<AliasSettings> {
public:
    SettingValue m_name;

    static const SettingsSchema& schema()
    {
        using S = AliasSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>().value<&S::m_name>("Name");
        return schema;
    }
};

class UserSettings : public kz::SettingsOf<UserSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescSystem, DescTavel, DescMirrow, DescQuessa, DescBelloran, DescKippen);

    SettingArray<AliasSettings> m_aliases;

    static const SettingsSchema& schema()
    {
        using S = UserSettings;
        static const SettingsSchema schema =
            SettingsSchema::of<S>().description(S::kDescNames).list<&S::m_aliases>("Alias");
        return schema;
    }
};

class RuleSettings : public kz::SettingsOf<RuleSettings> {
public:
    KZ_SETTING_ENUM(Type, TypeNone, TypeLogLevel, TypeSubSystem, TypeFilepath, TypeUsername);
    KZ_SETTING_ENUM(Action, ActionNone, ActionAllow, ActionBlock, ActionBreak);

    SettingNumber m_type;
    SettingValue m_subType;
    SettingNumber m_action;
    SettingValue m_value;

    static const SettingsSchema& schema()
    {
        using S = RuleSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>()
                                                 .value<&S::m_type>(S::kTypeNames)
                                                 .value<&S::m_subType>("SubType")
                                                 .value<&S::m_action>(S::kActionNames)
                                                 .value<&S::m_value>("Value");
        return schema;
    }
};

class OutputSettings : public kz::SettingsOf<OutputSettings> {
public:
    KZ_SETTING_ENUM(Type, TypeNone, TypeFile, TypeStdout, TypeMSVC, TypeSocket);

    SettingNumber m_type;
    SettingValue m_name;
    SettingValue m_desc;

    static const SettingsSchema& schema()
    {
        using S = OutputSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>()
                                                 .value<&S::m_type>(S::kTypeNames)
                                                 .value<&S::m_name>("Name")
                                                 .value<&S::m_desc>("Desc");
        return schema;
    }
};

class StreamSettings : public kz::SettingsOf<StreamSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescKZ);
    KZ_SETTING_ENUM(Option, OptionNone, OptionFlushLatency);

    SettingNumber m_desc;
    SettingValue m_name;
    SettingValue m_format;
    SettingArray<SettingNumber> m_options;
    SettingArray<RuleSettings> m_rules;
    SettingArray<UserSettings> m_users;
    SettingArray<OutputSettings> m_outputs;

    static const SettingsSchema& schema()
    {
        using S = StreamSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>()
                                                 .value<&S::m_desc>(S::kDescNames)
                                                 .value<&S::m_name>("Name")
                                                 .value<&S::m_format>("Format")
                                                 .table<&S::m_options>(S::kOptionNames)
                                                 .list<&S::m_rules>("Rule")
                                                 .list<&S::m_users>("User")
                                                 .list<&S::m_outputs>("Output");
        return schema;
    }
};

class LevelSettings : public kz::SettingsOf<LevelSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescDebug, DescInfo, DescWarning, DescError, DescFatal);

    SettingValue m_name;
    SettingValue m_value;

    static const SettingsSchema& schema()
    {
        using S = LevelSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>()
                                                 .description(S::kDescNames)
                                                 .value<&S::m_name>("Name")
                                                 .value<&S::m_value>("Value");
        return schema;
    }
};

class LoggerSettings : public kz::SettingsOf<LoggerSettings> {
public:
    SettingArray<UserSettings> m_users;
    SettingArray<StreamSettings> m_streams;
    SettingArray<LevelSettings> m_levels;

    static const SettingsSchema& schema()
    {
        using S = LoggerSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>()
                                                 .list<&S::m_users>("User")
                                                 .list<&S::m_streams>("Stream")
                                                 .list<&S::m_levels>("LogLevel");
        return schema;
    }
};

class SystemSettings : public kz::SettingsOf<SystemSettings> {
public:
    KZ_SETTING_ENUM(Flag, FlagNone, FlagDebugMode);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterName, ParameterTitleId, ParameterVersion, ParameterLogging,
                    ParameterLogConfigName);

    uint32_t m_flags = 0;
    SettingArray<SettingValue> m_parameters;

    static const SettingsSchema& schema()
    {
        using S = SystemSettings;
        static const SettingsSchema schema =
            SettingsSchema::of<S>().flags<&S::m_flags>(S::kFlagNames).table<&S::m_parameters>(S::kParameterNames);
        return schema;
    }
};

class ComponentSettings : public kz::SettingsOf<ComponentSettings> {
public:
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterName, ParameterActive, ParameterOrder, ParameterLinking,
                    ParameterLibName, ParameterThreaded, ParameterThreadName);

    SettingArray<SettingValue> m_parameters;

    static const SettingsSchema& schema()
    {
        using S = ComponentSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_parameters>(S::kParameterNames);
        return schema;
    }
};

class SubSystemSettings : public kz::SettingsOf<SubSystemSettings, ComponentSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescIO, DescMenu, DescGraphics, DescAudio, DescNetwork, DescOnline,
                    DescMultiplayer, DescDatabase);

    static const SettingsSchema& schema()
    {
        static const SettingsSchema schema =
            SettingsSchema::of<SubSystemSettings>().description(SubSystemSettings::kDescNames);
        return schema;
    }
};

// The component sections of "system", filed by the element's name.
class StorageSettings : public kz::SettingsOf<StorageSettings> {
public:
    SettingArray<SubSystemSettings> m_components;

    static const SettingsSchema& schema()
    {
        using S = StorageSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>().list<&S::m_components>("Component");
        return schema;
    }
};

class DispatcherSettings : public kz::SettingsOf<DispatcherSettings> {
public:
    KZ_SETTING_ENUM(Option, OptionNone, OptionMessageBufferSize);

    SettingArray<SettingNumber> m_options;

    static const SettingsSchema& schema()
    {
        using S = DispatcherSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_options>(S::kOptionNames);
        return schema;
    }
};

class IOSettings : public kz::SettingsOf<IOSettings> {
public:
    DispatcherSettings m_dispatcher;

    static const SettingsSchema& schema()
    {
        using S = IOSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>().subsection<&S::m_dispatcher>("Dispatcher");
        return schema;
    }
};

class TaskManagerSettings : public kz::SettingsOf<TaskManagerSettings> {
public:
    KZ_SETTING_ENUM(Option, OptionNone, OptionNumConcurrentProcessors, OptionNumSerialProcessors, OptionMaxNumTasks,
                    OptionMaxTaskSize);

    SettingArray<SettingNumber> m_options;

    static const SettingsSchema& schema()
    {
        using S = TaskManagerSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_options>(S::kOptionNames);
        return schema;
    }
};

// Described itself, so the "desc" attribute of its protocol elements selects the instance.
class ProtocolSettings : public kz::SettingsOf<ProtocolSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescTcp, DescUdp);

    SettingValue m_name;

    static const SettingsSchema& schema()
    {
        using S = ProtocolSettings;
        static const SettingsSchema schema =
            SettingsSchema::of<S>().description(S::kDescNames).value<&S::m_name>("Name");
        return schema;
    }
};

class NetworkSettings : public kz::SettingsOf<NetworkSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescNetwork);

    SettingArray<ProtocolSettings> m_protocols;

    static const SettingsSchema& schema()
    {
        using S = NetworkSettings;
        static const SettingsSchema schema =
            SettingsSchema::of<S>().description(S::kDescNames).list<&S::m_protocols>("Protocol");
        return schema;
    }
};

// Four plain value keys, for the "config" filter.
class FilterSettings : public kz::SettingsOf<FilterSettings> {
public:
    SettingValue m_a;
    SettingValue m_b;
    SettingValue m_c;
    SettingValue m_d;

    static const SettingsSchema& schema()
    {
        using S = FilterSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>()
                                                 .value<&S::m_a>("A")
                                                 .value<&S::m_b>("B")
                                                 .value<&S::m_c>("C")
                                                 .value<&S::m_d>("D");
        return schema;
    }
};

std::string text(const kz::StringBase& value) { return value.getData(); }

// ------------------------------------------------------------------------------------------------

// A fresh folder under the documents folder that the file manager takes as its working directory,
// so that fixtures are opened by relative paths as the engine opens its configuration.
class XMLConfigLoaderFiles : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_scratch.root();
        ASSERT_EQ(kz::file::g_fileManager, nullptr);
        m_manager.reset(kz::file::createFileManager());
        m_manager->setWorkingDirectory(String(m_folder.string().c_str()));
    }
    void TearDown() override
    {
        m_manager.reset();
    }

    void write(const std::string& name, const std::string& content)
    {
        const fs::path path = m_folder / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // Loads the file and returns everything the load printed on stderr.
    std::string load(XMLConfigLoader& loader, const char* path, bool expected = true)
    {
        testing::internal::CaptureStderr();
        const bool loaded = loader.load(path);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, expected) << path << "\n" << printed;
        return printed;
    }

    zvtest::ScratchFolder m_scratch{"xml-config"};
    fs::path m_folder;
    std::unique_ptr<kz::file::FileManager> m_manager;
};

std::vector<std::string> childNames(const kz::XMLNode* node)
{
    std::vector<std::string> names;
    for (const auto& entry : node->getChildList())
        names.push_back(entry.m_object->getName().getData());
    return names;
}

using Names = std::vector<std::string>;

// ------------------------------------------------------------------------------------------------
// Loading and includes

TEST_F(XMLConfigLoaderFiles, FailedLoadsReportAndLeaveNothingToFill)
{
    write("rootless.xml", "<?xml version=\"1.0\"?>\n<!-- nothing else -->\n");
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"missing.xml", "Failed to load settings file 'missing.xml'\n"},
        {"rootless.xml", "Could not find document root node (XML error=0)\n"},
    };
    for (const Case& c : cases) {
        XMLConfigLoader loader;
        EXPECT_EQ(load(loader, c.path, false), c.message);
        LoggerSettings settings;
        EXPECT_FALSE(loader.loadSettings("logger", &settings)) << c.path;
        EXPECT_FALSE(loader.loadRootSettings(&settings)) << c.path;
        EXPECT_EQ(loader.enterSection("logger"), nullptr) << c.path;
        EXPECT_FALSE(settings.isModified());
    }
}

TEST_F(XMLConfigLoaderFiles, DirectoryIsThePathUpToItsLastSlash)
{
    struct Case {
        const char* path;
        const char* directory;
    } cases[] = {
        {"config/conf_kz.xml", "config/"},
        {"a/b/c.xml", "a/b/"},
        {"conf_kz.xml", ""},
        {"/conf_kz.xml", ""},
        {"config\\conf_kz.xml", ""},
    };
    for (const Case& c : cases) {
        XMLConfigLoader loader;
        load(loader, c.path, false);
        EXPECT_EQ(text(loader.getDirectory()), c.directory) << c.path;
    }
}

TEST_F(XMLConfigLoaderFiles, IncludesAreReadRelativeToTheMainFilesFolder)
{
    write("config/conf_kz.xml", "<kz>\n"
                                "  <include>inc/logger.xml</include>\n"
                                "  <include>missing.xml</include>\n"
                                "  <include>rootless.xml</include>\n"
                                "  <system><include>system.xml</include></system>\n"
                                "</kz>\n");
    // The include inside an included root names a file of the main file's folder.
    write("config/inc/logger.xml", "<logger><include>extra.xml</include><stream name=\"a\"/></logger>");
    write("config/extra.xml", "<extra/>");
    write("config/inc/extra.xml", "<wrong/>");
    write("config/rootless.xml", "<!-- no element -->\n");
    write("config/system.xml", "<system name=\"never\"/>");

    XMLConfigLoader loader;
    EXPECT_EQ(load(loader, "config/conf_kz.xml"),
              "Could not include document 'missing.xml'\nNo root node found for 'rootless.xml'\n");
    EXPECT_EQ(loader.getIncludedCount(), 3);

    kz::XMLNode* root = loader.getDocument()->getRoot();
    EXPECT_EQ(childNames(root), (Names{"include", "include", "include", "system", "logger"}));
    EXPECT_EQ(childNames(root->findChild("logger")), (Names{"include", "stream", "extra"}));
    // An include inside a section stays a plain element.
    EXPECT_EQ(childNames(root->findChild("system")), (Names{"include"}));

    LoggerSettings logger;
    EXPECT_TRUE(loader.loadSettings("logger", &logger));
    ASSERT_EQ(logger.m_streams.getCount(), 1);
    EXPECT_EQ(text(logger.m_streams[0].m_name.text), "a");
}

TEST_F(XMLConfigLoaderFiles, MainFileWithoutFolderReadsIncludesByTheirTextAlone)
{
    write("main.xml", "<kz><include>config/levels.xml</include></kz>");
    write("config/levels.xml", "<logger><loglevel desc=\"x\" name=\"ALL\"/></logger>");

    XMLConfigLoader loader;
    EXPECT_EQ(load(loader, "main.xml"), "");
    LoggerSettings logger;
    EXPECT_TRUE(loader.loadSettings("logger", &logger));
    ASSERT_EQ(logger.m_levels.getCount(), 1);
    EXPECT_EQ(text(logger.m_levels[0].m_name.text), "ALL");
}

TEST_F(XMLConfigLoaderFiles, IncludeCyclesEndAtTheLimits)
{
    // A file that includes itself, two that include each other, and an included root that is
    // itself an include element (visited again as a child of the including root).
    write("self.xml", "<self><include>self.xml</include></self>");
    write("a.xml", "<a><include>b.xml</include></a>");
    write("b.xml", "<b><include>a.xml</include></b>");
    write("loop.xml", "<include>loop.xml</include>");
    write("main-self.xml", "<kz><include>self.xml</include></kz>");
    write("main-pair.xml", "<kz><include>a.xml</include></kz>");
    write("main-loop.xml", "<kz><include>loop.xml</include></kz>");
    struct Case {
        const char* path;
        int included;
        const char* message;
    } cases[] = {
        {"main-self.xml", XMLConfigLoader::kMaxIncludeDepth, "Include of 'self.xml' skipped: includes nested too deeply\n"},
        {"main-pair.xml", XMLConfigLoader::kMaxIncludeDepth,
         XMLConfigLoader::kMaxIncludeDepth % 2 == 0 ? "Include of 'a.xml' skipped: includes nested too deeply\n"
                                                    : "Include of 'b.xml' skipped: includes nested too deeply\n"},
        {"main-loop.xml", XMLConfigLoader::kMaxIncludedDocuments,
         "Include of 'loop.xml' skipped: too many included documents\n"},
    };
    for (const Case& c : cases) {
        XMLConfigLoader loader;
        EXPECT_EQ(load(loader, c.path), c.message);
        EXPECT_EQ(loader.getIncludedCount(), c.included) << c.path;
    }
}

// ------------------------------------------------------------------------------------------------
// Sections and the "config" filter

TEST_F(XMLConfigLoaderFiles, SectionsAreFoundUnderTheCurrentElement)
{
    write("conf.xml", "<logger>\n"
                      "  <io><dispatcher messagebuffersize=\"64\"/></io>\n"
                      "  <stream name=\"root\"/>\n"
                      "  <deep><io><dispatcher messagebuffersize=\"128\"/></io></deep>\n"
                      "</logger>\n");
    XMLConfigLoader loader;
    load(loader, "conf.xml");

    IOSettings io;
    EXPECT_TRUE(loader.loadSettings("io", &io));
    EXPECT_EQ(io.m_dispatcher.m_options[1].value, 64);

    // No child "logger", but the current element is called so: the root fills it.
    LoggerSettings logger;
    EXPECT_TRUE(loader.loadSettings("logger", &logger));
    ASSERT_EQ(logger.m_streams.getCount(), 1);
    EXPECT_EQ(text(logger.m_streams[0].m_name.text), "root");

    // A missing section is silent and changes nothing.
    TaskManagerSettings tasks;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loader.loadSettings("taskmanager", &tasks));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(tasks.isModified());

    ASSERT_NE(loader.enterSectionNode("deep"), nullptr);
    EXPECT_EQ(text(loader.getCurrent()->getName()), "deep");
    IOSettings deep;
    EXPECT_TRUE(loader.loadSettings("io", &deep));
    EXPECT_EQ(deep.m_dispatcher.m_options[1].value, 128);

    // Entering a missing section leaves no current element until rewind.
    EXPECT_EQ(loader.enterSection("nothing"), nullptr);
    EXPECT_FALSE(loader.loadSettings("io", &deep));
    EXPECT_EQ(loader.rewind(), loader.getDocument()->getRoot());
    EXPECT_TRUE(loader.loadSettings("io", &deep));
    EXPECT_EQ(deep.m_dispatcher.m_options[1].value, 64);

    // The root itself, whatever the current element.
    loader.enterSection("deep");
    LoggerSettings fromRoot;
    EXPECT_TRUE(loader.loadRootSettings(&fromRoot));
    EXPECT_EQ(fromRoot.m_streams.getCount(), 1);
}

TEST_F(XMLConfigLoaderFiles, ConfigAttributeSelectsElementsByConfigurationName)
{
    write("conf.xml", "<kz><section>\n"
                      "  <a config=\"all\">1</a>\n"
                      "  <b config=\"GraphicConfig\">2</b>\n"
                      "  <c config=\"graphicconfig\">3</c>\n"
                      "  <d>4</d>\n"
                      "</section>\n"
                      "<logger>\n"
                      "  <streams>\n"
                      "    <stream config=\"other\" name=\"instance\">\n"
                      "      <options><flushlatency config=\"other\">7</flushlatency></options>\n"
                      "    </stream>\n"
                      "  </streams>\n"
                      "  <stream config=\"other\" name=\"skipped\"/>\n"
                      "</logger></kz>\n");
    struct Case {
        const char* configName;
        const char* taken; // the keys that received their value
    } cases[] = {
        {"", "abcd"},
        {"GraphicConfig", "abd"},
        {"graphicconfig", "acd"},
        {"Other", "ad"},
        {"all", "ad"},
    };
    for (const Case& c : cases) {
        XMLConfigLoader loader;
        load(loader, "conf.xml");
        loader.m_configName = c.configName;
        FilterSettings settings;
        EXPECT_TRUE(loader.loadSettings("section", &settings));
        std::string taken;
        const SettingValue* values[] = {&settings.m_a, &settings.m_b, &settings.m_c, &settings.m_d};
        for (int i = 0; i < 4; ++i)
            if (values[i]->isSet())
                taken += static_cast<char>('a' + i);
        EXPECT_EQ(taken, c.taken) << "configuration '" << c.configName << "'";
    }

    // Instances inside a list element and entries under a table element are not filtered.
    XMLConfigLoader loader;
    load(loader, "conf.xml");
    loader.m_configName = "qerd";
    LoggerSettings logger;
    EXPECT_TRUE(loader.loadSettings("logger", &logger));
    ASSERT_EQ(logger.m_streams.getCount(), 1);
    EXPECT_EQ(text(logger.m_streams[0].m_name.text), "instance");
    EXPECT_EQ(logger.m_streams[0].m_options[1].value, 7);
}

// ------------------------------------------------------------------------------------------------
// Filling

TEST_F(XMLConfigLoaderFiles, ValuesAndEntriesComeFromAttributesElementsAndTexts)
{
    write("conf.xml", "<kz><logger><streams>\n"
                      "  <stream desc=\"kz\" name=\"main\" format=\"%l %o\" flushlatency=\"100\" unknown=\"x\"/>\n"
                      "  <stream desc=\"3\"><name>second</name><option flushlatency=\"20\"/></stream>\n"
                      "  <stream><options><flushlatency>30</flushlatency></options><format>%o</format></stream>\n"
                      "  <stream><rules><rule type=\"username\" value=\"$USER\" action=\"block\"/></rules>\n"
                      "          <outputs><output type=\"socket\" name=\"127.0.0.1:9000\" desc=\"main\"/>\n"
                      "                   <output type=\"Stdout\"/></outputs></stream>\n"
                      "</streams></logger>\n"
                      "<system name=\"Zorvan\" logging=\"yes\"><flags debugmode=\"1\"/></system></kz>\n");
    XMLConfigLoader loader;
    load(loader, "conf.xml");

    LoggerSettings logger;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loader.loadSettings("logger", &logger));
    // Nothing that matches nothing is reported.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(logger.m_streams.getCount(), 4);

    const StreamSettings& first = logger.m_streams[0];
    EXPECT_EQ(first.m_desc.value, StreamSettings::DescKZ);
    EXPECT_EQ(text(first.m_name.text), "main");
    EXPECT_EQ(text(first.m_format.text), "%l %o");
    ASSERT_EQ(first.m_options.getCount(), 2);
    EXPECT_EQ(first.m_options[1].value, 100);

    const StreamSettings& second = logger.m_streams[1];
    EXPECT_EQ(second.m_desc.value, 3);
    EXPECT_EQ(text(second.m_name.text), "second");
    EXPECT_EQ(second.m_options[1].value, 20);

    const StreamSettings& third = logger.m_streams[2];
    EXPECT_EQ(third.m_options[1].value, 30);
    EXPECT_EQ(text(third.m_format.text), "%o");

    const StreamSettings& fourth = logger.m_streams[3];
    ASSERT_EQ(fourth.m_rules.getCount(), 1);
    EXPECT_EQ(fourth.m_rules[0].m_type.value, RuleSettings::TypeUsername);
    EXPECT_EQ(fourth.m_rules[0].m_action.value, RuleSettings::ActionBlock);
    EXPECT_EQ(text(fourth.m_rules[0].m_value.text), "$USER");
    ASSERT_EQ(fourth.m_outputs.getCount(), 2);
    EXPECT_EQ(fourth.m_outputs[0].m_type.value, OutputSettings::TypeSocket);
    EXPECT_EQ(text(fourth.m_outputs[0].m_name.text), "127.0.0.1:9000");
    EXPECT_EQ(text(fourth.m_outputs[0].m_desc.text), "main");
    EXPECT_EQ(fourth.m_outputs[1].m_type.value, OutputSettings::TypeStdout);

    SystemSettings system;
    EXPECT_TRUE(loader.loadSettings("system", &system));
    EXPECT_EQ(system.m_flags, 0x2u);
    EXPECT_EQ(text(kz::Settings::stringParameterAt(system.m_parameters, SystemSettings::ParameterName).text), "Zorvan");
    EXPECT_EQ(text(kz::Settings::stringParameterAt(system.m_parameters, SystemSettings::ParameterLogging).text), "yes");
}

TEST_F(XMLConfigLoaderFiles, ListsAreRepeatedElementsOrOneElementOfInstances)
{
    write("conf.xml", "<kz>\n"
                      // Written directly under "logger", a stream with children is a list: each
                      // child becomes a stream.
                      "<direct><stream><rule type=\"loglevel\"/><rule type=\"filepath\"/></stream></direct>\n"
                      "<rules>\n"
                      "  <rule type=\"loglevel\" action=\"allow\"/>\n"
                      "  <rule type=\"subsystem\"/>\n"
                      "  <rules><first type=\"1\"/><second type=\"2\"/><third type=\"3\"/></rules>\n"
                      "</rules>\n"
                      "<users>\n"
                      "  <users><tavel><alias name=\"t\"/><alias desc=\"tavel\" name=\"u\"/></tavel><kippen/></users>\n"
                      "  <user/>\n"
                      "  <users><nobody/></users>\n"
                      "</users>\n"
                      "<network>\n"
                      "  <protocols><protocol desc=\"udp\" name=\"by desc\"/><tcp name=\"by name\"/></protocols>\n"
                      "  <protocol name=\"appended\"/>\n"
                      "</network>\n"
                      "</kz>\n");
    XMLConfigLoader loader;
    load(loader, "conf.xml");

    LoggerSettings direct;
    EXPECT_TRUE(loader.loadSettings("direct", &direct));
    ASSERT_EQ(direct.m_streams.getCount(), 2);
    EXPECT_EQ(direct.m_streams[0].m_rules.getCount(), 0);

    StreamSettings rules;
    EXPECT_TRUE(loader.loadSettings("rules", &rules));
    ASSERT_EQ(rules.m_rules.getCount(), 5);
    const int types[] = {RuleSettings::TypeLogLevel, RuleSettings::TypeSubSystem, 1, 2, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rules.m_rules[i].m_type.value, types[i]) << i;
    EXPECT_EQ(rules.m_rules[0].m_action.value, RuleSettings::ActionAllow);

    // Described instances by element name; others appended after them.
    StreamSettings users;
    EXPECT_TRUE(loader.loadSettings("users", &users));
    ASSERT_EQ(users.m_users.getCount(), UserSettings::DescKippen + 3);
    const UserSettings& tavel = users.m_users[UserSettings::DescTavel];
    // A user is described, so its aliases' "desc" is tried first; no alias accepts it.
    ASSERT_EQ(tavel.m_aliases.getCount(), 2);
    EXPECT_EQ(text(tavel.m_aliases[1].m_name.text), "u");
    for (int i = 0; i < users.m_users.getCount(); ++i)
        EXPECT_EQ(users.m_users[i].m_aliases.getCount(), i == UserSettings::DescTavel ? 2 : 0) << i;

    // The network settings are described, so "desc" selects its protocols.
    NetworkSettings network;
    EXPECT_TRUE(loader.loadSettings("network", &network));
    ASSERT_EQ(network.m_protocols.getCount(), 4);
    EXPECT_EQ(text(network.m_protocols[ProtocolSettings::DescUdp].m_name.text), "by desc");
    EXPECT_EQ(text(network.m_protocols[ProtocolSettings::DescTcp].m_name.text), "by name");
    EXPECT_EQ(text(network.m_protocols[3].m_name.text), "appended");
}

// ------------------------------------------------------------------------------------------------
// The engine's own configuration

TEST_F(XMLConfigLoaderFiles, SampleEngineConfigurationLoads)
{
    const std::string path = std::string(ZV_SOURCE_DIR) + "/data/config/conf_kz.xml";
    m_manager->setWorkingDirectory(".");
    XMLConfigLoader loader;
    EXPECT_EQ(load(loader, path.c_str()), "");
    loader.m_configName = "qerd";

    SystemSettings system;
    StorageSettings storage;
    IOSettings io;
    TaskManagerSettings tasks;
    LoggerSettings logger;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loader.loadSettings("system", &system));
    EXPECT_TRUE(loader.loadSettings("system", &storage));
    EXPECT_TRUE(loader.loadSettings("io", &io));
    EXPECT_TRUE(loader.loadSettings("taskmanager", &tasks));
    EXPECT_TRUE(loader.loadSettings("logger", &logger));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(text(kz::Settings::stringParameterAt(system.m_parameters, SystemSettings::ParameterLogging).text), "yes");
    ASSERT_GT(storage.m_components.getCount(), SubSystemSettings::DescIO);
    SubSystemSettings& component = storage.m_components[SubSystemSettings::DescIO];
    EXPECT_EQ(text(kz::Settings::stringParameterAt(component.m_parameters, ComponentSettings::ParameterActive).text),
              "yes");
    EXPECT_EQ(text(kz::Settings::stringParameterAt(component.m_parameters, ComponentSettings::ParameterOrder).text),
              "0");
    EXPECT_GT(kz::Settings::optionAt(io.m_dispatcher.m_options, DispatcherSettings::OptionMessageBufferSize).value, 0);
    EXPECT_GT(kz::Settings::optionAt(tasks.m_options, TaskManagerSettings::OptionNumConcurrentProcessors).value, 0);

    ASSERT_EQ(logger.m_streams.getCount(), 1);
    const StreamSettings& stream = logger.m_streams[0];
    EXPECT_EQ(stream.m_desc.value, StreamSettings::DescKZ);
    EXPECT_FALSE(stream.m_format.text.isEmpty());
    EXPECT_EQ(stream.m_rules.getCount(), 1);
    EXPECT_EQ(stream.m_outputs.getCount(), 2);
    ASSERT_EQ(logger.m_levels.getCount(), LevelSettings::DescFatal + 1);
    for (int level = LevelSettings::DescDebug; level <= LevelSettings::DescFatal; ++level)
        EXPECT_FALSE(logger.m_levels[level].m_name.text.isEmpty()) << level;
}

} // namespace xmlconfigtest
