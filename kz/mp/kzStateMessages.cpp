/*
 * Writes and reads the two state messages. In each, save and load must handle the fields in the
 * same order and width, since no field is tagged in the bytes, and the header goes first. The
 * constructors fill in the type and the group, which both messages share.
 */
#include "kz/mp/kzStateMessages.h"

namespace kz::mp {

MessageStateUpdate::MessageStateUpdate()
{
    m_group = kGroup;
    m_type = kType;
}

void MessageStateUpdate::save(ByteWriter& out) const
{
    saveHeader(out);
    out.u32(m_tick);
    out.u16(m_idCount);
    for (uint16_t i = 0; i < m_idCount; ++i)
        out.u16(m_ids[i]);
}

void MessageStateUpdate::load(ByteReader& in)
{
    loadHeader(in);
    readField(in, m_tick);
    uint16_t declared = 0;
    readField(in, declared);
    uint32_t count = declared;
    // An id takes two bytes, so a declared count of 500 with 20 bytes left becomes 10. The limit
    // of kMaxIds then keeps the loop inside m_ids, and m_idCount keeps the limited count.
    const uint32_t present = static_cast<uint32_t>(in.remaining()) / 2;
    if (count > present)
        count = present;
    if (count > static_cast<uint32_t>(kMaxIds))
        count = kMaxIds;
    m_idCount = static_cast<uint16_t>(count);
    for (uint32_t i = 0; i < count; ++i)
        readField(in, m_ids[i]);
}

bool MessageStateUpdate::addId(uint16_t id)
{
    if (m_idCount >= kMaxIds)
        return false;
    m_ids[m_idCount++] = id;
    return true;
}

MessageStateReset::MessageStateReset()
{
    m_group = MessageStateUpdate::kGroup;
    m_type = kType;
}

void MessageStateReset::save(ByteWriter& out) const
{
    saveHeader(out);
    out.u32(m_tick);
    out.u16(m_objectId);
    out.f32(m_objectPosition.x).f32(m_objectPosition.y).f32(m_objectPosition.z);
    out.f32(m_objectRotation.x).f32(m_objectRotation.y).f32(m_objectRotation.z).f32(m_objectRotation.w);
}

void MessageStateReset::load(ByteReader& in)
{
    loadHeader(in);
    readField(in, m_tick);
    readField(in, m_objectId);
    readField(in, m_objectPosition.x);
    readField(in, m_objectPosition.y);
    readField(in, m_objectPosition.z);
    readField(in, m_objectRotation.x);
    readField(in, m_objectRotation.y);
    readField(in, m_objectRotation.z);
    readField(in, m_objectRotation.w);
}

} // namespace kz::mp
