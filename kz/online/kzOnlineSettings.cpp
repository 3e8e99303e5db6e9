#include "kz/online/kzOnlineSettings.h"

#include <cstring>

namespace kz::online {

const SettingsSchema& ServerProcessSettings::schema()
{
    using S = ServerProcessSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .description(S::kDescNames)
                                             .table<&S::m_parameters>(S::kParameterNames)
                                             .table<&S::m_options>(S::kOptionNames)
                                             .table<&S::m_properties>(S::kPropertyNames)
                                             .subsection<&S::m_stream>("Stream");
    return schema;
}

// ------------------------------------------------------------------------------------------------
// TrackDataBuffer

TrackDataBuffer& TrackDataBuffer::operator=(const TrackDataBuffer& other)
{
    if (this == &other)
        return *this;
    clear();
    write(other.getUnread(), other.getUnreadCount());
    return *this;
}

void TrackDataBuffer::write(const void* bytes, int count)
{
    if (count <= 0)
        return;
    const int end = m_bytes.getCount();
    // Doubling keeps a file written in small pieces linear.
    if (end + count > m_bytes.getCapacity())
        m_bytes.reserve(end + count > 2 * m_bytes.getCapacity() ? end + count : 2 * m_bytes.getCapacity());
    m_bytes.atGrow(end + count - 1);
    std::memcpy(m_bytes.getData() + end, bytes, static_cast<size_t>(count));
}

int TrackDataBuffer::read(void* bytes, int count)
{
    const int available = getUnreadCount();
    const int taken = count < available ? (count > 0 ? count : 0) : available;
    if (taken > 0)
        std::memcpy(bytes, getUnread(), static_cast<size_t>(taken));
    m_readPosition += taken;
    return taken;
}

void TrackDataBuffer::clear()
{
    m_bytes.clear();
    m_readPosition = 0;
}

// ------------------------------------------------------------------------------------------------
// TrackSettings

bool TrackSettings::isModified() const
{
    return SettingsOf::isModified() || (m_dataFlags & kSettingModified) != 0;
}

void TrackSettings::clearModified()
{
    SettingsOf::clearModified();
    m_dataFlags &= ~kSettingModified;
}

const SettingsSchema& TrackSettings::schema()
{
    using S = TrackSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .unsignedValue<&S::m_id>("Id")
                                             .value<&S::m_type>("Type")
                                             .value<&S::m_name>("Name")
                                             .value<&S::m_description>("Description")
                                             .value<&S::m_difficulty>("Difficulty")
                                             .value<&S::m_numRounds>("NumRounds")
                                             .flags<&S::m_flags>(S::kFlagNames);
    return schema;
}

// ------------------------------------------------------------------------------------------------

const SettingsSchema& OnlineSubSystemSettings::schema()
{
    using S = OnlineSubSystemSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>().list<&S::m_serverProcesses>("ServerProcess");
    return schema;
}

} // namespace kz::online
