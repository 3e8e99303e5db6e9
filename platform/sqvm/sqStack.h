#pragma once

#include "platform/sqvm/sqValue.h"

#include <cstddef>

// The machine's value stack: one address range reserved for the largest stack, so slots never
// move while the interpreter and natives hold references into it, and pages are only touched as
// the stack grows into them.
namespace sqvm {

class StackStorage {
public:
    explicit StackStorage(std::size_t capacity);
    ~StackStorage();
    StackStorage(const StackStorage&) = delete;
    StackStorage& operator=(const StackStorage&) = delete;

    Value& operator[](std::size_t i) { return m_slots[i]; }
    const Value& operator[](std::size_t i) const { return m_slots[i]; }
    Value* data() { return m_slots; }
    std::size_t size() const { return m_size; }
    // Makes slots up to size usable (null); never beyond the capacity.
    void resize(std::size_t size);
    Value* begin() { return m_slots; }
    Value* end() { return m_slots + m_size; }

private:
    Value* m_slots = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_bytes = 0;
};

} // namespace sqvm
