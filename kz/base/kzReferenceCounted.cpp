#include "kz/base/kzReferenceCounted.h"

#include "kz/base/kzLogSink.h"

namespace kz {

void refBreakFunc()
{
    KZ_LOG_ERROR("DOUBLE DELETE!\n");
}

ReferenceCounted::~ReferenceCounted() = default;

void ReferenceCounted::release()
{
    // acq_rel: every holder's writes are visible to the thread that deletes.
    int32_t remaining = m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
        delete this;
    else if (remaining < 0)
        refBreakFunc();
}

} // namespace kz
