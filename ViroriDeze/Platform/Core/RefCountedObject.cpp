#include "ViroriDeze/Platform/Core/RefCountedObject.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

RefCountedObject::~RefCountedObject()
{
    // An object destroyed directly must not be shared.
    VX_SYSTEMCHECK(m_refCount<=1);
    m_refCount.store(0, std::memory_order_relaxed);
}

RefCountedObject* RefCountedObject::AddRef()
{
    // An object whose count reached 0 must not be revived.
    const qInt32 count = m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
    VX_SYSTEMCHECK_TEXT(count > 1, "Atomic::Increment(m_refCount) > 1");
    return this;
}

qInt32 RefCountedObject::Release()
{
    const qInt32 count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        delete this;
        return 0;
    }
    VX_SYSTEMCHECK(count > 0);
    return count;
}

} // namespace Vexmar
