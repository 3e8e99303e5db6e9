/*
 * Sets up the script machine of the game. The settings come from the script element of the engine
 * configuration, with defaults for whatever is missing or rejected, and are turned into the units
 * the machine expects. The finished machine runs under the sandbox profile and is handed to the
 * program, which must therefore exist before createScriptMachine is called.
 */
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLConfigLoader.h"
#include "kz/base/kzXMLNode.h"
#include "kz/file/kzFileManager.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "kz/script/scene/kzScriptSceneApi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const kScriptConfiguration = "config/conf_kz.xml";

// The <script> element of the engine configuration; what it leaves out keeps these values.
struct ScriptSettings {
    bool m_enabled = true;
    uint32_t m_steps = 1000000;
    uint32_t m_milliseconds = 4;
    uint32_t m_memoryMiB = 32;
    std::string m_folder = "scripts/";
};

// Gives null when the attribute or its value is missing. The text is not copied, so it must be
// used while the loader that holds the element is alive.
const char* attributeText(const kz::XMLNode& element, const char* name)
{
    const kz::XMLAttribute* attribute = element.findAttribute(name);
    const kz::String* value = attribute != nullptr ? attribute->getValue() : nullptr;
    return value != nullptr ? value->getData() : nullptr;
}

// A whole number from 1 to limit, or the default kept (logged) for anything else.
void readCount(const kz::XMLNode& element, const char* name, uint32_t limit, uint32_t& value)
{
    const char* text = attributeText(element, name);
    if (text == nullptr)
        return;
    // strtoull reports overflow through errno but does not reset it, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long read = std::strtoull(text, &end, 10);
    // The end check rejects trailing text: "4ms" stops at the m and keeps the default. The minus
    // sign needs its own test because strtoull accepts it and wraps the result to an unsigned
    // value.
    if (errno != 0 || end == text || *end != 0 || text[0] == '-' || read == 0 || read > limit) {
        KZ_LOG_WARNING("%s: <script %s=\"%s\"> is not a number from 1 to %u; %u kept\n", kScriptConfiguration, name, text,
                       limit, value);
        return;
    }
    value = static_cast<uint32_t>(read);
}

ScriptSettings readScriptSettings()
{
    ScriptSettings settings;
    kz::XMLConfigLoader loader;
    // A configuration that cannot be loaded gives the defaults, which leave scripts on.
    if (!loader.load(kz::String(kScriptConfiguration)))
        return settings;
    loader.rewind();
    const kz::XMLNode* element = loader.enterSectionNode(kz::String("script"));
    if (element == nullptr)
        return settings;
    if (const char* enabled = attributeText(*element, "enabled")) {
        // Only these four exact spellings switch scripts off; any other text, "OFF" in capitals
        // included, leaves them on.
        const bool off = std::strcmp(enabled, "off") == 0 || std::strcmp(enabled, "no") == 0 ||
                         std::strcmp(enabled, "0") == 0 || std::strcmp(enabled, "false") == 0;
        settings.m_enabled = !off;
    }
    readCount(*element, "steps", 100000000u, settings.m_steps);
    readCount(*element, "ms", 1000u, settings.m_milliseconds);
    readCount(*element, "memoryMiB", 1024u, settings.m_memoryMiB);
    if (const char* folder = attributeText(*element, "folder")) {
        // The sandbox reads below this folder of the mounted data only.
        if (kz::file::isConfinedPath(kz::String(folder)) && std::strchr(folder, ':') == nullptr)
            settings.m_folder = folder;
        else
            KZ_LOG_WARNING("%s: <script folder=\"%s\"> leaves the data; \"%s\" kept\n", kScriptConfiguration, folder,
                           settings.m_folder.c_str());
    }
    return settings;
}

} // namespace

void GameBase::createScriptMachine()
{
    const ScriptSettings settings = readScriptSettings();
    if (!settings.m_enabled || m_pProgram == nullptr) {
        KZ_LOG_INFO("Scripts off\r\n");
        return;
    }
    kz::script::registerSceneApi();
    kz::SquirrelVirtualMachine::Settings machineSettings;
    machineSettings.m_profile = sqvm::Profile::Sandbox;
    machineSettings.m_scriptFolder = kz::String(settings.m_folder.c_str());
    machineSettings.m_runSteps = settings.m_steps;
    // The default 4 ms becomes 4000 microseconds. The value is widened before it is multiplied.
    machineSettings.m_runMicroseconds = uint64_t(settings.m_milliseconds) * 1000u;
    // The default 32 MiB becomes 33554432 bytes; the largest accepted value, 1024, gives
    // 1073741824.
    machineSettings.m_memoryCap = size_t(settings.m_memoryMiB) * 1024u * 1024u;
    auto machine = std::make_unique<kz::SquirrelVirtualMachine>(machineSettings);
    machine->registerApi();
    KZ_LOG_INFO("Script machine ready (sandbox, %u steps, %u ms, %u MiB, folder \"%s\")\r\n", settings.m_steps,
                settings.m_milliseconds, settings.m_memoryMiB, settings.m_folder.c_str());
    // Ownership passes to the program here, after the API has been registered on the machine.
    m_pProgram->adoptScriptMachine(std::move(machine));
}
