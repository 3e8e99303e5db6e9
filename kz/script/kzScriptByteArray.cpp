/*
 * Keeps the buffer and its memory charge in step: resize, reset and assign move the charge first,
 * then count the work, and touch m_bytes last, putting the charge back when the work is refused.
 */
#include "kz/script/kzScriptByteArray.h"

#include "kz/script/kzScriptBind.h"

namespace kz::script {

ByteArray& ByteArray::operator=(const ByteArray& other)
{
    if (this != &other)
        assign(other.m_bytes);
    return *this;
}

bool ByteArray::resize(size_t n)
{
    const size_t old = m_bytes.size();
    if (!m_charge.set(n))
        return false;
    // Only growth is work: going from 10 to 25 bytes counts 15, from 25 to 10 counts 0.
    if (!countWork(n > old ? n - old : 0)) {
        m_charge.set(old);
        return false;
    }
    m_bytes.resize(n);
    return true;
}

bool ByteArray::reset(size_t n)
{
    const size_t old = m_bytes.size();
    if (!m_charge.set(n))
        return false;
    if (!countWork(n)) {
        m_charge.set(old);
        return false;
    }
    // Frees the old storage first, so both buffers never exist together and all n bytes start at
    // zero.
    std::vector<char>().swap(m_bytes);
    m_bytes.resize(n);
    return true;
}

bool ByteArray::assign(const std::vector<char>& bytes)
{
    const size_t old = m_bytes.size();
    if (!m_charge.set(bytes.size()))
        return false;
    if (!countWork(bytes.size())) {
        m_charge.set(old);
        return false;
    }
    m_bytes = bytes;
    return true;
}

} // namespace kz::script

namespace sqbind {

bool Result<kz::script::ByteArray*>::push(sqvm::Vm& vm, kz::script::ByteArray* bytes) { return kz::script::pushOwned(vm, "Array", bytes); }

} // namespace sqbind
