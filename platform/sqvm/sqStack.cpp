/*
 * Reserves the value stack's memory once and constructs nulls in place as it grows; slots below
 * m_size are destroyed when the storage goes.
 */
#include "platform/sqvm/sqStack.h"

#include <new>

#include <sys/mman.h>

namespace sqvm {

StackStorage::StackStorage(std::size_t capacity) : m_capacity(capacity), m_bytes(capacity * sizeof(Value)) {
    void* p = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    m_slots = static_cast<Value*>(p);
}

StackStorage::~StackStorage() {
    for (std::size_t i = 0; i < m_size; ++i) m_slots[i].~Value();
    ::munmap(m_slots, m_bytes);
}

void StackStorage::resize(std::size_t size) {
    // A larger request is cut to the capacity without an error.
    if (size > m_capacity) size = m_capacity;
    while (m_size < size) new (&m_slots[m_size++]) Value();
}

} // namespace sqvm
