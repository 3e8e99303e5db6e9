/*
 * Tests settings objects that are driven by a schema: text keys and values are looked up,
 * converted and stored in members, tables, flags, sub-sections and lists. The classes at the top
 * declare their schemas, and the tests feed them text through setValue, setEntry and
 * createMultiSubsection, then read the members or the printed form. A stored holder has flag bit 1
 * for set and bit 2 for modified, so 3 means both and 1 is what clearModified leaves. Names have
 * different case rules depending on the kind of key, which many of the case tables pin down.
 */
#include "kz/base/kzSettings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using kz::SettingArray;
using kz::SettingNumber;
using kz::SettingsSchema;
using kz::SettingValue;
using kz::String;

// ------------------------------------------------------------------------------------------------
// Test classes: together they use every role a Settings class can declare.

class AliasSettings : public kz::SettingsOf<AliasSettings> {
public:
    SettingValue m_name;

    static const SettingsSchema& schema()
    {
        using S = AliasSettings;
        // Built on the first call and shared by the instances of the class, so the schema must not
        // depend on one of them.
        static const SettingsSchema schema = SettingsSchema::of<S>().value<&S::m_name>("Name");
        return schema;
    }
};

// Described: kept in its parent at the index of its "Desc" value.
class UserSettings : public kz::SettingsOf<UserSettings> {
public:
    // The position in the enumeration is the index in the parent's list: DescSystem goes to 1,
    // DescTavel to 2 and DescMirrow to 3. Reordering the names would move the instances.
    KZ_SETTING_ENUM(Desc, DescNone, DescSystem, DescTavel, DescMirrow);

    SettingArray<AliasSettings> m_aliases;

    static const SettingsSchema& schema()
    {
        using S = UserSettings;
        // A description names the instance but stores nothing in it, so "Desc" cannot be set as a
        // value.
        static const SettingsSchema schema =
            SettingsSchema::of<S>().description(S::kDescNames).list<&S::m_aliases>("Alias");
        return schema;
    }
};

// A conversion key: "Class" stores nothing and converts the entry "ParameterClass".
class PrioritySettings : public kz::SettingsOf<PrioritySettings> {
public:
    KZ_SETTING_ENUM(Class, ClassNone, ClassCritical, ClassHigh, ClassNormal, ClassLow);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterClass, ParameterValue);

    SettingArray<SettingNumber> m_parameters;

    static const SettingsSchema& schema()
    {
        using S = PrioritySettings;
        // The conversion key and the table entry are tied together by name: "class" in the table
        // is converted with the names of Class, while "value" has no such key and is read as a
        // number.
        static const SettingsSchema schema =
            SettingsSchema::of<S>().conversion(S::kClassNames).table<&S::m_parameters>(S::kParameterNames);
        return schema;
    }
};

class StreamSettings : public kz::SettingsOf<StreamSettings> {
public:
    KZ_SETTING_ENUM(Type, TypeNone, TypeFile, TypeStdout, TypeMSVC, TypeSocket);
    KZ_SETTING_ENUM(Layer, LayerNone, LayerPhysical, LayerLink, LayerNetwork, LayerTransport);
    KZ_SETTING_ENUM(Flag, FlagNone, FlagAutoCreate, FlagCompressed, FlagEncrypted);
    KZ_SETTING_ENUM(Option, OptionNone, OptionFlushLatency, OptionMTU, OptionLayer, OptionRetries, OptionTimeout);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterName, ParameterLayer);

    SettingNumber m_type;
    SettingValue m_name;
    SettingNumber m_count;
    // Same holder type as m_count, but declared through unsignedValue, which makes "-1" print as
    // 4294967295.
    SettingNumber m_id;
    // One byte wide, so larger numbers keep their low eight bits: 300 becomes 300 - 256 = 44.
    kz::SettingByte m_level;
    kz::SettingReal m_scale;
    // A bare mask instead of a holder, so it carries no set or modified bits of its own.
    uint32_t m_flags = 0;
    SettingArray<SettingNumber> m_options;
    SettingArray<SettingValue> m_parameters;
    PrioritySettings m_priority;
    SettingArray<UserSettings> m_users;
    SettingArray<AliasSettings> m_aliases;

    static const SettingsSchema& schema()
    {
        using S = StreamSettings;
        // The order of the calls numbers the keys from 1 (Type 1, Name 2, Flag 9, Option 10,
        // Parameter 11) and also sets the order of the printed text. Moving a line changes both,
        // and the look-up and text tests with them.
        static const SettingsSchema schema = SettingsSchema::of<S>()
                                                 .value<&S::m_type>(S::kTypeNames)
                                                 .value<&S::m_name>("Name")
                                                 .value<&S::m_count>("Count")
                                                 .unsignedValue<&S::m_id>("Id")
                                                 .value<&S::m_level>("Level")
                                                 .value<&S::m_scale>("Scale")
                                                 .declared("Address")
                                                 .conversion(S::kLayerNames)
                                                 .flags<&S::m_flags>(S::kFlagNames)
                                                 .table<&S::m_options>(S::kOptionNames)
                                                 .table<&S::m_parameters>(S::kParameterNames)
                                                 .subsection<&S::m_priority>("Priority")
                                                 .list<&S::m_users>("User")
                                                 .list<&S::m_aliases>("Alias");
        return schema;
    }
};

// A base class and a class that extends it; the extension is described by "Type" and consults
// named converters.
class DeviceSettings : public kz::SettingsOf<DeviceSettings> {
public:
    KZ_SETTING_ENUM(Mode, ModeNone, ModeDirect, ModeBuffered, ModeConcurrent);

    SettingNumber m_mode;

    static const SettingsSchema& schema()
    {
        using S = DeviceSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>().value<&S::m_mode>(S::kModeNames);
        return schema;
    }
};

// Answers 0 for text other than "joined", digits included, which lets a test tell the converter's
// answer from a plain number conversion.
int32_t stateNumber(const char* text) { return std::strcmp(text, "joined") == 0 ? 7 : 0; }

// Receives the entry name in lower case. Returning null hands the entry on to the plain
// conversion.
kz::SettingConverter findTestConverter(const kz::StringBase& name)
{
    return name.equals("state") ? &stateNumber : nullptr;
}

// The second argument of SettingsOf names the base class, so its keys need not be repeated in the
// schema here.
class SocketSettings : public kz::SettingsOf<SocketSettings, DeviceSettings> {
public:
    KZ_SETTING_ENUM(Type, TypeNone, TypeCritical, TypeHigh);
    KZ_SETTING_ENUM(Option, OptionNone, OptionMTU, OptionState);

    SettingArray<SettingNumber> m_options;

    static const SettingsSchema& schema()
    {
        using S = SocketSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>()
                                                 .description(S::kTypeNames)
                                                 .table<&S::m_options>(S::kOptionNames)
                                                 .converters(&findTestConverter);
        return schema;
    }
};

// Uses the length the string reports, so the comparison covers the whole text and does not stop at
// a zero character.
std::string textOf(const kz::Settings& settings)
{
    String out;
    settings.toString(out);
    return std::string(out.getData(), out.getLength());
}

// Runs f and returns what it printed on standard error.
template <typename F>
std::string stderrOf(F&& f)
{
    // Google Test allows one capture of standard error at a time, so f must not call stderrOf
    // itself.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// ------------------------------------------------------------------------------------------------
// Look-ups and parsing

TEST(Settings, KeyLookupIgnoresCaseAndAcceptsPlural)
{
    const SettingsSchema& schema = StreamSettings::schema();
    struct Case {
        const char* name;
        int index;
    };
    // Index 0 serves both for the reserved name "SettingNone" and for a name that is not found.
    // One trailing s is dropped, so "Names" matches and "Namess" does not, and a prefix such as
    // "Nam" is no match.
    const Case cases[] = {
        {"Name", 2},       {"NAME", 2},      {"name", 2},   {"Names", 2},    {"NAMES", 2},
        {"Type", 1},       {"types", 1},     {"options", 10}, {"Flag", 9},   {"flags", 9},
        {"SettingNone", 0}, {"settingnone", 0}, {"Namess", 0}, {"Nam", 0},   {"", 0},
        {"Parameter", 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(schema.findKey(String(c.name)), c.index) << c.name;
    EXPECT_STREQ(schema.getKeyName(2), "Name");
    EXPECT_STREQ(schema.getKeyName(0), "SettingNone");
    // The valid indices end at getKeyCount() - 1, so the count itself is the first invalid one.
    EXPECT_STREQ(schema.getKeyName(schema.getKeyCount()), "<invalid>");

    // These look-ups each know a single key, answered as 1, with the same rules for case and
    // plural as findKey.
    EXPECT_EQ(kz::Settings::findDescKey(String("DESCS")), 1);
    EXPECT_EQ(kz::Settings::findDescKey(String("desc")), 1);
    EXPECT_EQ(kz::Settings::findDescKey(String("SettingNone")), 0);
    EXPECT_EQ(kz::Settings::findOptionKey(String("options")), 1);
    EXPECT_EQ(kz::Settings::findOptionKey(String("Parameter")), 0);
    EXPECT_EQ(kz::Settings::findParameterKey(String("Parameters")), 1);
    EXPECT_EQ(kz::Settings::findParameterKey(String("param")), 0);
}

TEST(Settings, EnumerationParseMatchesLowerCaseNamesOnly)
{
    KZ_SETTING_ENUM(Action, ActionNone, ActionAllow, ActionBlock, ActionBreak);
    KZ_SETTING_ENUM(Type, TypeNone, TypeFile, TypeStdout, TypeMSVC, TypeSocket);
    const kz::SettingEnumeration action(kActionNames);
    const kz::SettingEnumeration type(kTypeNames);
    struct Case {
        const kz::SettingEnumeration* enumeration;
        const char* text;
        int number;
    };
    // The text may come with or without the enumeration's own name in front, with an underscore
    // between, and with a plural s. Capitals in the text are not folded, so "Block" gives 0.
    // "none" gives 0 as well, which makes it look the same as a failed match. The prefix is added
    // at most once, so "typetypestdout" fails.
    const Case cases[] = {
        {&action, "actionblock", ActionBlock}, {&action, "actionblocks", ActionBlock},
        {&action, "block", ActionBlock},       {&action, "action_block", ActionBlock},
        {&action, "Block", 0},                 {&action, "ActionBlock", 0},
        {&action, "allow", ActionAllow},       {&action, "none", ActionNone},
        {&action, "", 0},                      {&action, "blocker", 0},
        {&type, "typestdout", TypeStdout},     {&type, "stdout", TypeStdout},
        {&type, "type_stdout", TypeStdout},    {&type, "stdouts", TypeStdout},
        {&type, "Stdout", 0},                  {&type, "msvc", TypeMSVC},
        {&type, "MSVC", 0},                    {&type, "typetypestdout", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.enumeration->parse(String(c.text)), c.number) << c.text;

    EXPECT_EQ(type.getCount(), 5);
    EXPECT_STREQ(type.getName(TypeMSVC), "TypeMSVC");
    // Five names have the numbers 0 to 4, so 5 and -1 lie just outside on either side.
    EXPECT_STREQ(type.getName(5), "<invalid>");
    EXPECT_STREQ(type.getName(-1), "<invalid>");
}

TEST(Settings, RealValuesParseDecimalTextWhole)
{
    struct Case {
        const char* text;
        double value;
    };
    // The whole text has to be a finite number, otherwise the result is 0. That refuses a trailing
    // letter, a leading space, a comma, a double sign, the words for infinity and not-a-number,
    // and 1e999, which is beyond the range of a double. Hexadecimal integers are accepted, so 0x10
    // is 16.
    const Case cases[] = {
        {"1.5", 1.5},   {"2", 2.0},     {"0x10", 16.0}, {"1.5x", 0.0},    {"", 0.0},
        {"-0.25", -0.25}, {"+2.5", 2.5}, {"1e3", 1000.0}, {"1,5", 0.0},   {" 1.5", 0.0},
        {"nan", 0.0},   {"inf", 0.0},   {"1e999", 0.0},  {"+-1", 0.0},    {"-7", -7.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kz::Settings::parseReal(c.text), c.value) << c.text;

    // A locale whose decimal separator is a comma does not change the result.
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    for (const char* name : commaLocales) {
        // setlocale returns null for a locale that is not installed. The check then moves to the
        // next name, and does nothing if none of the four exists.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            EXPECT_EQ(kz::Settings::parseReal("1.5"), 1.5) << name;
            // The locale belongs to the whole process, so it is put back before other tests run.
            std::setlocale(LC_NUMERIC, "C");
            break;
        }
    }

    StreamSettings settings;
    settings.setValue("scale", "0.125");
    // 0.125 is a power of two and so exact in binary, which allows a comparison for equality.
    EXPECT_EQ(settings.m_scale.value, 0.125);
    EXPECT_EQ(settings.m_scale.flags, 3u);
}

// ------------------------------------------------------------------------------------------------
// Setting values and entries

TEST(Settings, SetValueConvertsByTheKeysType)
{
    struct Case {
        const char* key;
        const char* value;
        const char* printed; // the key's part of toString
    };
    // For a key with names, a name or a number is accepted. The number need not belong to a name,
    // so Type takes 7 though its names end at 4. A capitalised name such as "Stdout" works here,
    // unlike in the enumeration's own parse. Numbers that are not clean to the end, such as
    // "12abc", store 0, and text is kept with its spaces and case.
    const Case cases[] = {
        {"Type", "Socket", "Type: 4; "},  {"type", "socket", "Type: 4; "},   {"Type", "4", "Type: 4; "},
        {"Type", "Stdout", "Type: 2; "},  {"TYPES", "stdout", "Type: 2; "},  {"Type", "fast", "Type: 0; "},
        {"Type", "typefile", "Type: 0; "}, {"Type", "TypeFile", "Type: 0; "}, {"Type", "7", "Type: 7; "},
        {"Count", "-12", "Count: -12; "}, {"count", "0x10", "Count: 16; "},  {"Count", "12abc", "Count: 0; "},
        {"Id", "-1", "Id: 4294967295; "}, {"Level", "300", "Level: 44; "},   {"Level", "-1", "Level: 255; "},
        {"Scale", "2.5", "Scale: 2.5; "}, {"Name", " Mixed Case ", "Name:  Mixed Case ; "},
    };
    // A full name such as "TypeFile" stores 0: the key is put in front of the value.
    for (const Case& c : cases) {
        // A new object for each case, so that a value left by an earlier row cannot satisfy the
        // search in the text.
        StreamSettings settings;
        EXPECT_TRUE(settings.isValueKey(c.key)) << c.key;
        settings.setValue(c.key, c.value);
        // The expected part includes the closing "; ", so a longer number with the same first
        // digits does not match.
        EXPECT_NE(textOf(settings).find(c.printed), std::string::npos) << c.key << "=" << c.value << ": "
                                                                       << textOf(settings);
    }

    StreamSettings settings;
    // "stdout" is also one of the names of Type, but a value goes to the key it was given for, and
    // Type stays unset.
    settings.setValue("Name", "stdout");
    EXPECT_STREQ(settings.m_name.text.getData(), "stdout");
    EXPECT_EQ(settings.m_name.flags, 3u);
    EXPECT_EQ(settings.m_type.flags, 0u);
    settings.setValue("type", "msvc");
    EXPECT_EQ(settings.m_type.value, StreamSettings::TypeMSVC);
    EXPECT_EQ(settings.m_type.flags, 3u);
}

TEST(Settings, NameTestsOfKeysEntriesAndSubsections)
{
    StreamSettings settings;
    struct Case {
        const char* text;
        bool valueKey;
        bool subsection;
        bool multiSubsection;
    };
    // Three questions are asked of each name. Value keys ignore case, while sub-sections and lists
    // want lower case. Keys that are merely declared, used for conversion, or hold flags or tables
    // are not value keys, and a sub-section has no plural form.
    const Case cases[] = {
        {"name", true, false, false},     {"Address", false, false, false}, {"Layer", false, false, false},
        {"Flag", false, false, false},    {"Option", false, false, false},  {"priority", false, true, false},
        {"Priority", false, false, false}, {"priorities", false, false, false}, {"user", false, false, true},
        {"users", false, false, true},    {"User", false, false, false},    {"aliases", false, false, true},
        {"alias", false, false, true},    {"bogus", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings.isValueKey(c.text), c.valueKey) << c.text;
        EXPECT_EQ(settings.isSubsection(c.text), c.subsection) << c.text;
        // getSubsection has to agree with isSubsection, returning null exactly where that says no.
        EXPECT_EQ(settings.getSubsection(c.text) != nullptr, c.subsection) << c.text;
        EXPECT_EQ(settings.isMultiSubsection(c.text), c.multiSubsection) << c.text;
    }
    EXPECT_EQ(settings.getSubsection("priority"), &settings.m_priority);

    struct EntryCase {
        const char* key;
        const char* entry;
        bool accepted;
    };
    // The table key's case matters: the entry is parsed after it exactly as given.
    const EntryCase entries[] = {
        {"option", "flushlatency", true}, {"options", "flushlatency", true}, {"option", "FlushLatency", false},
        {"option", "flush_latency", true}, {"Option", "mtu", false},         {"option", "bogus", false},
        {"parameter", "name", true},       {"flags", "autocreate", true},   {"flag", "none", false},
        {"name", "x", false},              {"layer", "transport", false},   {"bogus", "mtu", false},
    };
    for (const EntryCase& e : entries)
        EXPECT_EQ(settings.isEntry(e.key, e.entry), e.accepted) << e.key << " " << e.entry;
    EXPECT_EQ(textOf(settings), textOf(StreamSettings())) << "asking changes nothing";
}

TEST(Settings, InvalidNamesPrintTheirMessageAndChangeNothing)
{
    StreamSettings settings;
    // Gives the object some content first, so that a refused call which cleared or replaced
    // something would show in the text.
    settings.setValue("name", "kept");
    settings.setEntry("option", "mtu", "1400");
    const std::string before = textOf(settings);

    struct Case {
        std::string expected;
        // A plain function pointer is enough, because the lambdas below capture nothing and
        // receive the object as an argument.
        void (*call)(StreamSettings&);
    };
    // setValue reports the key as it was given, while setEntry and createMultiSubsection report it
    // without the plural s: "colors" is printed as 'color' and "rules" as 'rule'.
    const Case cases[] = {
        {"Invalid setting type 'Bogus' (tried to set 1)\n", [](StreamSettings& s) { s.setValue("Bogus", "1"); }},
        {"Invalid setting type 'Address' (tried to set udp)\n",
         [](StreamSettings& s) { s.setValue("Address", "udp"); }},
        {"Invalid setting type 'layer' (tried to set transport)\n",
         [](StreamSettings& s) { s.setValue("layer", "transport"); }},
        {"Invalid setting type 'Option' (tried to set 3)\n", [](StreamSettings& s) { s.setValue("Option", "3"); }},
        {"Invalid setting 'option' (tried to set FlushLatency=20)\n",
         [](StreamSettings& s) { s.setEntry("option", "FlushLatency", "20"); }},
        {"Invalid setting 'color' (tried to set red=1)\n",
         [](StreamSettings& s) { s.setEntry("colors", "red", "1"); }},
        {"Invalid setting 'name' (tried to set x=1)\n", [](StreamSettings& s) { s.setEntry("names", "x", "1"); }},
        {"Could not create multi-subsection under 'rule'\n",
         [](StreamSettings& s) { EXPECT_EQ(s.createMultiSubsection("rules"), nullptr); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stderrOf([&] { c.call(settings); }), c.expected);
        EXPECT_EQ(textOf(settings), before);
    }

    UserSettings user;
    EXPECT_FALSE(user.isValueKey("Desc"));
    // The description picks the instance when it is created and cannot be changed through setValue
    // afterwards.
    EXPECT_EQ(stderrOf([&] { user.setValue("Desc", "tavel"); }),
              "Invalid setting type 'Desc' (tried to set tavel)\n");

    // Accepted names print nothing.
    EXPECT_EQ(stderrOf([&] {
                  settings.setValue("name", "x");
                  settings.setEntry("options", "flushlatency", "20");
                  settings.createMultiSubsection("alias");
              }),
              "");
}

TEST(Settings, SetEntryStoresConvertedTableValues)
{
    StreamSettings settings;
    settings.setEntry("options", "flushlatency", "20");
    EXPECT_EQ(settings.m_options[StreamSettings::OptionFlushLatency].value, 20);
    // Entries take hexadecimal as well: 0x578 is 5 * 256 + 7 * 16 + 8 = 1400.
    settings.setEntry("option", "mtu", "0x578");
    EXPECT_EQ(settings.m_options[StreamSettings::OptionMTU].value, 1400);
    // An entry named like the conversion key "Layer" is converted by its enumeration in one exact
    // attempt; in a text table the number is stored as its decimal text.
    settings.setEntry("option", "layer", "network");
    EXPECT_EQ(settings.m_options[StreamSettings::OptionLayer].value, 3);
    settings.setEntry("parameter", "layer", "transport");
    EXPECT_STREQ(settings.m_parameters[StreamSettings::ParameterLayer].text.getData(), "4");
    EXPECT_EQ(settings.m_parameters[StreamSettings::ParameterLayer].flags, 3u);
    // The capital letter makes the single attempt fail, and the failure is stored as "0" over the
    // "4" from before.
    settings.setEntry("parameter", "layer", "Transport");
    EXPECT_STREQ(settings.m_parameters[StreamSettings::ParameterLayer].text.getData(), "0");
    settings.setEntry("parameters", "name", "Chat 1");
    EXPECT_STREQ(settings.m_parameters[StreamSettings::ParameterName].text.getData(), "Chat 1");

    PrioritySettings priority;
    priority.setEntry("parameter", "class", "high");
    priority.setEntry("parameter", "value", "5");
    EXPECT_EQ(priority.m_parameters[PrioritySettings::ParameterClass].value, PrioritySettings::ClassHigh);
    EXPECT_EQ(priority.m_parameters[PrioritySettings::ParameterValue].value, 5);
    // An unknown name is not refused: it replaces the earlier ClassHigh with 0 and the holder
    // still counts as set and modified.
    priority.setEntry("parameter", "class", "urgent");
    EXPECT_EQ(priority.m_parameters[PrioritySettings::ParameterClass].value, 0);
    EXPECT_EQ(priority.m_parameters[PrioritySettings::ParameterClass].flags, 3u);
    EXPECT_FALSE(priority.isValueKey("class"));
}

TEST(Settings, FlagEntriesSetAndClearTheirBit)
{
    StreamSettings settings;
    struct Case {
        const char* entry;
        const char* value;
        uint32_t mask;
    };
    // The number of a flag is its bit position: AutoCreate is 1 and so 0x2, Compressed 0x4,
    // Encrypted 0x8. The rows build on each other in one object, so their order matters: 0x2, 0x6,
    // 0xe, then 0xc once AutoCreate is cleared. A value that converts to 0 clears the bit, which
    // is why "yes" removes 0x4.
    const Case cases[] = {
        {"autocreate", "1", 0x2}, {"compressed", "0x10", 0x6}, {"encrypted", "-1", 0xe},
        {"autocreate", "0", 0xc}, {"compressed", "yes", 0x8},  {"encrypted", "1", 0x8},
    };
    for (const Case& c : cases) {
        settings.setEntry("flags", c.entry, c.value);
        EXPECT_EQ(settings.m_flags, c.mask) << c.entry << "=" << c.value;
    }
    EXPECT_NE(textOf(settings).find("Flag: 0x8; "), std::string::npos);
    settings.m_flags = 0xABCDEF12u;
    // The mask prints in lower-case hexadecimal, with the top bit treated as part of an unsigned
    // number.
    EXPECT_NE(textOf(settings).find("Flag: 0xabcdef12; "), std::string::npos);
    // The mask has no modified flag.
    EXPECT_FALSE(settings.isModified());
}

TEST(Settings, ConvertersAreTriedBeforeThePlainConversion)
{
    SocketSettings socket;
    socket.setEntry("option", "state", "joined");
    EXPECT_EQ(socket.m_options[SocketSettings::OptionState].value, 7);
    // Once a converter exists for the entry its answer stands, even 0. The plain conversion, which
    // would have given 3, is not tried after it.
    socket.setEntry("option", "state", "3");
    EXPECT_EQ(socket.m_options[SocketSettings::OptionState].value, 0);
    // findTestConverter has nothing for "mtu", so the text is read as a number.
    socket.setEntry("option", "mtu", "3");
    EXPECT_EQ(socket.m_options[SocketSettings::OptionMTU].value, 3);
}

// ------------------------------------------------------------------------------------------------
// Growth of tables and lists

TEST(Settings, TablesGrowToExactlyTheIndexReached)
{
    StreamSettings settings;
    EXPECT_EQ(settings.m_options.getCount(), 0);
    EXPECT_EQ(settings.m_options.getCapacity(), 2);

    // Entry 1 fits the two holders made ahead.
    const SettingNumber* ahead = settings.m_options.getData();
    settings.setEntry("option", "flushlatency", "9");
    EXPECT_EQ(settings.m_options.getCount(), 2);
    EXPECT_EQ(settings.m_options.getCapacity(), 2);
    EXPECT_EQ(settings.m_options.getData(), ahead);

    StreamSettings fresh;
    // OptionTimeout is number 5, so the table needs six holders and gets exactly six, with no
    // spare room.
    fresh.setEntry("option", "timeout", "30");
    ASSERT_EQ(fresh.m_options.getCount(), 6);
    EXPECT_EQ(fresh.m_options.getCapacity(), 6);
    // Holders that were passed over on the way to entry 5 exist but are not marked as set.
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(fresh.m_options[i].value, 0) << i;
        EXPECT_EQ(fresh.m_options[i].flags, 0u) << i;
    }
    EXPECT_EQ(fresh.m_options[5].value, 30);
    EXPECT_EQ(fresh.m_options[5].flags, 3u);

    // Reading through an accessor lengthens the table with zero holders.
    SettingNumber& unset = kz::Settings::optionAt(fresh.m_options, 8);
    EXPECT_EQ(unset.value, 0);
    EXPECT_EQ(unset.flags, 0u);
    EXPECT_EQ(fresh.m_options.getCount(), 9);
    EXPECT_EQ(fresh.m_options.getCapacity(), 9);
    // The same table read through the other accessor: index 5 exists already, so nothing grows.
    EXPECT_EQ(kz::Settings::parameterAt(fresh.m_options, 5).value, 30);
    EXPECT_EQ(fresh.m_options.getCount(), 9);
    EXPECT_STREQ(kz::Settings::stringParameterAt(fresh.m_parameters, 2).text.getData(), "");
    EXPECT_EQ(fresh.m_parameters.getCount(), 3);
    EXPECT_EQ(fresh.m_parameters.getCapacity(), 3);

    // Spare storage left by copying a shorter table comes back as zero holders.
    SettingArray<SettingNumber> shorter;
    // Reaching index 1 in an empty array makes its count 2.
    shorter.at(1).set(5);
    fresh.m_options = shorter;
    EXPECT_EQ(fresh.m_options.getCount(), 2);
    EXPECT_EQ(fresh.m_options.getCapacity(), 9);
    // Slot 5 held 30 before the shorter table was copied in. Growing over it again must give a
    // cleared holder and not that old value.
    EXPECT_EQ(fresh.m_options.at(5).value, 0);
    EXPECT_EQ(fresh.m_options.at(5).flags, 0u);
    EXPECT_EQ(fresh.m_options[1].value, 5);
}

TEST(Settings, AppendedListsGrowByOneInstance)
{
    StreamSettings settings;
    // Without a description the new instance goes to the end, so its index is the former count.
    kz::Settings* first = settings.createMultiSubsection("aliases");
    kz::Settings* second = settings.createMultiSubsection("alias");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, &settings.m_aliases[0]);
    EXPECT_EQ(second, &settings.m_aliases[1]);
    EXPECT_EQ(settings.m_aliases.getCapacity(), 2);
    second->setValue("name", "second");

    // The third append allocates exactly 3 instances and moves the others.
    kz::Settings* third = settings.createMultiSubsection("aliases");
    EXPECT_EQ(settings.m_aliases.getCount(), 3);
    EXPECT_EQ(settings.m_aliases.getCapacity(), 3);
    EXPECT_EQ(third, &settings.m_aliases[2]);
    // Read through the list, because the growth moved the instances and the pointers first and
    // second are stale.
    EXPECT_STREQ(settings.m_aliases[1].m_name.text.getData(), "second");
    settings.createMultiSubsection("aliases");
    EXPECT_EQ(settings.m_aliases.getCapacity(), 4);

    // An appended instance is a fresh one even when a shorter copy left spare storage behind.
    StreamSettings shorter;
    shorter.createMultiSubsection("alias");
    // The list shrinks to one instance but slot 1, which was named "second", remains as spare
    // storage. The append below lands in that slot and must not show the old name.
    settings = shorter;
    EXPECT_EQ(settings.m_aliases.getCount(), 1);
    AliasSettings* appended = static_cast<AliasSettings*>(settings.createMultiSubsection("alias"));
    EXPECT_STREQ(appended->m_name.text.getData(), "");
    EXPECT_EQ(appended->m_name.flags, 0u);
}

TEST(Settings, DescribedListsSelectTheirInstanceByDescription)
{
    StreamSettings settings;
    // DescTavel is 2, so the list grows to three instances, and those at 0 and 1 are made along
    // the way.
    kz::Settings* tavel = settings.createMultiSubsection("users", "tavel");
    ASSERT_NE(tavel, nullptr);
    EXPECT_EQ(settings.m_users.getCount(), 3);
    EXPECT_EQ(settings.m_users.getCapacity(), 3);
    EXPECT_EQ(tavel, &settings.m_users[UserSettings::DescTavel]);
    EXPECT_EQ(settings.createMultiSubsection("user", "tavel"), tavel);
    // DescSystem is 1 and already exists, so the list keeps its size and the pointer tavel stays
    // valid.
    EXPECT_EQ(settings.createMultiSubsection("user", "system"), &settings.m_users[UserSettings::DescSystem]);
    EXPECT_EQ(settings.m_users.getCount(), 3);

    struct Case {
        const char* name;
        const char* desc;
    };
    // The form with a description wants the list name and the description in lower case. It
    // refuses a class without descriptions, as "alias" shows, and prints nothing when it fails, in
    // contrast to the form with the name alone.
    const Case refused[] = {
        {"user", "Tavel"}, {"user", "kippen"}, {"user", ""}, {"User", "tavel"}, {"alias", "tavel"}, {"rule", "tavel"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(stderrOf([&] { EXPECT_EQ(settings.createMultiSubsection(c.name, c.desc), nullptr); }), "")
            << c.name << " " << c.desc;

    // The name alone appends, after the described instances.
    kz::Settings* appended = settings.createMultiSubsection("user");
    EXPECT_EQ(settings.m_users.getCount(), 4);
    EXPECT_EQ(appended, &settings.m_users[3]);

    EXPECT_TRUE(settings.m_users[2].isDescribed());
    EXPECT_STREQ(settings.m_users[2].getDescKeyName(), "Desc");
    // StreamSettings declares no description, so it answers with an empty name instead of null.
    EXPECT_FALSE(settings.isDescribed());
    EXPECT_STREQ(settings.getDescKeyName(), "");
}

// ------------------------------------------------------------------------------------------------
// Text form, copies and modified flags

TEST(Settings, ToStringPrintsKeysInOrderThenListInstances)
{
    StreamSettings settings;
    // Address and Layer store nothing and do not appear. The lists are empty and add no text
    // either.
    EXPECT_EQ(textOf(settings), "Type: 0; Name: ; Count: 0; Id: 0; Level: 0; Scale: 0; Flag: 0x0; "
                                "Options: { }; Parameters: { }; ");

    settings.setValue("type", "stdout");
    settings.setValue("name", "main");
    settings.setValue("count", "-3");
    settings.setValue("scale", "1.5");
    settings.setEntry("flags", "compressed", "1");
    settings.setEntry("option", "mtu", "1400");
    // Lengthens the table to entry 0 alone, which is the reserved "none" entry.
    kz::Settings::stringParameterAt(settings.m_parameters, 0);
    settings.m_priority.setEntry("parameter", "value", "5");
    settings.createMultiSubsection("user", "system")->createMultiSubsection("alias")->setValue("name", "sys");
    settings.createMultiSubsection("alias")->setValue("name", "a1");
    settings.createMultiSubsection("alias")->setValue("name", "a2");

    // The sub-section is not printed; the parameter table holding only entry 0 prints empty; the
    // unused instance 0 of the described list prints its (empty) text.
    EXPECT_EQ(textOf(settings), "Type: 2; Name: main; Count: -3; Id: 0; Level: 0; Scale: 1.5; Flag: 0x4; "
                                "Options: { OptionFlushLatency=0 OptionMTU=1400 }; Parameters: { }; "
                                "Name: sys; Name: a1; Name: a2; ");

    PrioritySettings priority;
    EXPECT_EQ(textOf(priority), "Parameters: { }; ");
    // Parameter has names for 0 to 2, so growing to index 4 adds two entries without one, and
    // these print as <invalid>. Entry 0 is left out of the text.
    kz::Settings::parameterAt(priority.m_parameters, 4).set(1);
    EXPECT_EQ(textOf(priority), "Parameters: { ParameterClass=0 ParameterValue=0 <invalid>=0 <invalid>=1 }; ");
}

TEST(Settings, CopiesAreDeepAndKeepTheSourcesCapacity)
{
    StreamSettings source;
    source.setValue("name", "source");
    source.setEntry("option", "timeout", "30");
    source.setEntry("flag", "autocreate", "1");
    source.m_priority.setEntry("parameter", "value", "5");
    source.createMultiSubsection("user", "mirrow")->createMultiSubsection("alias")->setValue("name", "m");
    // The object's own flag is set by hand here, to show that copying takes it along with the
    // holders.
    source.m_modified = true;

    StreamSettings copy(source);
    EXPECT_EQ(textOf(copy), textOf(source));
    EXPECT_TRUE(copy.m_modified);
    EXPECT_EQ(copy.m_options.getCapacity(), 6);
    // DescMirrow is 3, so one described user makes the list four long, and the copy must keep that
    // position.
    EXPECT_EQ(copy.m_users.getCount(), 4);
    EXPECT_EQ(copy.m_priority.m_parameters[PrioritySettings::ParameterValue].value, 5);
    EXPECT_EQ(copy.m_users[3].m_aliases[0].m_name.flags, 3u);

    // A destination with more room keeps its storage; one with less takes the source's capacity.
    StreamSettings larger;
    // Index 9 gives this object room for ten options, more than the six of the source.
    kz::Settings::optionAt(larger.m_options, 9);
    const SettingNumber* storage = larger.m_options.getData();
    larger = source;
    EXPECT_EQ(larger.m_options.getData(), storage);
    EXPECT_EQ(larger.m_options.getCount(), 6);
    EXPECT_EQ(larger.m_options.getCapacity(), 10);
    EXPECT_EQ(textOf(larger), textOf(source));

    // Independent afterwards.
    copy.setValue("name", "copy");
    copy.m_users[3].m_aliases[0].setValue("name", "changed");
    copy.setEntry("option", "timeout", "31");
    EXPECT_STREQ(source.m_name.text.getData(), "source");
    EXPECT_STREQ(source.m_users[3].m_aliases[0].m_name.text.getData(), "m");
    EXPECT_EQ(source.m_options[StreamSettings::OptionTimeout].value, 30);

    StreamSettings empty;
    // Assigning an empty object must also clear the list contents and the modified state that copy
    // had gathered.
    copy = empty;
    EXPECT_EQ(textOf(copy), textOf(empty));
    EXPECT_FALSE(copy.isModified());
}

TEST(Settings, ModifiedFlagsCoverTheWholeTree)
{
    struct Case {
        const char* what;
        void (*change)(StreamSettings&);
    };
    // Each row changes one place that isModified has to visit, from a direct value down to a
    // holder two lists deep, and the separate m_modified flags.
    const Case cases[] = {
        {"value", [](StreamSettings& s) { s.setValue("level", "1"); }},
        {"table", [](StreamSettings& s) { s.setEntry("parameter", "name", "x"); }},
        {"sub-section", [](StreamSettings& s) { s.m_priority.setEntry("parameter", "class", "low"); }},
        {"list instance", [](StreamSettings& s) { s.m_users[1].m_aliases[0].setValue("name", "x"); }},
        {"own flag of an instance", [](StreamSettings& s) { s.m_users[1].m_modified = true; }},
        {"own flag", [](StreamSettings& s) { s.m_modified = true; }},
    };
    for (const Case& c : cases) {
        StreamSettings settings;
        // Creates user 1 and its alias 0 first, so that the rows for list instances can index them
        // directly. Clearing afterwards gives each row the same unmodified start.
        settings.createMultiSubsection("user", "system")->createMultiSubsection("alias");
        settings.clearModified();
        EXPECT_FALSE(settings.isModified()) << c.what;
        c.change(settings);
        EXPECT_TRUE(settings.isModified()) << c.what;
        settings.clearModified();
        EXPECT_FALSE(settings.isModified()) << c.what;
        // Asks the instance itself, since the parent's answer alone would not show where a flag
        // was left behind.
        EXPECT_FALSE(settings.m_users[1].isModified()) << c.what;
    }

    // Clearing keeps the set bit.
    StreamSettings settings;
    settings.setValue("name", "x");
    settings.setEntry("option", "mtu", "1");
    settings.clearModified();
    EXPECT_EQ(settings.m_name.flags, 1u);
    EXPECT_EQ(settings.m_options[StreamSettings::OptionMTU].flags, 1u);
    // This entry was made only to fill the table up to MTU, so it has no set bit to keep.
    EXPECT_EQ(settings.m_options[StreamSettings::OptionFlushLatency].flags, 0u);
    // Failed sets change nothing.
    stderrOf([&] { settings.setValue("bogus", "1"); });
    EXPECT_FALSE(settings.isModified());
}

TEST(Settings, ExtendedClassesReachTheBaseKeysAfterTheirOwn)
{
    SocketSettings socket;
    EXPECT_TRUE(socket.isDescribed());
    EXPECT_STREQ(socket.getDescKeyName(), "Type");
    // The description belongs to the extending class and must not appear in the base.
    EXPECT_FALSE(DeviceSettings().isDescribed());
    EXPECT_STREQ(DeviceSettings().getDescKeyName(), "");

    EXPECT_TRUE(socket.isValueKey("mode"));
    // "type" is the description of this class, so like "Desc" above it is no value key.
    EXPECT_FALSE(socket.isValueKey("type"));
    // The name is converted with the base's enumeration, and the result lands in the base's
    // member.
    socket.setValue("mode", "Buffered");
    EXPECT_EQ(socket.m_mode.value, DeviceSettings::ModeBuffered);
    EXPECT_EQ(stderrOf([&] { socket.setValue("type", "high"); }), "Invalid setting type 'type' (tried to set high)\n");
    // The key exists in the base, but it holds a value and not a table, so it takes no entries.
    EXPECT_EQ(stderrOf([&] { socket.setEntry("mode", "direct", "1"); }),
              "Invalid setting 'mode' (tried to set direct=1)\n");
    socket.setEntry("options", "mtu", "1400");
    // The extending class prints its own keys first and the base's keys follow.
    EXPECT_EQ(textOf(socket), "Options: { OptionMTU=1400 }; Mode: 2; ");

    socket.clearModified();
    // Clearing through the extending class reaches the holders of the base and leaves their set
    // bit.
    EXPECT_EQ(socket.m_mode.flags, 1u);
    // Changes a base member alone, so the answer below depends on isModified looking at the base's
    // keys.
    socket.setValue("mode", "1");
    EXPECT_TRUE(socket.isModified());

    SocketSettings copy;
    // Assignment has to carry the base's values as well as the extending class's own table.
    copy = socket;
    EXPECT_EQ(textOf(copy), "Options: { OptionMTU=1400 }; Mode: 1; ");
}

} // namespace
