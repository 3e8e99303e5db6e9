/*
 * Runs one script machine on top of sqvm::Vm: it compiles text, calls closures, reads and writes
 * table slots and opens the files scripts name. Text from loadScript can go to compileScript,
 * which preprocesses it and hands it to compileBuffer; the closure that comes out goes to run.
 * Methods that work on the VM's stack hold the recursive lock in m_core, make the machine current
 * through CurrentScope and bring the stack back to its former height. Values leave as
 * SquirrelObject handles made against m_core, and the destructor detaches these before it closes
 * the VM. File access passes pathAllowed first, then depends on the profile.
 */
#include "kz/script/kzSquirrelVirtualMachine.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/script/kzScriptMachineCore.h"
#include "kz/script/kzScriptValueDump.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kz {

namespace {

// The machine in use on each thread: machines on different threads (a script row, a loader) never
// charge or release through each other.
thread_local SquirrelVirtualMachine* t_currentMachine = nullptr;

// The flush makes each line appear at once, even where stdout is buffered.
void printToStandardOutput(sqvm::Vm&, const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Substitutes a fixed text when the VM has none, so a failure never reaches the caller with an
// empty message.
void takeError(sqvm::Vm& vm, SquirrelError& error)
{
    error.set(vm.lastErrorText().empty() ? "unknown error" : vm.lastErrorText(), vm.lastErrorAborted());
}

} // namespace

namespace script {

// Keeps the machine that was current before, so scopes nest: a call into machine B made while A is
// current gives A back when B's scope ends. Scopes must therefore end in reverse order on the
// thread that opened them.
CurrentScope::CurrentScope(SquirrelVirtualMachine* machine) : m_previous(t_currentMachine)
{
    t_currentMachine = machine;
}

CurrentScope::~CurrentScope() { t_currentMachine = m_previous; }

} // namespace script

using script::CurrentScope;

SquirrelVirtualMachine::SquirrelVirtualMachine() : SquirrelVirtualMachine(Settings()) {}

SquirrelVirtualMachine::SquirrelVirtualMachine(const Settings& settings)
    : m_settings(settings), m_core(std::make_shared<script::MachineCore>())
{
    sqvm::VmOptions options;
    options.m_profile = settings.m_profile;
    options.m_fileRoot = settings.m_fileRoot;
    options.m_memoryCap = settings.m_memoryCap;
    m_vm = std::make_unique<sqvm::Vm>(options);
    m_vm->setPrintFunction(printToStandardOutput);
    m_vm->setErrorHandlers(true);
    sqvm::RunLimits limits;
    limits.m_steps = settings.m_runSteps;
    limits.m_microseconds = settings.m_runMicroseconds;
    m_vm->setRunLimits(limits);
    // A plain pointer, while m_vm keeps ownership. It is set before the first handle is made
    // below, and the destructor nulls it again.
    m_core->m_vm = m_vm.get();
    m_vm->setHostData(m_core.get());
    makeCurrent();

    // Held across the whole set-up; the calls below lock again, which works only because the mutex
    // is recursive.
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    const SquirrelObject root = getRootTable();
    setSlot(root, "console", createTable());
    setSlot(root, "application", createTable());
}

SquirrelVirtualMachine::~SquirrelVirtualMachine()
{
    makeCurrent();
    // The thread is left with no current machine, even if another one was current before this
    // destructor ran.
    t_currentMachine = nullptr;
    // m_core is a member and goes after this body, so the mutex outlives the guard.
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    // Takes the list's head each time, so detach must unlink it for the loop to end.
    while (m_core->m_handles)
        m_core->m_handles->detach();
    // Released while the VM still exists; after m_vm.reset() there would be nothing to release
    // them to.
    for (sqvm::Handle& value : m_core->m_forgotten)
        m_vm->release(value);
    m_core->m_forgotten.clear();
    m_core->m_vm = nullptr;
    m_vm.reset();
}

void SquirrelVirtualMachine::makeCurrent() { t_currentMachine = this; }

SquirrelVirtualMachine* SquirrelVirtualMachine::getCurrent() { return t_currentMachine; }

// The caller owns the returned lock until it goes out of scope, and may call the machine's other
// methods meanwhile.
std::unique_lock<std::recursive_mutex> SquirrelVirtualMachine::lock()
{
    return std::unique_lock<std::recursive_mutex>(m_core->m_lock);
}

void SquirrelVirtualMachine::registerCoreApi()
{
    // Unlike a CurrentScope, this leaves the machine current on the thread after the call returns.
    makeCurrent();
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    registerMathApi();
    registerStringApi();
    registerArrayApi();
}

void SquirrelVirtualMachine::registerApi()
{
    makeCurrent();
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    registerMathApi();
    registerStringApi();
    registerArrayApi();
    registerFileApi();
    registerObjectApi();
    registerTimeApi();
    registerScriptFunctions();
}

bool SquirrelVirtualMachine::compileScript(const String& text, SquirrelObject& out, SquirrelError& error)
{
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    const CurrentScope current(this);
    std::string processed;
    // Without a macro table the defines last for this call only and do not reach the next script.
    if (const char* refused = preprocess(std::string_view(text.getData(), text.getLength()), nullptr, processed)) {
        out.reset();
        error.set(refused);
        return false;
    }
    return compileBuffer(processed, kSourceName, out, error);
}

bool SquirrelVirtualMachine::compileBuffer(std::string_view text, const char* sourceName, SquirrelObject& out,
                                           SquirrelError& error)
{
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    const CurrentScope current(this);
    out.reset();
    const size_t end = text.find('\0');
    if (end != std::string_view::npos)
        text = text.substr(0, end);
    if (!m_vm->compileBuffer(text, sourceName)) {
        takeError(*m_vm, error);
        return false;
    }
    // The handle is read from the top of the stack, so it must be made before the pop.
    out = SquirrelObject::fromStack(m_core);
    m_vm->pop(1);
    error.clear();
    return true;
}

// result is emptied before function and self are pushed, so it must not be the same object as
// either.
bool SquirrelVirtualMachine::run(const SquirrelObject& function, const SquirrelObject& self, SquirrelObject& result,
                                 SquirrelError& error)
{
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    const CurrentScope current(this);
    result.reset();
    const int32_t top = m_vm->getTop();
    if (!function.push(*m_vm)) {
        error.set("unknown error");
        return false;
    }
    if (self.isNull())
        m_vm->pushRootTable();
    else if (!self.push(*m_vm)) {
        m_vm->setTop(top);
        error.set("unknown error");
        return false;
    }
    // The one argument is `this`, pushed after the function; a script function's further
    // parameters get nothing from here.
    if (!m_vm->call(1, true)) {
        m_vm->setTop(top);
        takeError(*m_vm, error);
        return false;
    }
    // Taken before setTop, which drops the returned value from the stack.
    result = SquirrelObject::fromStack(m_core);
    m_vm->setTop(top);
    error.clear();
    return true;
}

String SquirrelVirtualMachine::serializeObject(const SquirrelObject& object)
{
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    const CurrentScope current(this);
    DBNode root("root");
    scriptValueToDBNode(root, object, false);
    return script::writeStatements(root);
}

SquirrelObject SquirrelVirtualMachine::createTable()
{
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    const CurrentScope current(this);
    m_vm->newTable();
    SquirrelObject table = SquirrelObject::fromStack(m_core);
    m_vm->pop(1);
    return table;
}

SquirrelObject SquirrelVirtualMachine::getRootTable()
{
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    const CurrentScope current(this);
    // Fetched once, by the constructor's call, and then shared as the same handle.
    if (m_rootTable.isNull()) {
        m_vm->pushRootTable();
        m_rootTable = SquirrelObject::fromStack(m_core);
        m_vm->pop(1);
    }
    return m_rootTable;
}

bool SquirrelVirtualMachine::setSlot(const SquirrelObject& table, const char* name, const SquirrelObject& value)
{
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    const CurrentScope current(this);
    const int32_t top = m_vm->getTop();
    if (!table.push(*m_vm))
        return false;
    m_vm->pushString(name);
    // A null value is stored as null: the slot is created, not removed.
    if (value.isNull())
        m_vm->pushNull();
    else if (!value.push(*m_vm)) {
        // The table and the name are already on the stack here; both go.
        m_vm->setTop(top);
        return false;
    }
    // Created when missing, as a raw set of a new slot would be.
    const bool stored = m_vm->newSlot(-3);
    m_vm->setTop(top);
    return stored;
}

// A missing slot and a table that cannot be pushed give the same empty object.
SquirrelObject SquirrelVirtualMachine::getSlot(const SquirrelObject& table, const char* name)
{
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    const CurrentScope current(this);
    SquirrelObject value;
    const int32_t top = m_vm->getTop();
    if (!table.push(*m_vm))
        return value;
    m_vm->pushString(name);
    // With the name on top, the table sits at -2.
    if (m_vm->rawGet(-2))
        value = SquirrelObject::fromStack(m_core);
    m_vm->setTop(top);
    return value;
}

bool SquirrelVirtualMachine::pathAllowed(const String& path) const
{
    // The empty test comes first, so the first character is only read when there is one. A path of
    // 1024 bytes passes, one of 1025 does not.
    if (path.isEmpty() || path.getLength() > kMaxScriptPath || path.getData()[0] == '/' || path.getData()[0] == '\\')
        return false;
    // Each name of the path is looked up on its own: a step per byte, counted before.
    if (!m_vm->spend(uint64_t(path.getLength())))
        return false;
    if (m_settings.m_profile == sqvm::Profile::Trusted)
        return true;
    // Scripts name files under the script folder only: no drive, no way up.
    return std::strchr(path.getData(), ':') == nullptr && file::isConfinedPath(path);
}

file::FileManager* SquirrelVirtualMachine::fileManager() const
{
    // May still be null, so callers test the result.
    return m_settings.m_fileManager ? m_settings.m_fileManager : file::g_fileManager;
}

file::FileManager* SquirrelVirtualMachine::getScriptFileManager() const
{
    return m_settings.m_profile == sqvm::Profile::Trusted ? fileManager() : nullptr;
}

file::File* SquirrelVirtualMachine::openScriptFile(const String& path, uint32_t mode)
{
    file::FileManager* manager = fileManager();
    if (!manager || !pathAllowed(path))
        return nullptr;
    if (m_settings.m_profile == sqvm::Profile::Sandbox) {
        if (mode != file::FILE_MODE_READ)
            return nullptr;
        // No separator is added, so m_scriptFolder must end in its own, as "scripts:/" does; the
        // file root below gets a "/" instead.
        String full(m_settings.m_scriptFolder);
        full.append(path);
        return manager->openFile(full, file::FILE_MODE_READ | file::FILE_MODE_CONFINED, false);
    }
    // pathAllowed waives confinement for the trusted profile, so it is asked for here, where files
    // may also be written.
    if (mode < file::FILE_MODE_READ || mode > file::FILE_MODE_APPEND || !file::isConfinedPath(path))
        return nullptr;
    String full(m_settings.m_fileRoot.c_str());
    full.append("/");
    full.append(path);
    return manager->openFile(full, mode, true);
}

// An empty file still yields its "#__source" line, so an empty result means the load failed.
String SquirrelVirtualMachine::loadScript(const String& path)
{
    if (!pathAllowed(path))
        return String();
    file::FileManager* manager = fileManager();
    if (!manager)
        return String();
    String full(m_settings.m_scriptFolder);
    full.append(path);
    uint32_t mode = file::FILE_MODE_READ;
    if (m_settings.m_profile == sqvm::Profile::Sandbox)
        mode |= file::FILE_MODE_CONFINED;
    file::File* file = manager->openFile(full, mode, false);
    if (!file)
        return String();
    const uint32_t size = file->getSize();
    // Nothing longer fits the engine string, so nothing longer is read; what is read counts as work
    // of the run that asked for it.
    if (size >= static_cast<uint32_t>(String::kMaxLength) || !m_vm->work(size)) {
        // Both refusals end here, so the file is closed before the reason is told apart; an
        // oversized file is not charged to the run.
        delete file;
        if (size >= static_cast<uint32_t>(String::kMaxLength))
            KZ_LOG_WARNING("Script file too long: %s\n", full.getData());
        return String();
    }
    std::vector<char> bytes(static_cast<size_t>(size) + 1, 0);
    const uint32_t read = file->read(bytes.data(), size);
    delete file;
    // Ends the text at what was really read: with size 10, a read of 7 puts the NUL at 7. A count
    // above size is clamped to index 10, the spare byte allocated above.
    bytes[read < size ? read : size] = 0;
    // The preprocessor takes its source name from this line and does not count it, so line numbers
    // start with the file's own text.
    String text("#__source \"");
    text.append(path);
    text.append("\"\r\n");
    const size_t length = std::strlen(bytes.data());
    // The earlier size test left out the "#__source" line: for "a.nut" it adds 11 + 5 + 3 = 19
    // characters, so the file's text must be that much shorter than the limit.
    if (text.getLength() + length > static_cast<size_t>(String::kMaxLength)) {
        KZ_LOG_WARNING("Script file too long: %s\n", full.getData());
        return String();
    }
    text.append(bytes.data());
    return text;
}

} // namespace kz
