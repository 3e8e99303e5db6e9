#pragma once

#include "platform/sqvm/sqObjects.h"

#include <cstdint>
#include <initializer_list>

namespace sqvm {

class Vm;

// Puts a native function into a table; count and mask as Vm::setParamsCheck takes them.
void addFunction(Vm& vm, const Value& table, const char* name, NativeFunction fn, std::int32_t count, const char* mask);

struct FunctionEntry {
    const char* m_name;
    NativeFunction m_function;
    std::int32_t m_count;
    const char* m_mask;
};
void addFunctions(Vm& vm, const Value& table, std::initializer_list<FunctionEntry> entries);

// The standard libraries, registered into a machine's root table (the defaults into its type
// delegates).
void registerDefaultDelegates(Vm& vm);
void registerBaseLibrary(Vm& vm);
void registerMathLibrary(Vm& vm);
void registerStringLibrary(Vm& vm);
void registerBlobLibrary(Vm& vm);
// Trusted profile only: files confined under the machine's file root.
void registerIoLibrary(Vm& vm);

} // namespace sqvm
