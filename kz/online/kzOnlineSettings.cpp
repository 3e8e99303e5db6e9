/*
 * Maps the online section's keys onto the settings members and adds the behaviour a key table
 * can't express. Each schema() is a function-local static, built on the first call and returned by
 * reference afterwards, so it describes the class and holds no loaded values. TrackDataBuffer is a
 * byte queue with one growing array and a read position; TrackSettings carries one outside its
 * schema and tracks its changes separately. OnlineSubSystemSettings nests the server sections and
 * lowers sub-section names before handing them to the base.
 */
#include "kz/online/kzOnlineSettings.h"

#include <cstring>

namespace kz::online {

// The description names come from kDescNames, the same kind of name table that gives the entries
// of m_parameters, m_options and m_properties their keys. An entry's place in its array is its
// enum value, so the enum order must stay in step with the code that indexes these arrays.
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
    // Without this check a self-assignment would clear the very bytes it is about to copy.
    if (this == &other)
        return *this;
    // The copy starts again at read position 0. If the source has had 10 bytes written and 4 read,
    // the copy holds the last 6 and its write position is 6, not 10.
    clear();
    write(other.getUnread(), other.getUnreadCount());
    return *this;
}

void TrackDataBuffer::write(const void* bytes, int count)
{
    // Also guards the index below: with an empty buffer and a count of 0, end + count - 1 would be
    // -1.
    if (count <= 0)
        return;
    // Taken before the array grows, because the count is the write position and the new bytes must
    // land behind the old ones.
    const int end = m_bytes.getCount();
    // Doubling keeps a file written in small pieces linear.
    if (end + count > m_bytes.getCapacity())
        m_bytes.reserve(end + count > 2 * m_bytes.getCapacity() ? end + count : 2 * m_bytes.getCapacity());
    // Touching the last new index brings the count up to end + count. The data pointer is fetched
    // only after this, since growing may move the storage.
    m_bytes.atGrow(end + count - 1);
    std::memcpy(m_bytes.getData() + end, bytes, static_cast<size_t>(count));
}

// Read bytes stay in the array until clear(); only the read position moves, so the write position
// and capacity are unaffected.
int TrackDataBuffer::read(void* bytes, int count)
{
    const int available = getUnreadCount();
    // Limits the request to 0 up to the unread count. With 10 bytes unread, a count of 4 takes 4,
    // 20 takes 10 and -1 takes 0, so the read position can neither pass the end nor move back.
    const int taken = count < available ? (count > 0 ? count : 0) : available;
    if (taken > 0)
        std::memcpy(bytes, getUnread(), static_cast<size_t>(taken));
    m_readPosition += taken;
    return taken;
}

void TrackDataBuffer::clear()
{
    // Both must be reset together: a read position left above an empty array would make the unread
    // count negative.
    m_bytes.clear();
    m_readPosition = 0;
}

// ------------------------------------------------------------------------------------------------
// TrackSettings

bool TrackSettings::isModified() const
{
    // The base can't know about m_data, which has no key in the schema, so the buffer's own
    // modified bit is consulted as well.
    return SettingsOf::isModified() || (m_dataFlags & kSettingModified) != 0;
}

void TrackSettings::clearModified()
{
    SettingsOf::clearModified();
    // Clears just the modified bit and leaves the other bits of m_dataFlags as they are.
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

const SettingsSchema& ServerAccessorSettings::schema()
{
    using S = ServerAccessorSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_parameters>(S::kParameterNames);
    return schema;
}

const SettingsSchema& MasterServerSettings::schema()
{
    using S = MasterServerSettings;
    static const SettingsSchema schema =
        SettingsSchema::of<S>().table<&S::m_options>(S::kOptionNames).table<&S::m_parameters>(S::kParameterNames);
    return schema;
}

const String& OnlineSubSystemSettings::getVersion() const
{
    // Static because the function returns a reference; a local string would be gone by the time
    // the caller read it. It is returned when the array is too short to have a version entry.
    static const String kEmpty;
    return PropertyVersion < m_properties.getCount() ? m_properties[PropertyVersion].text : kEmpty;
}

namespace {

// Works on a copy, so the caller's name keeps its spelling. The overrides below all pass through
// here, so "MasterServer" and "MASTERSERVER" both reach the base as "masterserver".
String lowerCase(const String& name)
{
    String lower(name);
    lower.toLower();
    return lower;
}

} // namespace

bool OnlineSubSystemSettings::isSubsection(const String& name) const
{
    return SettingsOf::isSubsection(lowerCase(name));
}

bool OnlineSubSystemSettings::isMultiSubsection(const String& name) const
{
    return SettingsOf::isMultiSubsection(lowerCase(name));
}

Settings* OnlineSubSystemSettings::getSubsection(const String& name)
{
    return SettingsOf::getSubsection(lowerCase(name));
}

Settings* OnlineSubSystemSettings::createMultiSubsection(const String& name, const String& desc)
{
    // Only the section name is lowered; the description goes on exactly as given.
    return SettingsOf::createMultiSubsection(lowerCase(name), desc);
}

Settings* OnlineSubSystemSettings::createMultiSubsection(const String& name)
{
    return SettingsOf::createMultiSubsection(lowerCase(name));
}

// The master server and the accessor are single members, while ServerProcess is a list and may
// occur repeatedly.
const SettingsSchema& OnlineSubSystemSettings::schema()
{
    using S = OnlineSubSystemSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .table<&S::m_properties>(S::kPropertyNames)
                                             .table<&S::m_options>(S::kOptionNames)
                                             .subsection<&S::m_masterServer>("MasterServer")
                                             .subsection<&S::m_serverAccessor>("ServerAccessor")
                                             .list<&S::m_serverProcesses>("ServerProcess");
    return schema;
}

const SettingsSchema& ClientOnlineSubSystemSettings::schema()
{
    static const SettingsSchema schema = SettingsSchema::of<ClientOnlineSubSystemSettings>();
    return schema;
}

const SettingsSchema& OnlineClientSettings::schema()
{
    using S = OnlineClientSettings;
    static const SettingsSchema schema =
        SettingsSchema::of<S>().table<&S::m_options>(S::kOptionNames).flags<&S::m_flags>(S::kFlagNames);
    return schema;
}

const char* UserSettings::getNATTypeName(uint32_t natType)
{
    static const char* const kNames[] = {"NA", "Open", "Moderate", "Strict", "Closed"};
    // The parameter is unsigned, so one comparison covers both ends: 4 gives "Closed", 5 gives
    // "<invalid>", and a negative setting cast by getNATType() becomes a huge value that is also
    // "<invalid>".
    return natType < sizeof(kNames) / sizeof(kNames[0]) ? kNames[natType] : "<invalid>";
}

const SettingsSchema& UserSettings::schema()
{
    using S = UserSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .unsignedValue<&S::m_natType>("NATType")
                                             .unsignedValue<&S::m_locale>("Locale")
                                             .flags<&S::m_flags>(S::kFlagNames)
                                             .table<&S::m_options>(S::kOptionNames);
    return schema;
}

} // namespace kz::online
