#pragma once

#include "kz/script/kzScriptMemoryCharge.h"
#include "platform/sqbind/sqBindTypes.h"

#include <cstddef>
#include <vector>

namespace kz::script {

// The bytes of a script "Array", charged to the machine's memory cap.
class ByteArray {
public:
    ByteArray() = default;
    ByteArray(const ByteArray& other) { assign(other.m_bytes); }
    ByteArray& operator=(const ByteArray& other);

    // False when the machine's cap refuses the new size; nothing changes then.
    bool resize(size_t n);
    bool assign(const std::vector<char>& bytes);
    // n zero bytes; the cap is asked before anything is allocated.
    bool reset(size_t n);
    std::vector<char>& bytes() { return m_bytes; }
    const std::vector<char>& bytes() const { return m_bytes; }

private:
    MemoryCharge m_charge;
    std::vector<char> m_bytes;
};

} // namespace kz::script

namespace sqbind {

// A buffer made for the script (a read, say): a new "Array" instance owning it.
template <> struct Result<kz::script::ByteArray*> {
    static constexpr const char* failureText = kNoCopy;
    static bool push(sqvm::Vm& vm, kz::script::ByteArray* bytes);
};

} // namespace sqbind
