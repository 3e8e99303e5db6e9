/*
 * Checks how messages are laid out as bytes and read back. The tests fill a message, turn it into
 * bytes through saved(), compare these with a hand-written list, and pass them to loaded() or a
 * stream's own load to compare the fields. The layout is four header bytes (group, type, sender,
 * flags), a target that depends on the flags, the class's own fields and, for streams, a payload
 * up to the end of the data. Log text is captured where a target type should, or should not, be
 * reported.
 */
#include "kz/base/kzMessage.h"
#include "kz/base/kzMessageStream.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace messagetest {
namespace {

using kz::Message;
using Target = kz::Message::Target;
using Bytes = std::vector<uint8_t>;

// A message class with one byte and one 32-bit field.
class Reset : public Message {
public:
    static constexpr const char* kFullName = "StateSynchronizer::MessageTypeStateReset";

    Reset()
    {
        // These become the first two bytes of the saved data, 0x04 and 65.
        m_group = 4;
        m_type = 65;
    }
    const char* getTypeName() const override { return shortName(kFullName); }

    void save(kz::ByteWriter& out) const
    {
        // The header comes first and the fields follow in the order load reads them, since the
        // bytes carry no names or lengths to sort them out by.
        saveHeader(out);
        out.u8(m_kind).u32(m_tick);
    }
    void load(kz::ByteReader& in)
    {
        loadHeader(in);
        // A field cut short keeps its old value in the bytes that did not arrive, which the tests
        // of cut data rely on.
        readField(in, m_kind);
        readField(in, m_tick);
    }

    uint8_t m_kind = 0;
    uint32_t m_tick = 0;
};

class Plain : public Message {
public:
    const char* getTypeName() const override { return shortName("Plain"); }
};

template <typename M>
Bytes saved(const M& message)
{
    // Far larger than the longest message here, 14 fixed bytes and 1000 of payload; the buffer is
    // cut to the writer's position afterwards, so the result's size is the saved length.
    Bytes bytes(200000);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    message.save(out);
    EXPECT_TRUE(out.ok());
    bytes.resize(static_cast<size_t>(out.position()));
    return bytes;
}

// Returns the read position, so a test can tell how many bytes load consumed.
template <typename M>
int loaded(const Bytes& bytes, M& message)
{
    kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()));
    message.load(in);
    return in.position();
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MessageTest, HeaderAndTargetAreWrittenByteExactAndReadBack)
{
    // The kind, then the tick with its lowest byte first: 0x44332211 is written as 11 22 33 44.
    const Bytes body{0x7A, 0x11, 0x22, 0x33, 0x44};
    struct Case {
        const char* name;
        uint8_t flags;
        uint32_t type;
        uint32_t id;
        Bytes target;        // the bytes between header and body
        Target received;     // what the receiver's target becomes (from TypeNone)
        const char* saveLog; // expected in the sender's log, or null for none
        const char* loadLog;
    };
    // Flags 0x00 and 0x02 write no target; the other flag values here do. A target is one type
    // byte, and sub-group and group-excluding add a 32-bit id, low byte first: 0x8001 becomes 01
    // 80 00 00. Host, peers, none and the unknown type 9 write the type byte alone, so the id 9
    // set on the host target does not reach the receiver.
    const Case cases[] = {
        {"default mode", 0x00, Target::TypeSubGroup, 5, {}, Target(), nullptr, nullptr},
        {"direct", 0x02, Target::TypeMember, 8, {}, Target(), nullptr, nullptr},
        {"relay to sub-group", 0x03, Target::TypeSubGroup, 5, {0x06, 0x05, 0x00, 0x00, 0x00}, Target(), nullptr, nullptr},
        {"through host to host", 0x01, Target::TypeHost, 9, {0x01}, Target(Target::TypeHost),
         "Saving target type when sending to host", "Loading target type when receiving from host"},
        {"through host, no target", 0x01, Target::TypeNone, 0, {0x00}, Target(),
         "Unhandled target type 0 when saving", "Unhandled target type 0 when loading"},
        {"out of range", 0x03, 9, 0, {0x09}, Target(9), "Unhandled target type 9 when saving",
         "Unhandled target type 9 when loading"},
        {"routable default", 0x04, Target::TypeGroupExcluding, 0x8001, {0x05, 0x01, 0x80, 0x00, 0x00}, Target(), nullptr,
         nullptr},
        {"routed peers", 0x0B, Target::TypePeers, 3, {0x02}, Target(Target::TypePeers), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset sent;
        sent.m_sender = 2;
        sent.m_flags = c.flags;
        sent.m_target.m_type = c.type;
        sent.m_target.m_id = c.id;
        sent.m_kind = 0x7A;
        sent.m_tick = 0x44332211;
        Target expected = c.received;
        // Five bytes mean that type and id both travelled, so the receiver ends with the sender's
        // whole target; otherwise the table says what arrives.
        if (c.target.size() == 5) {
            expected = sent.m_target;
        }

        // Finished before loading starts, so that text logged by load is not taken for the
        // sender's.
        zvtest::LogCapture saveLog;
        const Bytes bytes = saved(sent);
        const std::string saveText = saveLog.finish();
        EXPECT_EQ(bytes, (Bytes{0x04, 65, 0x02, c.flags} + c.target + body));
        if (c.saveLog != nullptr)
            EXPECT_NE(saveText.find(c.saveLog), std::string::npos) << saveText;
        else
            EXPECT_EQ(saveText, "");

        zvtest::LogCapture loadLog;
        Reset received;
        // Unlike the 2 that was sent, so the check below shows that the sender came from the data.
        received.m_sender = 0;
        EXPECT_EQ(loaded(bytes, received), static_cast<int>(bytes.size()));
        const std::string loadText = loadLog.finish();
        if (c.loadLog != nullptr)
            EXPECT_NE(loadText.find(c.loadLog), std::string::npos) << loadText;
        else
            EXPECT_EQ(loadText, "");
        EXPECT_EQ(received.m_group, 4);
        EXPECT_EQ(received.m_type, 65);
        EXPECT_EQ(received.m_sender, 2);
        EXPECT_EQ(received.m_flags, c.flags);
        EXPECT_EQ(received.m_target, expected);
        EXPECT_EQ(received.m_kind, 0x7A);
        EXPECT_EQ(received.m_tick, 0x44332211u);
    }
}

TEST(MessageTest, FieldsCutShortKeepTheBytesThatArrivedAndTheRestOfTheirValue)
{
    Reset sent;
    sent.m_kind = 0x7A;
    sent.m_tick = 0x44332211;
    const Bytes whole = saved(sent);
    // Four header bytes, one for the kind and four for the tick; the flags are 0, so no target
    // lies between. The cuts below count on this: 7 bytes leave two of the tick.
    ASSERT_EQ(whole.size(), 9u);

    // The tick cut after 2 bytes: low half from the data, high half as it was.
    Reset received;
    // Four different bytes show which came from where: 0xAABB stays on top, and the arrived 11 22
    // fill the low half as 0x2211.
    received.m_tick = 0xAABBCCDD;
    const Bytes cut(whole.begin(), whole.begin() + 7);
    EXPECT_EQ(loaded(cut, received), 7);
    EXPECT_EQ(received.m_kind, 0x7A);
    EXPECT_EQ(received.m_tick, 0xAABB2211u);

    // Data ending inside the header leaves every later field alone.
    Reset early;
    early.m_flags = 0x03;
    early.m_target = Target(Target::TypeGroup);
    early.m_kind = 9;
    early.m_tick = 10;
    // Only group and type arrive, so the sender keeps the 0xFF of a new message.
    const Bytes header(whole.begin(), whole.begin() + 2);
    EXPECT_EQ(loaded(header, early), 2);
    EXPECT_EQ(early.m_group, 4);
    EXPECT_EQ(early.m_sender, 0xFF);
    EXPECT_EQ(early.m_flags, 0x03);
    EXPECT_EQ(early.m_kind, 9);
    EXPECT_EQ(early.m_tick, 10u);

    // A target type announced by the flags but missing reads as TypeNone.
    Reset noTarget;
    // Starts from a group target to show that the missing type byte replaces it, unlike the plain
    // fields above, which keep their values.
    noTarget.m_target = Target(Target::TypeGroup);
    const Bytes flagsOnly{4, 65, 1, 0x01};
    zvtest::LogCapture log;
    EXPECT_EQ(loaded(flagsOnly, noTarget), 4);
    EXPECT_EQ(noTarget.m_target.m_type, Target::TypeNone);
    EXPECT_NE(log.finish().find("Unhandled target type 0 when loading"), std::string::npos);
}

TEST(MessageTest, TypeNamesAreTheTextAfterTheLastColon)
{
    EXPECT_STREQ(Reset().getTypeName(), "MessageTypeStateReset");
    EXPECT_STREQ(Plain().getTypeName(), "Plain");
    EXPECT_STREQ(Message().getTypeName(), "");
    EXPECT_STREQ(kz::MessageStream().getTypeName(), "");
    EXPECT_STREQ(kz::TMessageStream<Reset>().getTypeName(), "MessageTypeStateReset");
    // A colon at the very end leaves no text after it; a name without a colon, such as Plain, is
    // kept whole.
    EXPECT_STREQ(Message::shortName("a::b:"), "");

    const char* names[] = {"TypeNone", "TypeHost", "TypePeers", "TypeMember", "TypeGroup", "TypeGroupExcluding",
                           "TypeSubGroup", "<invalid>"};
    // Types 0 to 6 have names, and 7 is the first value past them.
    for (uint32_t type = 0; type < 8; ++type)
        EXPECT_STREQ(Target::getTypeName(type), names[type]);
    EXPECT_STREQ(Target::getTypeName(0xFFFFFFFFu), "<invalid>");

    const Message fresh;
    EXPECT_EQ(fresh.m_group, 0);
    EXPECT_EQ(fresh.m_type, 0);
    EXPECT_EQ(fresh.m_sender, 0xFF);
    EXPECT_EQ(fresh.m_flags, 0);
    EXPECT_EQ(fresh.m_target, Target());
    EXPECT_EQ(fresh.m_sendOption, 0u);
}

TEST(MessageStreamTest, ThePayloadFollowsTheFixedFieldsToTheEndOfTheData)
{
    for (uint32_t size : {0u, 1u, 1000u}) {
        SCOPED_TRACE(size);
        kz::TMessageStream<Reset> sent;
        sent.m_flags = 0x03;
        sent.m_target = Target(Target::TypeMember);
        sent.m_target.m_id = 0x8000;
        sent.m_kind = 1;
        sent.m_tick = 77;
        Bytes payload(size);
        for (uint32_t i = 0; i < size; ++i)
            payload[i] = static_cast<uint8_t>(i * 7 + 3);
        sent.setPayload(payload.data(), size);
        Bytes bytes = saved(sent);
        // Fourteen bytes: header 4, target type and id 5, kind 1, tick 4. The sender is the
        // untouched 0xFF, and the id 0x8000 is 00 80 00 00.
        const Bytes fixed{4, 65, 0xFF, 0x03, 0x03, 0x00, 0x80, 0x00, 0x00, 1, 77, 0, 0, 0};
        ASSERT_EQ(bytes, fixed + payload);

        // Received in a larger window, at a read position past an earlier message.
        Bytes window(8 + bytes.size() + 16, 0xEE);
        // With a payload of 1 byte, the message fills bytes 8 to 22 of a 39-byte window, so load
        // gets 23 as the end and 8 as the position.
        std::copy(bytes.begin(), bytes.end(), window.begin() + 8);
        kz::TMessageStream<Reset> got;
        got.load(window.data(), static_cast<uint32_t>(window.size()), static_cast<uint32_t>(8 + bytes.size()), 8);
        EXPECT_EQ(got.m_target, sent.m_target);
        EXPECT_EQ(got.m_tick, 77u);
        // The stream refers to the caller's bytes and does not own them, so window has to outlive
        // got, including the save below.
        EXPECT_EQ(got.getData(), window.data());
        EXPECT_EQ(got.getCapacity(), window.size());
        EXPECT_EQ(got.getPosition(), 8 + fixed.size());
        EXPECT_EQ(got.getRemaining(), size);
        EXPECT_FALSE(got.isOwned());
        // Forwarded, it writes the same bytes: nothing after the fixed fields when empty.
        EXPECT_EQ(saved(got), bytes);
    }
}

TEST(MessageStreamTest, AWindowEndingInsideTheFixedFieldsStopsAtItsEnd)
{
    const Bytes bytes{0, 9, 3, 0x02, 0xAB};
    Bytes window = bytes;
    kz::MessageStream got;
    // The end is 3 though the buffer holds 5 bytes, so the flags byte 0x02 at index 3 is not read
    // and the flags stay 0.
    got.load(window.data(), static_cast<uint32_t>(window.size()), 3, 0);
    EXPECT_EQ(got.m_type, 9);
    EXPECT_EQ(got.m_sender, 3);
    EXPECT_EQ(got.m_flags, 0);
    EXPECT_EQ(got.getPosition(), 3u);
    EXPECT_EQ(got.getRemaining(), 0u);

    // An end past the capacity and a position past the end are held inside the window.
    kz::MessageStream clamped;
    clamped.load(window.data(), 4, 99, 50);
    EXPECT_EQ(clamped.getEnd(), 4u);
    EXPECT_EQ(clamped.getPosition(), 4u);
}

} // namespace
} // namespace messagetest
