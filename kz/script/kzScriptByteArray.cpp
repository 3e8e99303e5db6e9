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
    if (!m_charge.set(n))
        return false;
    m_bytes.resize(n);
    return true;
}

bool ByteArray::assign(const std::vector<char>& bytes)
{
    if (!m_charge.set(bytes.size()))
        return false;
    m_bytes = bytes;
    return true;
}

} // namespace kz::script

namespace sqbind {

bool Result<kz::script::ByteArray*>::push(sqvm::Vm& vm, kz::script::ByteArray* bytes) { return kz::script::pushOwned(vm, "Array", bytes); }

} // namespace sqbind
