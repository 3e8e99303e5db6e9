#include "platform/sqbind/sqBindOverload.h"

#include <string_view>
#include <vector>

namespace sqbind {

namespace {

// A candidate as stored: the Candidate record followed by the callable's bytes.
sqvm::Value candidateValue(sqvm::Vm& vm, const Candidate& candidate, const void* callable, std::size_t size) {
    std::string bytes(sizeof candidate + size, '\0');
    std::memcpy(bytes.data(), &candidate, sizeof candidate);
    if (size > 0) std::memcpy(bytes.data() + sizeof candidate, callable, size);
    return vm.makeString(bytes);
}

std::int32_t dispatch(sqvm::Vm& vm) {
    const sqvm::Value registry = vm.slot(-1);
    const std::int32_t given = argumentCount(vm);
    sqvm::Value list;
    if (!vm.getSlot(registry, sqvm::Value::integer(given), list, sqvm::Vm::Lookup::Raw, false) || list.m_type != sqvm::Type::Array)
        return vm.throwError(kNoMatch);
    // Copied: a candidate may run scripts while it is chosen and called.
    std::vector<std::string> candidates;
    for (const sqvm::Value& v : list.as<sqvm::Array>()->m_items) candidates.emplace_back(v.as<sqvm::String>()->view());
    auto callOf = [&](const std::string& bytes) {
        Candidate c;
        std::memcpy(&c, bytes.data(), sizeof c);
        return c;
    };
    std::int32_t best = -1;
    const std::string* chosen = nullptr;
    bool ambiguous = false;
    for (const std::string& bytes : candidates) {
        const Candidate c = callOf(bytes);
        const void* callable = bytes.data() + sizeof(Candidate);
        const std::int32_t score = c.m_score(vm, callable);
        if (score == 0) return c.m_call(vm, callable);
        if (score < 0) continue;
        if (best < 0 || score < best) {
            best = score;
            chosen = &bytes;
            ambiguous = false;
        } else if (score == best) {
            ambiguous = true;
        }
    }
    if (!chosen) return vm.throwError(kNoMatch);
    if (ambiguous) return vm.throwError(kAmbiguous);
    return callOf(*chosen).m_call(vm, chosen->data() + sizeof(Candidate));
}

// The registry of the dispatcher stored as name in target, or a new dispatcher with an empty one.
bool registryOf(sqvm::Vm& vm, const sqvm::Handle& target, const char* name, sqvm::Value& registry) {
    vm.pushObject(target);
    const sqvm::Value holder = vm.slot(-1);
    vm.pop(1);
    const sqvm::Value key = vm.makeString(name);
    sqvm::Value existing;
    if (vm.getSlot(holder, key, existing, sqvm::Vm::Lookup::Raw, false) && existing.m_type == sqvm::Type::NativeClosure) {
        sqvm::NativeClosure* nc = existing.as<sqvm::NativeClosure>();
        if (nc->m_function == dispatch && nc->m_outers.size() == 1) {
            registry = nc->m_outers[0];
            return true;
        }
    }
    registry = vm.newTableValue();
    return storeNative(vm, holder, name, dispatch, registry);
}

} // namespace

bool addCandidate(sqvm::Vm& vm, const sqvm::Handle& target, const char* name, std::int32_t count, const Candidate& candidate,
                  const void* callable, std::size_t size) {
    if (target.m_type == sqvm::Type::Null) return false;
    sqvm::Value registry;
    if (!registryOf(vm, target, name, registry)) return false;
    const sqvm::Value key = sqvm::Value::integer(count);
    sqvm::Value list;
    if (!vm.getSlot(registry, key, list, sqvm::Vm::Lookup::Raw, false)) {
        list = vm.newArrayValue();
        if (!vm.setSlot(registry, key, list, sqvm::Vm::Lookup::Raw, true)) return false;
    }
    return list.as<sqvm::Array>()->append(candidateValue(vm, candidate, callable, size));
}

bool installForwarder(sqvm::Vm& vm, const std::string& className, const char* metamethod, const std::string& forwarded) {
    const std::string text = className + "." + metamethod + "<-function(o){return this." + forwarded + "(o);}";
    if (!vm.compileBuffer(text, "console_buffer")) return false;
    vm.pushRootTable();
    return vm.call(1, false);
}

std::int32_t adoptObject(sqvm::Vm& vm, void* object, sqvm::ReleaseHook hook) {
    if (!object) return vm.throwError(kNoMemory);
    vm.setInstanceUserPointer(1, object);
    vm.setReleaseHook(1, hook);
    return 0;
}

} // namespace sqbind
