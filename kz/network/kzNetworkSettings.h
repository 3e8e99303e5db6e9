#pragma once

// The configuration vocabulary of the network stack, filled from the section "network". Each
// class is the standalone form of its owner's nested Settings (naming scheme:
// kz/system/kzComponentSettings.h):
//   AddressSettings            kz::network::Address
//   PrioritySettings           kz::network::Priority
//   ProtocolSettings           kz::network::Protocol              described by "Desc"
//   StreamSettings             kz::network::Stream                described by "Desc"
//   ServiceSettings            kz::network::Service               described by "Desc"
//   PriorityQueueSettings      kz::network::PacketSendQueue::PriorityQueue   described by "Type"
//   PacketSendQueueSettings    kz::network::PacketSendQueue
//   SocketSettings             kz::network::Socket                described by "Desc"
//   NetworkTechnologySettings  kz::network::NetworkTechnology     described by "Desc"
//   ConnectionSettings         kz::network::Connection
//   NetworkSubSystemSettings   kz::network::NetworkSubSystem      (the lists only)
// Nothing has a default beyond zero or empty text; the owners decide what an unset value means
// and read their values by index through the holders and Settings::parameterAt and the like.

#include "kz/base/kzSettings.h"
#include "kz/io/kzIODeviceSettings.h"
#include "kz/system/kzComponentSettings.h"

namespace kz::network {

// "Type" is declared but stores nothing: it is not a value key.
class AddressSettings : public SettingsOf<AddressSettings> {
public:
    SettingValue m_name;

    static const SettingsSchema& schema();
};

// A send priority. The entry "ParameterClass" takes a class name ("high"), the entry
// "ParameterValue" a number.
class PrioritySettings : public SettingsOf<PrioritySettings> {
public:
    KZ_SETTING_ENUM(Class, ClassNone, ClassCritical, ClassHigh, ClassNormal, ClassLow);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterClass, ParameterValue);

    SettingArray<SettingNumber> m_parameters;

    static const SettingsSchema& schema();
};

// One protocol layer. "ParameterLayer" takes a layer name and keeps its number as text.
class ProtocolSettings : public SettingsOf<ProtocolSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescVirtual, DescLAN, DescIP, DescTCP, DescUDP, DescRUDP, DescNGage, DescHTTP,
                    DescFragmenter, DescZLib, DescDatagram, DescFlowController, DescConnection);
    KZ_SETTING_ENUM(Layer, LayerNone, LayerPhysical, LayerLink, LayerNetwork, LayerTransport, LayerApplication,
                    LayerAny);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterName, ParameterLayer);
    KZ_SETTING_ENUM(Option, OptionNone, OptionSocket, OptionMTU, OptionHeaderLength, OptionAddressType,
                    OptionFragmentSize, OptionMaxtxrate, OptionScheme, OptionNegotiationtype);
    KZ_SETTING_ENUM(Property, PropertyNone, PropertyAddressing, PropertyReliability, PropertyOrdering,
                    PropertyConnectionOrientation, PropertyPacketOrientation, PropertyStreamOrientation,
                    PropertyFragmentation, PropertyFlowControl, PropertyEncryption, PropertyCompression,
                    PropertyCoalescence);

    SettingArray<SettingValue> m_parameters;
    SettingArray<SettingNumber> m_options;
    SettingArray<SettingNumber> m_properties;

    static const SettingsSchema& schema();
};

// One message stream of a connection. "ParameterType" takes a type name and keeps its number as
// text. The priority is configured but not printed, and the flag mask is not tracked as modified.
class StreamSettings : public SettingsOf<StreamSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescPinger, DescPonger, DescIdent, DescAuthentication, DescMatchmaking,
                    DescRanking, DescArbitration, DescMessaging, DescGameServer, DescSessionBrowser, DescGameSession,
                    DescStateMachine, DescStateSynchronizer, DescSystemInfo, DescVoice, DescApplication);
    KZ_SETTING_ENUM(Type, TypeNone, TypeMessage, TypeByte, TypePacket);
    KZ_SETTING_ENUM(Flag, FlagNone, FlagAutoCreate, FlagCompressed, FlagEncrypted, FlagUnreliable, FlagUnordered);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterType, ParameterName);

    uint32_t m_flags = 0;
    SettingArray<SettingValue> m_parameters;
    PrioritySettings m_priority;

    static const SettingsSchema& schema();
};

// One network service, such as a pinger or a NAT negotiator.
class ServiceSettings : public SettingsOf<ServiceSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescPinger, DescPonger, DescPingPonger, DescNATNegotiator, DescIdent);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterActive);

    SettingArray<SettingNumber> m_parameters;
    SettingValue m_name;

    static const SettingsSchema& schema();
};

// One priority class of a connection's send queue; the class ("Type") selects the instance.
class PriorityQueueSettings : public SettingsOf<PriorityQueueSettings> {
public:
    KZ_SETTING_ENUM(Type, TypeNone, TypeCritical, TypeHigh, TypeNormal, TypeLow);
    KZ_SETTING_ENUM(Option, OptionNone, OptionAggregationPeriod, OptionBandwidthFraction);

    SettingArray<SettingNumber> m_options;

    static const SettingsSchema& schema();
};

// The send queue of a connection: priority queue i configures the queue of class i.
class PacketSendQueueSettings : public SettingsOf<PacketSendQueueSettings> {
public:
    SettingArray<PriorityQueueSettings> m_priorityQueues;

    static const SettingsSchema& schema();
};

// One kind of socket; the delivery mode is the I/O device's.
class SocketSettings : public SettingsOf<SocketSettings, io::IODeviceSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescVirtual, DescRDP, DescSDL, DescWin32, DescXBox, DescLinux, DescSeries60,
                    DescNGage, DescSNAP, DescSNAPMobile, DescGameSpy, DescPSP, DescNDS);
    KZ_SETTING_ENUM(Option, OptionNone, OptionProtocol, OptionMTU, OptionNonblocking, OptionSyncTime, OptionBroadcast,
                    OptionSendBufferSize, OptionRecvBufferSize, OptionSendBufferFree, OptionRecvBufferFree,
                    OptionSendWindowSize, OptionRecvWindowSize, OptionSendTimeout, OptionMaxNumRetries,
                    OptionResendPeriod, OptionMinResendPeriod, OptionMaxResendPeriod, OptionAckPeriod, OptionNAckPeriod,
                    OptionPingPeriod, OptionNAckThreshold);
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterName, ParameterType);

    SettingArray<SettingNumber> m_options;
    SettingArray<SettingValue> m_parameters;

    static const SettingsSchema& schema();
};

// The component settings of one network technology (the platform's socket layer).
class NetworkTechnologySettings : public SettingsOf<NetworkTechnologySettings, ComponentSettings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescCommon, DescSDL, DescGameSpy, DescSNAP, DescSNAPMobile, DescNGage, DescPSP,
                    DescNDS, DescSeries60, DescLinux, DescXBox, DescWin32);

    static const SettingsSchema& schema();
};

// A connection: "PropertyMuxing" gives it a stream manager; the time-outs are in ms; the send
// queue configures its priority classes.
class ConnectionSettings : public SettingsOf<ConnectionSettings> {
public:
    KZ_SETTING_ENUM(Property, PropertyNone, PropertyMuxing);
    KZ_SETTING_ENUM(Option, OptionNone, OptionConnectTimeout, OptionCloseTimeout, OptionSendBufferSize,
                    OptionRecvBufferSize);

    SettingArray<SettingNumber> m_properties;
    SettingArray<SettingNumber> m_options;
    PacketSendQueueSettings m_packetSendQueue;

    static const SettingsSchema& schema();
};

// The lists of the network section. Every list but "Address" is indexed by its instances'
// description, or appended; addresses are appended. The subsystem's own "Parameter" table and
// "Connection" sub-section come with the subsystem itself.
class NetworkSubSystemSettings : public SettingsOf<NetworkSubSystemSettings> {
public:
    SettingArray<NetworkTechnologySettings> m_networkTechnologies;
    SettingArray<SocketSettings> m_sockets;
    SettingArray<ProtocolSettings> m_protocols;
    SettingArray<StreamSettings> m_streams;
    SettingArray<ServiceSettings> m_services;
    SettingArray<AddressSettings> m_addresses;

    static const SettingsSchema& schema();
};

} // namespace kz::network
