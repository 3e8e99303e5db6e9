/*
 * Serves reads and writes of bound member variables, and of script constants, through "_get" and
 * "_set" natives that share one table as their outer. For variables the table maps a name to a
 * string holding a MemberRecord and then the member pointer's bytes; addMemberVariable writes that
 * layout, and getVariable and setVariable take it apart. For constants it maps a name straight to
 * its value and hangs on the root table's delegate. In both natives the receiver is at 1, the key
 * at 2, a value to write at 3 and the outer table on top.
 */
#include "platform/sqbind/sqBindMember.h"

#include <string_view>

namespace sqbind {

namespace {

std::int32_t missingIndex(sqvm::Vm& vm) { return vm.throwError("the index '" + vm.describe(vm.slot(2)) + "' does not exist"); }

// The record of the variable named by the key at 2 in the outer table, copied out.
bool findRecord(sqvm::Vm& vm, std::string& bytes) {
    sqvm::Value found;
    if (!vm.getSlot(vm.slot(-1), vm.slot(2), found, sqvm::Vm::Lookup::Raw, false) || found.m_type != sqvm::Type::String) return false;
    bytes.assign(found.as<sqvm::String>()->view());
    return true;
}

// The instance's native object for the record's class; null after raising the error.
void* memberOwner(sqvm::Vm& vm, const MemberRecord& record) {
    // The tag is that of the class that declared the variable, so for an inherited one
    // nativeObject casts the instance's object up to that base before the member pointer is
    // applied.
    void* object = nativeObject(vm, 1, record.m_tag);
    if (!object) vm.throwError(kInvalidInstance);
    return object;
}

std::int32_t getVariable(sqvm::Vm& vm) {
    std::string bytes;
    if (!findRecord(vm, bytes)) return missingIndex(vm);
    MemberRecord record;
    // The record is copied out with memcpy because a string's bytes need not be aligned for a
    // MemberRecord.
    std::memcpy(&record, bytes.data(), sizeof record);
    void* object = memberOwner(vm, record);
    if (!object) return -1;
    return record.m_get(vm, object, bytes.data() + sizeof record);
}

std::int32_t setVariable(sqvm::Vm& vm) {
    std::string bytes;
    if (!findRecord(vm, bytes)) return missingIndex(vm);
    MemberRecord record;
    std::memcpy(&record, bytes.data(), sizeof record);
    // Checked before the instance is looked at, so writing a ReadOnly or Constant variable ends
    // the run even when the receiver has no native object.
    if (record.m_access != Access::ReadWrite) {
        std::string_view name;
        vm.getString(2, name);
        return vm.abortRun(std::string(kConstantWrite).append(name));
    }
    void* object = memberOwner(vm, record);
    if (!object) return -1;
    record.m_set(vm, object, bytes.data() + sizeof record, 3);
    return 0;
}

// The variable table behind a class's (or an inherited) "_get", when the binding made it.
bool variableTable(sqvm::Vm& vm, const sqvm::Value& holder, sqvm::Value& table, sqvm::Vm::Lookup lookup) {
    sqvm::Value getter;
    if (!vm.getSlot(holder, vm.makeString("_get"), getter, lookup, false) || getter.m_type != sqvm::Type::NativeClosure) return false;
    const sqvm::NativeClosure* nc = getter.as<sqvm::NativeClosure>();
    // The function's address is what marks a "_get" as the binding's own; any other getter has no
    // variable table in its outer.
    if (nc->m_function != getVariable || nc->m_outers.size() != 1) return false;
    table = nc->m_outers[0];
    return true;
}

// Get/set natives over a fresh table in holder, starting with the entries of inherited (if any).
bool makeAccessors(sqvm::Vm& vm, const sqvm::Value& holder, const sqvm::Value* inherited, sqvm::Value& table) {
    table = vm.newTableValue();
    // The entries are copied, not shared: with x in the base and y added to the subclass, the
    // subclass has x and y and the base still has just x. It is a snapshot, so a variable added to
    // the base afterwards does not reach this table; register the base's variables first.
    if (inherited) {
        for (const sqvm::Table::Entry& e : inherited->as<sqvm::Table>()->m_entries) {
            // A null key marks an unused entry of the table, not a variable.
            if (!e.m_key.isNull() && !table.as<sqvm::Table>()->set(e.m_key, e.m_value)) return false;
        }
    }
    return storeNative(vm, holder, "_get", getVariable, table, nullptr) && storeNative(vm, holder, "_set", setVariable, table, kSetMask);
}

std::int32_t getConstant(sqvm::Vm& vm) {
    sqvm::Value found;
    if (!vm.getSlot(vm.slot(-1), vm.slot(2), found, sqvm::Vm::Lookup::Raw, false)) return missingIndex(vm);
    vm.pushValue(found);
    return 1;
}

std::int32_t setConstant(sqvm::Vm& vm) {
    sqvm::Value found;
    // A name that is no constant gets the ordinary missing-index error; a known one ends the run.
    if (!vm.getSlot(vm.slot(-1), vm.slot(2), found, sqvm::Vm::Lookup::Raw, false)) return missingIndex(vm);
    return vm.abortRun(std::string(kConstantWrite).append(vm.toText(vm.slot(2))));
}

bool bindConstantValue(sqvm::Vm& vm, const char* name, const sqvm::Value& value) {
    sqvm::Table* root = vm.rootTable().as<sqvm::Table>();
    sqvm::Value delegate = root->m_delegate;
    sqvm::Value constants;
    if (delegate.m_type == sqvm::Type::Table) {
        sqvm::Value getter;
        // Finding getConstant here means an earlier call built the accessors, so its table is
        // reused and later constants join the same one.
        if (vm.getSlot(delegate, vm.makeString("_get"), getter, sqvm::Vm::Lookup::Raw, false) && getter.m_type == sqvm::Type::NativeClosure &&
            getter.as<sqvm::NativeClosure>()->m_function == getConstant) {
            constants = getter.as<sqvm::NativeClosure>()->m_outers[0];
        }
    }
    if (constants.isNull()) {
        // A delegate table that is already there is kept and gains the accessors; a new one is
        // attached just when the root has none.
        if (delegate.m_type != sqvm::Type::Table) {
            delegate = vm.newTableValue();
            vm.pushRootTable();
            vm.pushValue(delegate);
            const bool set = vm.setDelegate(-2);
            vm.pop(1);
            if (!set) return false;
        }
        constants = vm.newTableValue();
        if (!storeNative(vm, delegate, "_get", getConstant, constants, nullptr) || !storeNative(vm, delegate, "_set", setConstant, constants, nullptr))
            return false;
    }
    return constants.as<sqvm::Table>()->set(vm.makeString(name), value);
}

} // namespace

bool addMemberVariable(sqvm::Vm& vm, const sqvm::Handle& target, const char* name, const MemberRecord& record, const void* member,
                       std::size_t size) {
    if (target.m_type == sqvm::Type::Null) return false;
    vm.pushObject(target);
    const sqvm::Value holder = vm.slot(-1);
    vm.pop(1);
    sqvm::Value table;
    // The class's own table is tried first. Taking an inherited one as it is would add the new
    // variable to the base and its other subclasses.
    if (!variableTable(vm, holder, table, sqvm::Vm::Lookup::Raw)) {
        sqvm::Value inherited;
        const bool fromBase = variableTable(vm, holder, inherited, sqvm::Vm::Lookup::Plain);
        if (!makeAccessors(vm, holder, fromBase ? &inherited : nullptr, table)) return false;
    }
    std::string bytes(sizeof record + size, '\0');
    std::memcpy(bytes.data(), &record, sizeof record);
    std::memcpy(bytes.data() + sizeof record, member, size);
    return table.as<sqvm::Table>()->set(vm.makeString(name), vm.makeString(bytes));
}

// A double such as 0.5 fits this overload and the float one equally well and does not compile;
// pass 0.5f.
bool bindConstant(sqvm::Vm& vm, const char* name, std::int32_t value) { return bindConstantValue(vm, name, sqvm::Value::integer(value)); }

bool bindConstant(sqvm::Vm& vm, const char* name, float value) { return bindConstantValue(vm, name, sqvm::Value::real(value)); }

} // namespace sqbind
