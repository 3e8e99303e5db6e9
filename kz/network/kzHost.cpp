/*
 * Sets up the local host's name and converts its saved fields to and from bytes, with load and
 * save using the same field order.
 */
#include "kz/network/kzHost.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

namespace kz::network {

namespace {

constexpr int kMaxNameLength = 0xFFFF;

} // namespace

Host::Host(uint32_t id) : m_id(id) {}

void Host::init()
{
    m_name = "127.0.0.1";
}

bool Host::load(ByteReader& in)
{
    // Read into locals first, so a failed read leaves every member unchanged.
    const uint8_t value = in.u8();
    const bool flag = in.boolean();
    String name;
    in.string(name, 2, kMaxNameLength);
    if (!in.ok()) {
        KZ_LOG_WARNING("Host record cut short or malformed -- host '%s' kept\n", m_name.getData());
        return false;
    }
    m_value = value;
    m_flag = flag;
    m_name = name;
    return true;
}

bool Host::save(ByteWriter& out) const
{
    out.u8(m_value).boolean(m_flag).string(m_name, 2);
    return out.ok();
}

uint32_t Host::getSavedSize() const
{
    return 4u + m_name.getLength();
}

} // namespace kz::network
