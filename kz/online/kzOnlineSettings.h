#pragma once

// Configuration classes of the online layer, each the standalone form of its owner's nested
// Settings (naming scheme: kz/system/kzComponentSettings.h):
//   ServerProcessSettings      kz::online::ServerProcess          described by "Desc"
//   TrackSettings              kz::online::Track
//   OnlineSubSystemSettings    kz::online::OnlineSubSystem        (the server-process list only)

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzSettings.h"
#include "kz/network/kzNetworkSettings.h"

#include <cstdint>

namespace kz::online {

// One server process of the online back end and the stream it talks through. The stream is the
// single sub-section "stream"; it is not printed.
class ServerProcessSettings : public SettingsOf<ServerProcessSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescAuthentication, DescMatchmaking, DescMessaging, DescSystemInfo);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterActive, ParameterVersion, ParameterName);
    KZ_SETTING_ENUM(Option, OptionNone, OptionPollFrequency);
    KZ_SETTING_ENUM(Property, PropertyNone, PropertyAuthenticated, PropertyPollable);

    SettingArray<SettingValue> m_parameters;
    SettingArray<SettingNumber> m_options;
    SettingArray<SettingValue> m_properties;
    network::StreamSettings m_stream;

    static const SettingsSchema& schema();
};

// Bytes written at the end and read from the front; a heat's track file travels in one. A copy
// holds only the bytes that the source has not read yet.
class TrackDataBuffer {
public:
    TrackDataBuffer() = default;
    TrackDataBuffer(const TrackDataBuffer& other) { *this = other; }
    TrackDataBuffer& operator=(const TrackDataBuffer& other);

    void write(const void* bytes, int count);
    // Copies up to count unread bytes out and returns how many there were.
    int read(void* bytes, int count);
    void clear();

    int getReadPosition() const { return m_readPosition; }
    int getWritePosition() const { return m_bytes.getCount(); }
    int getCapacity() const { return m_bytes.getCapacity(); }
    int getUnreadCount() const { return m_bytes.getCount() - m_readPosition; }
    const unsigned char* getUnread() const { return m_bytes.getData() + m_readPosition; }

private:
    DynamicArray<unsigned char> m_bytes;
    int m_readPosition = 0;
};

// One track of an online game session. Bit i of the flag mask is entry i ("FlagIsUserCreated" is
// 0x2); the owner keeps further bits of its own there (the bikes a heat allows).
class TrackSettings : public SettingsOf<TrackSettings> {
public:
    KZ_SETTING_ENUM(Flag, FlagNone, FlagIsUserCreated);

    SettingNumber m_id;
    SettingByte m_type;
    SettingValue m_name;
    SettingValue m_description;
    SettingByte m_difficulty;
    SettingByte m_numRounds;
    TrackDataBuffer m_data;
    // Modified bit of the buffer, for the owner that fills it; no key sets it.
    uint32_t m_dataFlags = 0;
    uint32_t m_flags = 0;

    bool isModified() const override;
    void clearModified() override;

    static const SettingsSchema& schema();
};

// The server processes of the online section, indexed by their description or appended. The
// subsystem's own properties, options and server sub-sections come with the subsystem itself.
class OnlineSubSystemSettings : public SettingsOf<OnlineSubSystemSettings> {
public:
    SettingArray<ServerProcessSettings> m_serverProcesses;

    static const SettingsSchema& schema();
};

} // namespace kz::online
