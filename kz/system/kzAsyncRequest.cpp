/*
 * Keeps a request's state, error code and flag bits in one small byte array, so the named setters
 * and the raw indexed access see the same data.
 */
#include "kz/system/kzAsyncRequest.h"

#include "kz/base/kzLogSink.h"

namespace kz {

AsyncRequest::AsyncRequest(uint8_t kind, int32_t parameter) : m_kind(kind), m_parameter(parameter) {}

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

void AsyncRequest::setFlag(uint8_t bit, bool on)
{
    m_flags[kFlagsByte] = on ? (m_flags[kFlagsByte] | bit) : (m_flags[kFlagsByte] & ~bit);
}

void AsyncRequest::fail(uint8_t errorCode)
{
    // Replaces whatever state was there and leaves the active bit alone; end() clears that bit.
    m_flags[kStateByte] = StateFailed;
    m_flags[kErrorCodeByte] = errorCode;
}

void AsyncRequest::end()
{
    // A request that already failed keeps StateFailed and its error code.
    if (isRunning())
        setState(StateFinished);
    else
        KZ_LOG_WARNING("Tried to end request in state %u\n",
                       getState());
    setActive(false);
}

} // namespace kz
