/*
 * Picks one of several native candidates for a call by argument count and then by score. Each
 * overloaded name is a closure of dispatch whose outer, the registry, maps an argument count to an
 * array of candidate strings. addCandidate fills the registry and dispatch reads it on each call,
 * so candidates can be added after the closure is stored. Operators reach the same path through a
 * small script function made by installForwarder.
 */
#include "platform/sqbind/sqBindOverload.h"

#include <string_view>
#include <vector>

namespace sqbind {

namespace {

// A candidate as stored: the Candidate record followed by the callable's bytes.
sqvm::Value candidateValue(sqvm::Vm& vm, const Candidate& candidate, const void* callable, std::size_t size) {
    std::string bytes(sizeof candidate + size, '\0');
    std::memcpy(bytes.data(), &candidate, sizeof candidate);
    // Constructor candidates come with a null callable and size 0, and memcpy must not be given a
    // null pointer even for zero bytes.
    if (size > 0) std::memcpy(bytes.data() + sizeof candidate, callable, size);
    return vm.makeString(bytes);
}

std::int32_t dispatch(sqvm::Vm& vm) {
    const sqvm::Value registry = vm.slot(-1);
    const std::int32_t given = argumentCount(vm);
    sqvm::Value list;
    if (!vm.getSlot(registry, sqvm::Value::integer(given), list, sqvm::Vm::Lookup::Raw, false) || list.m_type != sqvm::Type::Array)
        return vm.throwError(kNoMatch);
    // The list is held (a candidate's call may run scripts), and the candidates' strings with it:
    // strings never change, so their bytes stay valid while the values are held. Scores only look
    // at the arguments' types.
    const std::vector<sqvm::Value>& candidates = list.as<sqvm::Array>()->m_items;
    auto callOf = [](const sqvm::Value& bytes) {
        Candidate c;
        std::memcpy(&c, bytes.as<sqvm::String>()->c_str(), sizeof c);
        return c;
    };
    auto callableOf = [](const sqvm::Value& bytes) -> const void* {
        return bytes.as<sqvm::String>()->c_str() + sizeof(Candidate);
    };
    std::int32_t best = -1;
    sqvm::Value chosen;
    bool ambiguous = false;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const sqvm::Value bytes = candidates[i];
        const Candidate c = callOf(bytes);
        const std::int32_t score = c.m_score(vm, callableOf(bytes));
        // Zero is an exact match and is called at once, so among several exact candidates the
        // first registered wins and no ambiguity is reported.
        if (score == 0)
            return c.m_call(vm, callableOf(bytes));
        if (score < 0) continue;
        // A lower score also clears an earlier tie: scores 3, 3, 1 call the third candidate, while
        // 3, 1, 1 end in kAmbiguous. Negative scores mean the candidate cannot take the arguments.
        if (best < 0 || score < best) {
            best = score;
            chosen = bytes;
            ambiguous = false;
        } else if (score == best) {
            ambiguous = true;
        }
    }
    if (chosen.isNull())
        return vm.throwError(kNoMatch);
    if (ambiguous) return vm.throwError(kAmbiguous);
    return callOf(chosen).m_call(vm, callableOf(chosen));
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
    // Any other value under this name is replaced, such as the defaultConstructor closure that
    // ClassDef stores as "constructor".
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
    // The list refers to the same array the registry holds, so appending here is enough. Nothing
    // filters duplicates: a signature added twice ties with itself unless it matches exactly.
    return list.as<sqvm::Array>()->append(candidateValue(vm, candidate, callable, size));
}

bool installForwarder(sqvm::Vm& vm, const std::string& className, const char* metamethod, const std::string& forwarded) {
    // For class Vec and "_add" the text is Vec._add<-function(o){return this.overloaded_add(o);}.
    // The class is found by name when this runs, so it must already be in the root table.
    const std::string text = className + "." + metamethod + "<-function(o){return this." + forwarded + "(o);}";
    if (!vm.compileBuffer(text, "console_buffer")) return false;
    vm.pushRootTable();
    return vm.call(1, false);
}

std::int32_t adoptObject(sqvm::Vm& vm, void* object, sqvm::ReleaseHook hook) {
    // The caller allocates with nothrow new, so running out of memory arrives here as null and
    // becomes a script error. Otherwise the instance takes ownership, and the hook deletes the
    // object.
    if (!object) return vm.throwError(kNoMemory);
    vm.setInstanceUserPointer(1, object);
    vm.setReleaseHook(1, hook);
    return 0;
}

} // namespace sqbind
