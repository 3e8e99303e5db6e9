#pragma once

// Configuration classes of the online layer, each the standalone form of its owner's nested
// Settings (naming scheme: kz/system/kzComponentSettings.h):
//   ServerProcessSettings      kz::online::ServerProcess          described by "Desc"
//   TrackSettings              kz::online::Track
//   OnlineSubSystemSettings    kz::online::OnlineSubSystem
//   ClientOnlineSubSystemSettings  kz::online::ClientOnlineSubSystem
//   OnlineClientSettings       kz::online::OnlineClient
//   ServerAccessorSettings     kz::online::ServerAccessor
//   MasterServerSettings       kz::online::MasterServer
//   UserSettings               kz::online::User

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzSettings.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/system/kzComponentSettings.h"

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

// The connection of a server accessor: "ParameterActive" exactly "yes" makes the online
// subsystem create accessors to "ParameterServerAddress".
class ServerAccessorSettings : public SettingsOf<ServerAccessorSettings> {
public:
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterActive, ParameterServerAddress);

    SettingArray<SettingValue> m_parameters;

    static const SettingsSchema& schema();
};

// The server side's own section; the client parses and keeps it.
class MasterServerSettings : public SettingsOf<MasterServerSettings> {
public:
    KZ_SETTING_ENUM(Option, OptionNone, OptionStatsPeriod, OptionBacklog, OptionInitNumConnections);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterAddress, ParameterActive);

    SettingArray<SettingNumber> m_options;
    SettingArray<SettingValue> m_parameters;

    static const SettingsSchema& schema();
};

// The online section: the version the server must report, how many accessors to make, whether
// to check the version, the server sections, and the server processes indexed by their
// description or appended. The attributes of kOnlineKeyAttributes in the same element belong to
// the online SDK's key reader.
class OnlineSubSystemSettings : public SettingsOf<OnlineSubSystemSettings> {
public:
    KZ_SETTING_ENUM(Property, PropertyNone, PropertyVersion);
    KZ_SETTING_ENUM(Option, OptionNone, OptionNumAccessors, OptionCheckVersion);

    SettingArray<SettingValue> m_properties;
    SettingArray<SettingNumber> m_options;
    MasterServerSettings m_masterServer;
    ServerAccessorSettings m_serverAccessor;
    SettingArray<ServerProcessSettings> m_serverProcesses;

    const String& getVersion() const;
    int32_t getOption(int option) const { return option < m_options.getCount() ? m_options[option].value : 0; }

    // Sub-section names are taken in any case ("MasterServer", "serveraccessor").
    bool isSubsection(const String& name) const override;
    bool isMultiSubsection(const String& name) const override;
    Settings* getSubsection(const String& name) override;
    Settings* createMultiSubsection(const String& name, const String& desc) override;
    Settings* createMultiSubsection(const String& name) override;

    static const SettingsSchema& schema();
};

// The client subsystem's own keys: none yet; loaded from the online section all the same.
class ClientOnlineSubSystemSettings : public SettingsOf<ClientOnlineSubSystemSettings> {
public:
    static const SettingsSchema& schema();
};

// One online component's section: the component parameters, the period of its timer and its
// flags. Flag entry i is bit (1 << i): "FlagPollable" 0x2 runs the timer, "FlagConnectOnInit"
// 0x4 connects during init.
class OnlineClientSettings : public SettingsOf<OnlineClientSettings, ComponentSettings> {
public:
    KZ_SETTING_ENUM(Option, OptionNone, OptionTimeout);
    KZ_SETTING_ENUM(Flag, FlagNone, FlagPollable, FlagConnectOnInit);

    SettingArray<SettingNumber> m_options;
    uint32_t m_flags = 0;

    bool hasFlag(int flag) const { return (m_flags & (1u << flag)) != 0; }
    int32_t getOption(int option) const { return option < m_options.getCount() ? m_options[option].value : 0; }

    static const SettingsSchema& schema();
};

// What a player's machine tells the others about the player: NAT type (0 unknown, 1 "Open",
// 2 "Moderate", 3 "Strict", 4 "Closed"), locale, flags and options, each with its set and
// changed marks.
class UserSettings : public SettingsOf<UserSettings> {
public:
    KZ_SETTING_ENUM(Flag, FlagNone, FlagIsTalking, FlagInParty, FlagIsRemote, FlagIsProfileLoaded);
    KZ_SETTING_ENUM(Option, OptionNone, OptionDLCMask, OptionTrackChoice, OptionCharacterChoice);

    SettingNumber m_natType;
    SettingNumber m_locale;
    uint32_t m_flags = 0;
    SettingArray<SettingNumber> m_options;
    // Carried between machines unchanged: a byte buffer and its 32-bit word.
    TrackDataBuffer m_data;
    uint32_t m_dataFlags = 0;

    uint32_t getNATType() const { return static_cast<uint32_t>(m_natType.value); }
    // "NA", "Open", "Moderate", "Strict", "Closed"; "<invalid>" past the last.
    static const char* getNATTypeName(uint32_t natType);

    static const SettingsSchema& schema();
};

// The attributes of the online section that the online SDK's key reader takes; the subsystem
// knows them and leaves them alone.
inline constexpr const char* kOnlineKeyAttributes[] = {"rc4DefaultKey",
                                                       "natMarker",
                                                       "accessKey",
                                                       "kdfRounds",
                                                       "kdfModulus",
                                                       "onlineConfigHost",
                                                       "guestKey",
                                                       "dummyPassword",
                                                       "dummyEmail",
                                                       "trackingPassword",
                                                       "trackingCookieUrl",
                                                       "videoUploadHost",
                                                       "videoUploadProxy",
                                                       "onlineConfigId",
                                                       "socialWebHost",
                                                       "socialGraphHost",
                                                       "socialAppId",
                                                       "socialPageLink",
                                                       "videoSiteOAuthHost",
                                                       "videoSiteUploadHost",
                                                       "videoSiteClientId",
                                                       "videoSiteClientSecret",
                                                       "videoSiteScope",
                                                       "videoSiteGrantType",
                                                       "videoSiteDeveloperKey",
                                                       "videoSiteMediaNamespace",
                                                       "videoSiteSiteNamespace",
                                                       "videoSiteCategoryScheme",
                                                       "videoSiteHomePage"};

} // namespace kz::online
