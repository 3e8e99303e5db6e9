#pragma once

#include "kz/file/kzFileManager.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace scripttest {

// A file manager whose "scripts" drive is the scratch folder's "scripts" folder, and what a machine
// needs to load from it.
struct ScriptFiles {
    ScriptFiles() : m_manager(kz::file::createFileManager())
    {
        m_scratch.write("scripts/.keep", "");
        m_manager->mountDirectory((m_scratch / "scripts").c_str(), "scripts");
    }

    void write(const std::string& name, const std::string& text) const { m_scratch.write("scripts/" + name, text); }

    kz::SquirrelVirtualMachine::Settings settings(sqvm::Profile profile = sqvm::Profile::Sandbox) const
    {
        kz::SquirrelVirtualMachine::Settings s;
        s.m_profile = profile;
        s.m_scriptFolder = "scripts:/";
        s.m_fileManager = m_manager.get();
        s.m_fileRoot = m_scratch.path();
        return s;
    }

    zvtest::ScratchFolder m_scratch{"script"};
    std::unique_ptr<kz::file::FileManager> m_manager;
};

// Compiles and runs text on the machine with the root table as `this`; the result's text form, or
// "error: <text>".
inline std::string evaluate(kz::SquirrelVirtualMachine& machine, const char* text)
{
    kz::SquirrelObject function;
    kz::SquirrelObject result;
    kz::SquirrelError error;
    if (!machine.compileScript(text, function, error) || !machine.run(function, kz::SquirrelObject(), result, error))
        return std::string("error: ") + error.getText();
    switch (result.getType()) {
    case sqvm::Type::Integer: return std::to_string(result.toInteger());
    case sqvm::Type::Bool: return result.toBool() ? "true" : "false";
    case sqvm::Type::Null: return "null";
    default: return result.toText();
    }
}

// A script and the text evaluate gives for it.
struct ScriptCase {
    const char* m_script;
    const char* m_expected;
};

// Machines whose single runs do more than a frame's work, also under the sanitizers.
inline kz::SquirrelVirtualMachine::Settings longRuns(kz::SquirrelVirtualMachine::Settings settings)
{
    settings.m_runMicroseconds = 10000000;
    return settings;
}

enum class Machines { FreshPerCase, Shared };

// Each case after prelude, on machines with the whole interface registered.
inline void expectCases(const std::vector<ScriptCase>& cases, const kz::SquirrelVirtualMachine::Settings& settings, Machines machines,
                        const std::string& prelude = std::string())
{
    std::unique_ptr<kz::SquirrelVirtualMachine> machine;
    for (const ScriptCase& c : cases) {
        if (!machine || machines == Machines::FreshPerCase) {
            machine.reset();
            machine = std::make_unique<kz::SquirrelVirtualMachine>(settings);
            machine->registerApi();
        }
        EXPECT_EQ(evaluate(*machine, (prelude + c.m_script).c_str()), c.m_expected) << c.m_script;
    }
}

} // namespace scripttest
