#pragma once

#include "kz/script/kzScriptMachineCore.h"
#include "kz/script/kzSquirrelObject.h"
#include "platform/sqbind/sqBindTypes.h"

#include <cstdint>

// How the script owner's handle crosses bound calls: a parameter of this type takes any value, a
// result gives the value back. Only machines the owner opened carry the host data these read.
namespace sqbind {

template <> struct Arg<kz::SquirrelObject> {
    using ReadByValue = void;
    static bool fits(sqvm::Vm&, std::int32_t) { return true; }
    static std::int32_t score(sqvm::Vm&, std::int32_t) { return 0; }
    static bool read(sqvm::Vm& vm, std::int32_t i, kz::SquirrelObject& out)
    {
        auto* core = static_cast<kz::script::MachineCore*>(vm.hostData());
        if (!core)
            return false;
        out = kz::SquirrelObject::fromStack(core->shared_from_this(), i);
        return true;
    }
};

template <> struct Result<kz::SquirrelObject> {
    static constexpr const char* failureText = "Push(): the value belongs to another machine";
    static bool push(sqvm::Vm& vm, const kz::SquirrelObject& v)
    {
        if (v.isNull()) {
            vm.pushNull();
            return true;
        }
        return v.push(vm);
    }
};

} // namespace sqbind
