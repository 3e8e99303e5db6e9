// libFuzzer target for the XML reader: the input is parsed into a document through a memory
// stream, and then read as a configuration file through the file manager's memory drive by the
// configuration loader, which fills a small Settings class from it (includes, lists, tables and
// the "config" filter all run on whatever the input holds). Includes name memory blocks: the
// input itself is block 1, so "<include>1.40</include>" includes its own first 40 bytes.

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzSettings.h"
#include "kz/base/kzXMLConfigLoader.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/file/kzFileManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace xmlfuzz {

class LeafSettings : public kz::SettingsOf<LeafSettings> {
public:
    kz::SettingValue m_name;

    static const kz::SettingsSchema& schema()
    {
        using S = LeafSettings;
        static const kz::SettingsSchema schema = kz::SettingsSchema::of<S>().value<&S::m_name>("Name");
        return schema;
    }
};

// Lists allocate two instances ahead, so a Settings class cannot hold a list of itself.
class ItemSettings : public kz::SettingsOf<ItemSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescFirst, DescSecond, DescThird);
    KZ_SETTING_ENUM(Type, TypeNone, TypeFile, TypeStdout);

    kz::SettingNumber m_type;
    kz::SettingValue m_name;
    kz::SettingArray<LeafSettings> m_children;

    static const kz::SettingsSchema& schema()
    {
        using S = ItemSettings;
        static const kz::SettingsSchema schema = kz::SettingsSchema::of<S>()
                                                     .description(S::kDescNames)
                                                     .value<&S::m_type>(S::kTypeNames)
                                                     .value<&S::m_name>("Name")
                                                     .list<&S::m_children>("Child");
        return schema;
    }
};

class PartSettings : public kz::SettingsOf<PartSettings> {
public:
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterName, ParameterActive);

    kz::SettingArray<kz::SettingValue> m_parameters;

    static const kz::SettingsSchema& schema()
    {
        using S = PartSettings;
        static const kz::SettingsSchema schema = kz::SettingsSchema::of<S>().table<&S::m_parameters>(S::kParameterNames);
        return schema;
    }
};

class FuzzSettings : public kz::SettingsOf<FuzzSettings> {
public:
    KZ_SETTING_ENUM(Option, OptionNone, OptionSize, OptionCount);
    KZ_SETTING_ENUM(Flag, FlagNone, FlagDebug, FlagVerbose);

    kz::SettingNumber m_count;
    kz::SettingReal m_scale;
    kz::SettingByte m_level;
    uint32_t m_flags = 0;
    kz::SettingArray<kz::SettingNumber> m_options;
    PartSettings m_part;
    kz::SettingArray<ItemSettings> m_items;

    static const kz::SettingsSchema& schema()
    {
        using S = FuzzSettings;
        static const kz::SettingsSchema schema = kz::SettingsSchema::of<S>()
                                                     .value<&S::m_count>("Count")
                                                     .value<&S::m_scale>("Scale")
                                                     .value<&S::m_level>("Level")
                                                     .flags<&S::m_flags>(S::kFlagNames)
                                                     .table<&S::m_options>(S::kOptionNames)
                                                     .subsection<&S::m_part>("Part")
                                                     .list<&S::m_items>("Item");
        return schema;
    }
};

} // namespace xmlfuzz

namespace {

constexpr size_t kMaxInput = 64 * 1024;

// One memory block for the whole run, registered once so that its id stays the same (1 in a
// fresh process): an input can then include itself or its own prefixes as "1.<size>".
struct Environment {
    Environment() : m_manager(kz::file::createFileManager())
    {
        m_path = kz::file::registerMemoryBlock(m_block, static_cast<int>(kMaxInput));
        const char* data = m_path.getData();
        const char* dot = std::strrchr(data, '.');
        m_prefix = dot != nullptr ? std::string(data, static_cast<size_t>(dot - data) + 1) : std::string();
    }

    kz::file::FileManager* m_manager;
    kz::String m_path;
    std::string m_prefix; // "mem:/<id>."
    uint8_t m_block[kMaxInput] = {};
    size_t m_used = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    static Environment* environment = new Environment();

    {
        std::vector<uint8_t> bytes(data, data + size);
        kz::MemoryStream stream(bytes.data(), static_cast<int>(size), kz::BaseStream::FLAG_NOT_OWNER);
        kz::XMLParser parser;
        std::unique_ptr<kz::XMLDocument> document(parser.parse(&stream));
        if (document != nullptr && document->getRoot() != nullptr) {
            // Walk the tree the way its users do.
            kz::XMLNode* root = document->getRoot();
            for (kz::XMLNode* child = root->getFirstChild(); child != nullptr; child = root->getNextChild())
                child->findAttribute("name");
        }
    }

    // The loader opens the same bytes by path through the file manager's memory drive.
    // Bytes past the input are zeroed so that an include reaching beyond it reads the same thing
    // in every run.
    if (size > 0)
        std::memcpy(environment->m_block, data, size);
    if (environment->m_used > size)
        std::memset(environment->m_block + size, 0, environment->m_used - size);
    environment->m_used = size;
    const std::string path = environment->m_prefix + std::to_string(size);
    kz::XMLConfigLoader loader;
    if (loader.load(path.c_str())) {
        loader.m_configName = size % 2 == 0 ? "qerd" : "";
        xmlfuzz::FuzzSettings settings;
        loader.loadRootSettings(&settings);
        loader.loadSettings("section", &settings);
        if (loader.enterSection("section") != nullptr)
            loader.loadSettings("item", &settings);
        loader.rewind();
        kz::String text;
        settings.toString(text);
    }
    return 0;
}
