// Any bytes loaded as a message with a 32-bit body field and as a payload message: header,
// routing flags, target part, a field cut short, the payload window. Nothing may crash, and
// whatever loads must save and load again to the same fields.

#include "kz/base/kzLogSink.h"
#include "kz/base/kzMessage.h"
#include "kz/base/kzMessageStream.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

class Tick : public kz::Message {
public:
    void save(kz::ByteWriter& out) const
    {
        saveHeader(out);
        out.u32(m_tick);
    }
    void load(kz::ByteReader& in)
    {
        loadHeader(in);
        readField(in, m_tick);
    }
    uint32_t m_tick = 0;
};

bool sameFields(const kz::Message& a, const kz::Message& b)
{
    return a.m_group == b.m_group && a.m_type == b.m_type && a.m_sender == b.m_sender && a.m_flags == b.m_flags &&
           a.m_target == b.m_target;
}

template <typename M>
std::vector<uint8_t> saved(const M& message, size_t capacity)
{
    std::vector<uint8_t> bytes(capacity + 16);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    message.save(out);
    if (!out.ok())
        std::abort();
    bytes.resize(static_cast<size_t>(out.position()));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::setLogSink(&quiet);
    if (size > 0x20000)
        return 0;

    Tick first;
    {
        kz::ByteReader in(data, static_cast<int>(size));
        first.load(in);
    }
    const std::vector<uint8_t> again = saved(first, size);
    Tick second;
    {
        kz::ByteReader in(again.data(), static_cast<int>(again.size()));
        second.load(in);
    }
    if (!sameFields(first, second) || first.m_tick != second.m_tick)
        std::abort();

    std::vector<uint8_t> window(data, data + size);
    kz::MessageStream payload;
    payload.load(window.data(), static_cast<uint32_t>(window.size()), static_cast<uint32_t>(window.size()), 0);
    if (payload.getEnd() != size || payload.getPosition() > size)
        std::abort();
    std::vector<uint8_t> forwarded = saved(payload, size);
    kz::MessageStream reloaded;
    reloaded.load(forwarded.data(), static_cast<uint32_t>(forwarded.size()), static_cast<uint32_t>(forwarded.size()), 0);
    if (!sameFields(payload, reloaded) || reloaded.getRemaining() != payload.getRemaining() ||
        (payload.getRemaining() > 0 && std::memcmp(reloaded.getUnread(), payload.getUnread(), payload.getRemaining()) != 0))
        std::abort();
    return 0;
}
