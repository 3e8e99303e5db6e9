#include "kz/system/kzAsyncRequest.h"

namespace kz {

AsyncRequest::AsyncRequest(uint8_t type, int32_t id) : m_type(type), m_id(id) {}

AsyncRequest::~AsyncRequest() = default;

uint8_t AsyncRequest::getFlags(int index) const
{
    return index >= 0 && index < kFlagByteCount ? m_flags[index] : 0;
}

void AsyncRequest::setFlags(int index, uint8_t flags)
{
    if (index >= 0 && index < kFlagByteCount)
        m_flags[index] = flags;
}

} // namespace kz
