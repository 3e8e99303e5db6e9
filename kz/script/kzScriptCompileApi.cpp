/*
 * Gives scripts three root-table functions for loading script text, compiling it and serializing a
 * value. registerScriptFunctions adds them as raw natives, so they read their own arguments from
 * the stack: the first argument is in slot 2. Text results go through pushText, which also charges
 * them. A wrong argument to loadScript or compileScript is thrown as an error, while a failed
 * compile aborts the run.
 */
#include "kz/base/kzString.h"
#include "kz/script/kzScriptBind.h"
#include "kz/script/kzScriptMachineCore.h"
#include "kz/script/kzSquirrelVirtualMachine.h"

namespace kz {

namespace compileapi {
namespace {

// The one "String" argument, or null when there is none or it is something else (a script string too).
const String* stringArgument(sqvm::Vm& vm)
{
    if (sqbind::argumentCount(vm) != 1)
        return nullptr;
    return static_cast<const String*>(sqbind::nativeObject(vm, 2, sqbind::tagOf<String>()));
}

std::int32_t pushText(sqvm::Vm& vm, const String& text)
{
    // The String has to be on the stack before it can be charged, so the push comes first and
    // chargePushed supplies the native's return value.
    if (!sqbind::ResultOf<String>::push(vm, text))
        return vm.abortRun(sqbind::kNoCopy);
    return script::chargePushed<String>(vm);
}

std::int32_t loadScript(sqvm::Vm& vm)
{
    const String* path = stringArgument(vm);
    if (!path)
        return vm.throwError(sqbind::kBadArgument);
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    // Without a current machine the script gets an empty String, not an error.
    return pushText(vm, machine ? machine->loadScript(*path) : String());
}

std::int32_t compileScript(sqvm::Vm& vm)
{
    const String* text = stringArgument(vm);
    if (!text)
        return vm.throwError(sqbind::kBadArgument);
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    if (!machine)
        return vm.abortRun("unknown error");
    SquirrelObject function;
    SquirrelError error;
    // The compiler's report is printed; the calling script cannot catch the failure.
    if (!machine->compileScript(*text, function, error))
        return vm.abortRun(error.getText());
    function.push(vm);
    return 1;
}

std::int32_t serializeObject(sqvm::Vm& vm)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    auto* core = static_cast<script::MachineCore*>(vm.hostData());
    // Lenient where the other two are strict: a missing machine, core or argument gives an empty
    // String, and arguments after the first are ignored.
    if (!machine || !core || sqbind::argumentCount(vm) < 1)
        return pushText(vm, String());
    const SquirrelObject value = SquirrelObject::fromStack(core->shared_from_this(), 2);
    return pushText(vm, machine->serializeObject(value));
}

void add(sqvm::Vm& vm, const sqvm::Handle& root, const char* name, sqvm::NativeFunction function)
{
    sqbind::addNative(vm, root, name, function, &function, sizeof function);
}

} // namespace
} // namespace compileapi

void SquirrelVirtualMachine::registerScriptFunctions()
{
    sqvm::Vm& vm = *m_vm;
    const sqvm::Handle root = getRootTable().getHandle();
    compileapi::add(vm, root, "loadScript", compileapi::loadScript);
    compileapi::add(vm, root, "compileScript", compileapi::compileScript);
    compileapi::add(vm, root, "serializeObject", compileapi::serializeObject);
}

} // namespace kz
