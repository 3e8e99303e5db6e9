/*
 * Checks the settings classes of the network section, and the I/O device settings, for their
 * printed text, the conversion of names to numbers, flag masks, messages for refused names, list
 * selection, copies and modified marks. Data goes in by two routes: fillAttributes and
 * fillTableElement run the loader's passes, which skip unknown names quietly, while direct
 * setValue and setEntry calls report them on stderr. Most tests are tables of cases walked by one
 * loop, with textOf giving the printed form and stderrOf the messages. The subsystem tests then
 * look at instances inside its lists.
 */
#include "kz/io/kzIODeviceSettings.h"
#include "kz/network/kzNetworkSettings.h"

#include "tests/kz/system/SettingsFill.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using kz::Settings;
using kz::io::IODeviceSettings;
using kz::network::AddressSettings;
using kz::network::NetworkSubSystemSettings;
using kz::network::NetworkTechnologySettings;
using kz::network::PacketSendQueueSettings;
using kz::network::PrioritySettings;
using kz::network::PriorityQueueSettings;
using kz::network::ProtocolSettings;
using kz::network::ServiceSettings;
using kz::network::SocketSettings;
using kz::network::StreamSettings;
using settings_test::fillAttributes;
using settings_test::fillTableElement;
using settings_test::stderrOf;
using settings_test::textOf;

std::string text(const kz::SettingValue& holder) { return holder.text.getData(); }

// ------------------------------------------------------------------------------------------------
// Printed forms

TEST(NetworkSettings, ConfiguredElementsPrintTheirTextForm)
{
    // fill builds, fills and prints a fresh object in one call, so that whatever any of these
    // steps writes to stderr is caught around it.
    struct Case {
        const char* what;
        std::function<std::string()> fill;
        const char* text;
    };
    const Case cases[] = {
        {"new address", [] { return textOf(AddressSettings()); }, "Name: ; "},
        {"address",
         [] {
             // The loader's passes let the type go by, but an address does not keep it, so the
             // printed form shows the name alone.
             AddressSettings address;
             fillAttributes(address, {{"type", "udp"}, {"name", "127.0.0.1:5000"}});
             return textOf(address);
         },
         "Name: 127.0.0.1:5000; "},
        {"priority",
         [] {
             PrioritySettings priority;
             fillAttributes(priority, {{"class", "high"}, {"value", "5"}});
             return textOf(priority);
         },
         "Parameters: { ParameterClass=2 ParameterValue=5 }; "},
        {"priority of an unknown class",
         [] {
             // An unknown class is stored as 0 rather than refused. The value was not set, so it
             // is missing from the text: a table prints up to the last entry that was set and no
             // further.
             PrioritySettings priority;
             fillAttributes(priority, {{"class", "urgent"}});
             return textOf(priority);
         },
         "Parameters: { ParameterClass=0 }; "},
        {"new protocol", [] { return textOf(ProtocolSettings()); },
         "Parameters: { }; Options: { }; Propertys: { }; "},
        {"protocol",
         [] {
             // The description is not printed. Setting mtu, entry 1, makes entry 0 exist too,
             // which prints as OptionSocket=0. The layer name transport is stored as the number 4.
             ProtocolSettings protocol;
             fillAttributes(protocol,
                            {{"desc", "rudp"}, {"mtu", "1400"}, {"reliability", "1"}, {"name", "rudp"}, {"layer", "transport"}});
             return textOf(protocol);
         },
         "Parameters: { ParameterName=rudp ParameterLayer=4 }; Options: { OptionSocket=0 OptionMTU=1400 }; "
         "Propertys: { PropertyAddressing=0 PropertyReliability=1 }; "},
        {"protocol layer with a capital", [] {
             // Layer names are matched by exact case, so this one converts to 0. The name in front
             // of it was not set and prints empty.
             ProtocolSettings protocol;
             fillAttributes(protocol, {{"layer", "Transport"}});
             return textOf(protocol);
         },
         "Parameters: { ParameterName= ParameterLayer=0 }; Options: { }; Propertys: { }; "},
        {"new stream", [] { return textOf(StreamSettings()); }, "Flag: 0x0; Parameters: { }; "},
        {"stream",
         [] {
             StreamSettings stream;
             fillAttributes(stream, {{"type", "message"}, {"name", "chat"}});
             // autocreate is bit 1 and unreliable is bit 4, so the mask is 0x2 | 0x10 = 0x12. The
             // priority filled next does not appear in the stream's text.
             fillTableElement(stream, "flag", {{"autocreate", "1"}, {"unreliable", "1"}});
             fillAttributes(*stream.getSubsection("priority"), {{"class", "high"}, {"value", "5"}});
             return textOf(stream);
         },
         "Flag: 0x12; Parameters: { ParameterType=1 ParameterName=chat }; "},
        {"new service", [] { return textOf(ServiceSettings()); }, "Parameters: { }; Name: ; "},
        {"service",
         [] {
             ServiceSettings service;
             fillAttributes(service, {{"desc", "pinger"}, {"active", "1"}, {"name", "pinger"}});
             return textOf(service);
         },
         "Parameters: { ParameterActive=1 }; Name: pinger; "},
        {"priority queue",
         [] {
             // The type picks a queue in the send queue's list and is not stored in the queue
             // itself, so the two options are all that prints.
             PriorityQueueSettings queue;
             fillAttributes(queue, {{"type", "high"}, {"aggregationperiod", "10"}, {"bandwidthfraction", "10"}});
             return textOf(queue);
         },
         "Options: { OptionAggregationPeriod=10 OptionBandwidthFraction=10 }; "},
        {"I/O device",
         [] {
             IODeviceSettings device;
             fillAttributes(device, {{"mode", "buffered"}});
             return textOf(device);
         },
         "Mode: 2; "},
        {"socket",
         [] {
             // A socket keeps its type as the text udp, while the mode direct turns into the
             // number 1.
             SocketSettings socket;
             fillAttributes(socket, {{"type", "udp"}, {"mode", "direct"}});
             return textOf(socket);
         },
         "Options: { }; Parameters: { ParameterName= ParameterType=udp }; Mode: 1; "},
        {"socket with options",
         [] {
             // Numbers may be hexadecimal, so 0x10 prints as 16. nackthreshold is entry 19, so the
             // options from 0 to 19 are all printed, those that were not set as 0.
             SocketSettings socket;
             fillAttributes(socket, {{"mtu", "1400"}, {"nackthreshold", "0x10"}, {"name", "rdp"}});
             return textOf(socket);
         },
         "Options: { OptionProtocol=0 OptionMTU=1400 OptionNonblocking=0 OptionSyncTime=0 OptionBroadcast=0 "
         "OptionSendBufferSize=0 OptionRecvBufferSize=0 OptionSendBufferFree=0 OptionRecvBufferFree=0 "
         "OptionSendWindowSize=0 OptionRecvWindowSize=0 OptionSendTimeout=0 OptionMaxNumRetries=0 "
         "OptionResendPeriod=0 OptionMinResendPeriod=0 OptionMaxResendPeriod=0 OptionAckPeriod=0 "
         "OptionNAckPeriod=0 OptionPingPeriod=0 OptionNAckThreshold=16 }; Parameters: { ParameterName=rdp }; "
         "Mode: 0; "},
        {"network technology",
         [] {
             // Here active is a text and prints as yes; the entry of the same name in a service is
             // a number, for which yes gives 0.
             NetworkTechnologySettings technology;
             fillAttributes(technology, {{"desc", "win32"}, {"name", "win32"}, {"active", "yes"}, {"order", "1"}});
             return textOf(technology);
         },
         "Parameters: { ParameterName=win32 ParameterActive=yes ParameterOrder=1 }; "},
    };
    for (const Case& c : cases) {
        std::string printed;
        // Through the loader's passes, names that a class does not take are ignored quietly.
        EXPECT_EQ(stderrOf([&] { printed = c.fill(); }), "") << c.what;
        EXPECT_EQ(printed, c.text) << c.what;
    }
}

TEST(NetworkSettings, DescriptionAndSectionAnswers)
{
    struct Case {
        const char* what;
        std::function<Settings*()> make;
        bool described;
        const char* descKey;
    };
    const Case cases[] = {
        {"address", [] { return new AddressSettings; }, false, ""},
        {"priority", [] { return new PrioritySettings; }, false, ""},
        {"protocol", [] { return new ProtocolSettings; }, true, "Desc"},
        {"stream", [] { return new StreamSettings; }, true, "Desc"},
        {"service", [] { return new ServiceSettings; }, true, "Desc"},
        {"priority queue", [] { return new PriorityQueueSettings; }, true, "Type"},
        {"I/O device", [] { return new IODeviceSettings; }, false, ""},
        {"socket", [] { return new SocketSettings; }, true, "Desc"},
        {"network technology", [] { return new NetworkTechnologySettings; }, true, "Desc"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Settings> settings(c.make());
        EXPECT_EQ(settings->isDescribed(), c.described) << c.what;
        EXPECT_STREQ(settings->getDescKeyName(), c.descKey) << c.what;
        // Description keys store nothing.
        EXPECT_FALSE(settings->isValueKey(c.descKey)) << c.what;
        // The description key names no list, so asking for an instance under it gives null, even
        // with a name that streams and services know as a description.
        EXPECT_EQ(settings->createMultiSubsection("descs", "pinger"), nullptr) << c.what;
        const bool stream = std::string(c.what) == "stream";
        // The stream is the one class here with a priority subsection. Its name has to match
        // exactly: neither the capital nor the plural is accepted, unlike list names, where the
        // plural works.
        EXPECT_EQ(settings->isSubsection("priority"), stream) << c.what;
        EXPECT_FALSE(settings->isSubsection("Priority")) << c.what;
        EXPECT_FALSE(settings->isSubsection("priorities")) << c.what;
        // The call asks for 'priorities' but the message says 'priority': the name is reported in
        // the singular.
        EXPECT_EQ(stderrOf([&] { EXPECT_EQ(settings->createMultiSubsection("priorities"), nullptr); }),
                  "Could not create multi-subsection under 'priority'\n")
            << c.what;
    }
    StreamSettings stream;
    // The subsection is the embedded member itself, so filling it through this pointer changes the
    // stream.
    EXPECT_EQ(stream.getSubsection("priority"), &stream.m_priority);
    EXPECT_EQ(stream.getSubsection("Priority"), nullptr);
}

// ------------------------------------------------------------------------------------------------
// Conversions and messages

TEST(NetworkSettings, ValuesAndEntriesConvertByClass)
{
    // The delivery mode takes a name, a capitalised name (second, lower-cased attempt) or a number.
    struct ModeCase {
        const char* value;
        int mode;
    };
    // Text that is neither a mode name nor a number becomes 0, and a number is taken without a
    // range check, so 7 stays 7.
    const ModeCase modes[] = {{"direct", 1}, {"Direct", 1}, {"1", 1}, {"buffered", 2}, {"Buffered", 2},
                              {"concurrent", 3}, {"ModeBuffered", 0}, {"fast", 0}, {"7", 7}};
    for (const ModeCase& c : modes) {
        SocketSettings socket;
        socket.setValue("mode", c.value);
        EXPECT_EQ(socket.m_mode.value, c.mode) << c.value;
        // The flags are 3 even where the text was not understood, so a 0 from a failed conversion
        // counts as set, whereas an entry that was not touched has flags 0.
        EXPECT_EQ(socket.m_mode.flags, 3u) << c.value;
        IODeviceSettings device;
        device.setValue("Mode", c.value);
        EXPECT_EQ(device.m_mode.value, c.mode) << c.value;
    }

    // Socket entries: options are numbers, parameters texts as given.
    SocketSettings socket;
    socket.setEntry("options", "mtu", "1400");
    // Setting entry 1 leaves a table of 3, so a table can be longer than what was set. The text
    // still stops at OptionMTU, the last entry set.
    ASSERT_EQ(socket.m_options.getCount(), 3);
    EXPECT_EQ(socket.m_options[SocketSettings::OptionMTU].value, 1400);
    EXPECT_EQ(socket.m_options[SocketSettings::OptionProtocol].flags, 0u);
    EXPECT_EQ(textOf(socket).rfind("Options: { OptionProtocol=0 OptionMTU=1400 }; ", 0), 0u);
    socket.setEntry("parameters", "type", "1");
    EXPECT_EQ(text(socket.m_parameters[SocketSettings::ParameterType]), "1");

    // Stream and protocol parameters named like a conversion key keep the converted number as text.
    StreamSettings stream;
    // packet becomes 3 and is stored as the text "3". Unlike the mode, there is no lower-cased
    // second attempt, so Packet gives 0.
    stream.setEntry("parameter", "type", "packet");
    EXPECT_EQ(text(stream.m_parameters[StreamSettings::ParameterType]), "3");
    stream.setEntry("parameter", "type", "Packet");
    EXPECT_EQ(text(stream.m_parameters[StreamSettings::ParameterType]), "0");
    ProtocolSettings protocol;
    protocol.setEntry("parameters", "layer", "any");
    EXPECT_EQ(text(protocol.m_parameters[ProtocolSettings::ParameterLayer]), "6");

    // A new protocol's option table grows to exactly the entry set.
    protocol.setEntry("option", "negotiationtype", "-2");
    // negotiationtype is entry 8, so the table has 8 + 1 = 9 entries. Those passed over on the way
    // have to be zero, with flags that show them as not set.
    ASSERT_EQ(protocol.m_options.getCount(), 9);
    EXPECT_EQ(protocol.m_options.getCapacity(), 9);
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(protocol.m_options[i].value, 0) << i;
        EXPECT_EQ(protocol.m_options[i].flags, 0u) << i;
    }
    EXPECT_EQ(protocol.m_options[ProtocolSettings::OptionNegotiationtype].value, -2);

    ServiceSettings service;
    service.setEntry("parameter", "active", "yes");
    EXPECT_EQ(service.m_parameters[ServiceSettings::ParameterActive].value, 0);
    EXPECT_EQ(service.m_parameters[ServiceSettings::ParameterActive].flags, 3u);
    // The name key is also accepted in the plural and with a capital, so Names sets the name.
    service.setValue("Names", "ident");
    EXPECT_EQ(text(service.m_name), "ident");
}

TEST(NetworkSettings, FlagsSetAndClearTheirOwnBit)
{
    // mask is the whole mask after the step and not the bit of the entry, because the steps build
    // on each other.
    struct Case {
        const char* entry;
        const char* value;
        uint32_t mask;
    };
    // Entry i owns bit (1 << i): the mask never has bit 0.
    const Case cases[] = {
        {"autocreate", "1", 0x2},  {"unordered", "1", 0x22}, {"unreliable", "0x10", 0x32},
        {"autocreate", "0", 0x30}, {"unordered", "yes", 0x10}, {"compressed", "-1", 0x14},
        {"encrypted", "1", 0x1c},  {"none", "1", 0x1c},
    };
    // One stream goes through all rows. After 0x32, autocreate=0 clears 0x2 and leaves 0x30; yes
    // is no number, counts as 0 and clears the 0x20 of unordered; -1 is not zero and sets the 0x4
    // of compressed, giving 0x14. The entry none changes nothing.
    StreamSettings stream;
    for (const Case& c : cases) {
        fillTableElement(stream, "flags", {{c.entry, c.value}});
        EXPECT_EQ(stream.m_flags, c.mask) << c.entry << "=" << c.value;
    }
    EXPECT_EQ(textOf(stream), "Flag: 0x1c; Parameters: { }; ");
    // Changes of the mask are not tracked.
    EXPECT_FALSE(stream.isModified());
}

TEST(NetworkSettings, NamesAClassDoesNotTakePrintTheirMessage)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    // setValue repeats the key as it was given, so Type stays capitalised. setEntry names the
    // table in the singular: options and modes are reported as 'option' and 'mode'. Entry names
    // must match by case, so Active is refused where active would be taken.
    const Case cases[] = {
        {"address type", [] { AddressSettings().setValue("Type", "udp"); },
         "Invalid setting type 'Type' (tried to set udp)\n"},
        {"priority value", [] { PrioritySettings().setValue("class", "high"); },
         "Invalid setting type 'class' (tried to set high)\n"},
        {"protocol value", [] { ProtocolSettings().setValue("Desc", "udp"); },
         "Invalid setting type 'Desc' (tried to set udp)\n"},
        {"stream value", [] { StreamSettings().setValue("flag", "1"); }, "Invalid setting type 'flag' (tried to set 1)\n"},
        {"queue type", [] { PriorityQueueSettings().setValue("type", "high"); },
         "Invalid setting type 'type' (tried to set high)\n"},
        {"queue option value", [] { PriorityQueueSettings().setValue("option", "1"); },
         "Invalid setting type 'option' (tried to set 1)\n"},
        {"device entry", [] { IODeviceSettings().setEntry("mode", "direct", "1"); },
         "Invalid setting 'mode' (tried to set direct=1)\n"},
        {"device option", [] { IODeviceSettings().setEntry("options", "mtu", "1"); },
         "Invalid setting 'option' (tried to set mtu=1)\n"},
        {"socket mode entry", [] { SocketSettings().setEntry("modes", "direct", "1"); },
         "Invalid setting 'mode' (tried to set direct=1)\n"},
        {"socket description", [] { SocketSettings().setValue("desc", "rdp"); },
         "Invalid setting type 'desc' (tried to set rdp)\n"},
        {"socket entry of another table", [] { SocketSettings().setEntry("parameter", "mtu", "1"); },
         "Invalid setting 'parameter' (tried to set mtu=1)\n"},
        {"service entry", [] { ServiceSettings().setEntry("parameter", "Active", "1"); },
         "Invalid setting 'parameter' (tried to set Active=1)\n"},
        {"technology value", [] { NetworkTechnologySettings().setValue("name", "common"); },
         "Invalid setting type 'name' (tried to set common)\n"},
        {"subsystem entry", [] { NetworkSubSystemSettings().setEntry("parameter", "localhost", "1"); },
         "Invalid setting 'parameter' (tried to set localhost=1)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stderrOf(c.call), c.message) << c.what;
}

// ------------------------------------------------------------------------------------------------
// The lists of the network section

TEST(NetworkSettings, SubSystemListsSelectInstancesByDescriptionOrAppend)
{
    NetworkSubSystemSettings network;
    EXPECT_FALSE(network.isDescribed());
    struct Case {
        const char* list;
        const char* desc;
        int index; // -1: refused
    };
    // The refused rows each miss in one way: a capital in the description or in the list name, a
    // description the list does not know, a list that takes no descriptions, or a name that is no
    // list.
    const Case cases[] = {
        {"sockets", "rdp", SocketSettings::DescRDP},
        {"socket", "win32", SocketSettings::DescWin32},
        {"protocols", "rudp", ProtocolSettings::DescRUDP},
        {"streams", "pinger", StreamSettings::DescPinger},
        {"streams", "systeminfo", StreamSettings::DescSystemInfo},
        {"services", "natnegotiator", ServiceSettings::DescNATNegotiator},
        {"networktechnologies", "win32", NetworkTechnologySettings::DescWin32},
        {"networktechnology", "common", NetworkTechnologySettings::DescCommon},
        {"sockets", "Rdp", -1},
        {"sockets", "udp", -1},
        {"addresses", "local", -1},
        {"Sockets", "rdp", -1},
        {"connections", "rdp", -1},
    };
    for (const Case& c : cases) {
        Settings* instance = nullptr;
        // With a description given, a refusal is silent; without one, as further down, an unknown
        // list prints a message.
        EXPECT_EQ(stderrOf([&] { instance = network.createMultiSubsection(c.list, c.desc); }), "");
        if (c.index < 0) {
            EXPECT_EQ(instance, nullptr) << c.list << " " << c.desc;
            continue;
        }
        ASSERT_NE(instance, nullptr) << c.list << " " << c.desc;
        EXPECT_EQ(network.createMultiSubsection(c.list, c.desc), instance) << "the same instance again";
    }
    // Selecting by description grows a list as far as that description's index, so the count is
    // the highest selected index plus 1. An instance selected before the growth is still found
    // under its description.
    EXPECT_EQ(network.m_sockets.getCount(), SocketSettings::DescWin32 + 1);
    EXPECT_EQ(network.createMultiSubsection("sockets", "rdp"), &network.m_sockets[SocketSettings::DescRDP]);
    EXPECT_EQ(network.m_streams.getCount(), StreamSettings::DescSystemInfo + 1);
    EXPECT_EQ(network.m_networkTechnologies.getCount(), NetworkTechnologySettings::DescWin32 + 1);

    // Elements named like no description, and addresses, are appended.
    Settings* address = settings_test::createInstance(network, "addresses", "address");
    ASSERT_EQ(address, &network.m_addresses[0]);
    fillAttributes(*address, {{"name", "a"}});
    fillAttributes(*settings_test::createInstance(network, "address", "address"), {{"name", "b"}});
    Settings* extra = settings_test::createInstance(network, "streams", "stream");
    // The appended stream goes behind the highest description selected so far, here systeminfo.
    EXPECT_EQ(extra, &network.m_streams[StreamSettings::DescSystemInfo + 1]);
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(network.createMultiSubsection("connection"), nullptr); }),
              "Could not create multi-subsection under 'connection'\n");

    // Instances print in list order after one another; the subsystem has no keys of its own.
    NetworkSubSystemSettings small;
    // pinger is not the first service, so selecting it also creates an unset one before it. That
    // one prints first, as an empty parameter list and an empty name.
    fillAttributes(*small.createMultiSubsection("services", "pinger"), {{"active", "1"}, {"name", "p"}});
    fillAttributes(*small.createMultiSubsection("addresses"), {{"name", "host"}});
    EXPECT_EQ(textOf(small), "Parameters: { }; Name: ; Parameters: { ParameterActive=1 }; Name: p; Name: host; ");
}

TEST(NetworkSettings, SendQueueSelectsPriorityQueuesByClass)
{
    PacketSendQueueSettings queue;
    Settings* low = settings_test::createInstance(queue, "priorityqueues", "low");
    ASSERT_EQ(low, &queue.m_priorityQueues[PriorityQueueSettings::TypeLow]);
    // This is set before critical is selected, so the last check shows that the value survives the
    // later selections.
    fillAttributes(*low, {{"aggregationperiod", "40"}});
    Settings* critical = queue.createMultiSubsection("priorityqueue", "critical");
    EXPECT_EQ(critical, &queue.m_priorityQueues[PriorityQueueSettings::TypeCritical]);
    EXPECT_EQ(queue.createMultiSubsection("priorityqueue", "urgent"), nullptr);
    // The refused urgent adds nothing: the count is still what selecting critical made it.
    EXPECT_EQ(queue.m_priorityQueues.getCount(), 5);
    EXPECT_EQ(queue.m_priorityQueues[PriorityQueueSettings::TypeLow]
                  .m_options[PriorityQueueSettings::OptionAggregationPeriod]
                  .value,
              40);
}

// ------------------------------------------------------------------------------------------------
// Copies and modified tracking

TEST(NetworkSettings, CopiesCarryEveryTableAndTheEmbeddedPriority)
{
    StreamSettings stream;
    fillAttributes(stream, {{"type", "byte"}, {"name", "voice"}});
    fillTableElement(stream, "flag", {{"unreliable", "1"}});
    fillAttributes(stream.m_priority, {{"class", "low"}, {"value", "9"}});
    const StreamSettings copy(stream);
    EXPECT_EQ(textOf(copy), "Flag: 0x10; Parameters: { ParameterType=2 ParameterName=voice }; ");
    // The priority is missing from a stream's text, so its copy is checked field by field.
    EXPECT_EQ(copy.m_priority.m_parameters[PrioritySettings::ParameterClass].value, PrioritySettings::ClassLow);
    EXPECT_EQ(copy.m_priority.m_parameters[PrioritySettings::ParameterValue].value, 9);

    SocketSettings socket;
    fillAttributes(socket, {{"mode", "concurrent"}, {"pingperiod", "500"}, {"type", "udp"}});
    SocketSettings socketCopy(socket);
    EXPECT_EQ(textOf(socketCopy), textOf(socket));
    // pingperiod is entry 18, so the copy's table has room for exactly 19 entries.
    EXPECT_EQ(socketCopy.m_options.getCapacity(), SocketSettings::OptionPingPeriod + 1);
    // The original is changed after copying and the copy still has 500, so the two do not share a
    // table.
    socket.setEntry("option", "pingperiod", "1");
    EXPECT_EQ(socketCopy.m_options[SocketSettings::OptionPingPeriod].value, 500);

    ProtocolSettings protocol;
    fillAttributes(protocol, {{"coalescence", "1"}});
    ProtocolSettings protocolCopy(protocol);
    EXPECT_EQ(textOf(protocolCopy), textOf(protocol));
}

TEST(NetworkSettings, ModifiedTrackingCoversHoldersAndSubsections)
{
    struct Case {
        const char* what;
        std::function<void(NetworkSubSystemSettings&)> change;
    };
    // The cases index straight into the lists, so they work only after the loop has created an
    // instance in each list they touch.
    const Case cases[] = {
        {"stream parameter", [](NetworkSubSystemSettings& n) { n.m_streams[1].setEntry("parameter", "name", "x"); }},
        {"stream priority", [](NetworkSubSystemSettings& n) { n.m_streams[1].m_priority.setEntry("parameter", "value", "1"); }},
        {"socket mode", [](NetworkSubSystemSettings& n) { n.m_sockets[2].setValue("mode", "1"); }},
        {"socket option", [](NetworkSubSystemSettings& n) { n.m_sockets[2].setEntry("option", "mtu", "1"); }},
        {"service name", [](NetworkSubSystemSettings& n) { n.m_services[1].setValue("name", "x"); }},
        {"protocol property", [](NetworkSubSystemSettings& n) { n.m_protocols[6].setEntry("property", "ordering", "1"); }},
        {"technology parameter",
         [](NetworkSubSystemSettings& n) { n.m_networkTechnologies[1].setEntry("parameter", "active", "yes"); }},
        {"address", [](NetworkSubSystemSettings& n) { n.m_addresses[0].setValue("name", "x"); }},
    };
    for (const Case& c : cases) {
        // Each row gets a new subsystem, so a mark left by one change cannot hide another change
        // that goes untracked.
        NetworkSubSystemSettings network;
        network.createMultiSubsection("stream", "pinger");
        network.createMultiSubsection("socket", "rdp");
        network.createMultiSubsection("service", "pinger");
        network.createMultiSubsection("protocol", "rudp");
        network.createMultiSubsection("networktechnology", "common");
        network.createMultiSubsection("address");
        // Creating instances, with the gaps filled on the way, does not count as a change; the
        // setter called by the row does.
        EXPECT_FALSE(network.isModified()) << c.what;
        c.change(network);
        // The change was made below the subsystem, so the answer has to take in the instances of
        // its lists and the priority embedded in a stream.
        EXPECT_TRUE(network.isModified()) << c.what;
        // Clearing must reach down as far as the question does, or the next check would still see
        // the mark.
        network.clearModified();
        EXPECT_FALSE(network.isModified()) << c.what;
    }
}

} // namespace
