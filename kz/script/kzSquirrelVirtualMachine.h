#pragma once

#include "kz/base/kzString.h"
#include "kz/script/kzScriptMacro.h"
#include "kz/script/kzScriptTraits.h"
#include "kz/script/kzSquirrelError.h"
#include "kz/script/kzSquirrelObject.h"
#include "platform/sqbind/sqBindClass.h"
#include "platform/sqvm/sqVm.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kz {

namespace file {
class File;
class FileManager;
}
namespace script {
struct MachineCore;
}
class SquirrelVirtualMachine;

namespace script {
// The scene-object group lives above the script module (it binds the graphics engine's classes);
// its module installs it here from start-up (registerSceneApi), and registerApi calls it fifth.
using ObjectApiRegistrar = void (*)(SquirrelVirtualMachine& machine);
void setObjectApiRegistrar(ObjectApiRegistrar registrar);
} // namespace script

// The owner of one script machine: its root table with the standard libraries, "console" and
// "application", compiling preprocessed text, loading script files, running compiled closures with
// a chosen `this`, and the registration of the engine's script interface.
//
// Every entry takes the machine's one recursive lock, so compiles where scenes are read and runs on
// the Logic thread do not meet inside the machine. The machine and everything registered into it
// (classes, overload registries, the cached root table) are its own and go when it closes.
class SquirrelVirtualMachine {
public:
    struct Settings {
        // Tools may ask for the trusted profile (the "file" class, loads from any relative path).
        sqvm::Profile m_profile = sqvm::Profile::Sandbox;
        // Where loadScript and "#include" look, in the mounted files ("scripts:/", say).
        String m_scriptFolder;
        // Null: the process's file manager.
        file::FileManager* m_fileManager = nullptr;
        // Per run.
        uint64_t m_runSteps = 1000000;
        uint64_t m_runMicroseconds = 4000;
        size_t m_memoryCap = 32u * 1024 * 1024;
        // The trusted profile's io folder.
        std::string m_fileRoot;
        // The engine clock in microseconds the clock functions read; null: kz::time's.
        uint64_t (*m_engineMicroseconds)() = nullptr;
    };

    // The source name of compiled script text.
    static constexpr const char* kSourceName = "console_buffer";
    // "#include" nesting bound.
    static constexpr int kMaxIncludeDepth = 16;
    static constexpr const char* kTooLong = "script text too long";
    // How deep macro expansions may nest: a macro whose body uses a macro whose body uses another...
    static constexpr int kMaxExpansionDepth = 64;
    static constexpr const char* kTooDeep = "script macros nested too deep";
    // The bound of one preprocessing's work in bytes scanned, searched and copied, nested calls,
    // includes and "#if" conditions included: 256 times the longest text. The work grows with the
    // text and the expansions written, so a script reaches it only through "#if" conditions (each
    // reads every macro as a local: defines times conditions) or expansions that are mostly thrown
    // away. Past it the text is refused with kPreprocessBudget.
    static constexpr size_t kMaxPreprocessWork = 256u * 65536u;
    static constexpr const char* kPreprocessBudget = "script preprocessing budget exceeded";
    // The longest path a script may name; a longer one opens nothing.
    static constexpr int kMaxScriptPath = 1024;

    SquirrelVirtualMachine();
    explicit SquirrelVirtualMachine(const Settings& settings);
    // Makes this machine current, then none; closes the machine: handles still held become empty.
    ~SquirrelVirtualMachine();
    SquirrelVirtualMachine(const SquirrelVirtualMachine&) = delete;
    SquirrelVirtualMachine& operator=(const SquirrelVirtualMachine&) = delete;

    // The current machine is the calling thread's: making one current on a thread leaves the
    // others' as they were.
    void makeCurrent();
    static SquirrelVirtualMachine* getCurrent();
    const Settings& getSettings() const { return m_settings; }

    // The interface groups, in their fixed order, into this machine (made current first).
    void registerCoreApi();
    void registerApi();

    // Preprocesses (no macro table) and compiles under kSourceName.
    bool compileScript(const String& text, SquirrelObject& out, SquirrelError& error);
    // Compiles text as it is, up to its first NUL.
    bool compileBuffer(std::string_view text, const char* sourceName, SquirrelObject& out, SquirrelError& error);
    // "#__source \"<path>\"\r\n" and the file's text; empty when the path is refused or nothing opens.
    String loadScript(const String& path);
    // One statement per slot of object (a table, array or class) that recreates the slot when run
    // with the table as `this`, each followed by ";\r\n"; empty for any other value.
    String serializeObject(const SquirrelObject& object);
    // Calls function with self (null handle: the root table) as `this`; the returned value in result.
    bool run(const SquirrelObject& function, const SquirrelObject& self, SquirrelObject& result, SquirrelError& error);
    SquirrelObject createTable();
    SquirrelObject getRootTable();
    // Raw slot access by name on a table.
    bool setSlot(const SquirrelObject& table, const char* name, const SquirrelObject& value);
    SquirrelObject getSlot(const SquirrelObject& table, const char* name);

    // A file a script names, opened with mode: in the sandbox read-only under the script folder, in
    // the trusted profile under the file root; null when the path or mode is refused or nothing opens.
    file::File* openScriptFile(const String& path, uint32_t mode);
    // The file manager scripts may reach: none in the sandbox.
    file::FileManager* getScriptFileManager() const;

    // Never fails: a text that grows past the engine string's length comes back cut.
    String preprocessScript(const String& text, ScriptMacroTable* macros);

    // Registration: hold the lock while using the machine directly.
    std::unique_lock<std::recursive_mutex> lock();
    sqvm::Vm& getVm() { return *m_vm; }

    // One candidate of the global overload set name of this machine.
    template <typename F> bool registerGlobalOverload(const char* name, F function)
    {
        std::unique_lock<std::recursive_mutex> held = lock();
        return sqbind::registerGlobalOverload(*m_vm, name, function);
    }

private:
    // Null, or why the text is refused: kTooLong when it grew past the engine string's length,
    // kTooDeep when macro expansions nest past kMaxExpansionDepth, kPreprocessBudget when its work
    // passed kMaxPreprocessWork or the running script's budget.
    const char* preprocess(std::string_view text, ScriptMacroTable* macros, std::string& out);
    bool pathAllowed(const String& path) const;
    file::FileManager* fileManager() const;

    // One file per group (kzScript<Group>Api.cpp); the groups not built yet stay empty.
    void registerMathApi();
    void registerStringApi();
    void registerArrayApi();
    void registerFileApi();
    void registerObjectApi();
    void registerTimeApi();
    void registerScriptFunctions();

    Settings m_settings;
    std::unique_ptr<sqvm::Vm> m_vm;
    std::shared_ptr<script::MachineCore> m_core;
    SquirrelObject m_rootTable;
};

} // namespace kz
