/*
 * Writes the message header and writes and reads its routing target. The flags byte goes out
 * before the target and decides, through carriesTarget, whether one follows. Save and load
 * therefore need the same flags, or the body is read from the wrong offset.
 */
#include "kz/base/kzMessage.h"

#include "kz/base/kzLogSink.h"

#include <cstring>

namespace kz {

namespace {

// Indexed by the Target::Type value, so the order must follow the enum.
constexpr const char* kTargetTypeNames[] = {
    "TypeNone", "TypeHost", "TypePeers", "TypeMember", "TypeGroup", "TypeGroupExcluding", "TypeSubGroup",
};

} // namespace

const char* Message::Target::getTypeName(uint32_t type)
{
    if (type < sizeof(kTargetTypeNames) / sizeof(kTargetTypeNames[0]))
        return kTargetTypeNames[type];
    return "<invalid>";
}

void Message::Target::save(ByteWriter& out, uint8_t flags) const
{
    if (!carriesTarget(flags))
        return;
    out.u8(static_cast<uint8_t>(m_type));
    if (m_type == TypeHost) {
        KZ_LOG_WARNING("Saving target type when sending to host\n");
    } else if (hasId(m_type)) {
        out.u32(m_id);
    } else if (m_type != TypePeers && m_type != TypeGroup) {
        KZ_LOG_FATAL("Unhandled target type %u when saving\n", m_type);
    }
}

void Message::Target::load(ByteReader& in, uint8_t flags)
{
    if (!carriesTarget(flags))
        return;
    m_type = in.u8();
    if (m_type == TypeHost) {
        KZ_LOG_WARNING("Loading target type when receiving from host\n");
    } else if (hasId(m_type)) {
        // Other types carry no id on the wire, and m_id then keeps its previous value.
        readField(in, m_id);
    } else if (m_type != TypePeers && m_type != TypeGroup) {
        KZ_LOG_WARNING("Unhandled target type %u when loading\n", m_type);
    }
}

const char* Message::shortName(const char* fullName)
{
    if (fullName == nullptr)
        return "";
    // The last colon counts: "kz::Message" gives "Message", and a name ending in a colon gives an
    // empty string.
    const char* colon = std::strrchr(fullName, ':');
    return colon != nullptr ? colon + 1 : fullName;
}

void Message::saveHeader(ByteWriter& out) const
{
    out.u8(m_group).u8(m_type).u8(m_sender).u8(m_flags);
    m_target.save(out, m_flags);
}

} // namespace kz
