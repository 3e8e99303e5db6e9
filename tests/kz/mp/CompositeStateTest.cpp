/*
 * Checks how a composite of several network objects crosses the wire: the root state as full
 * floats, then a count and a quantised entry for each due member. A local composite is given
 * states and a tick, which makes members due, and saveState writes them and empties the due list.
 * The bytes are compared with a hand-made image or fed, whole or damaged, to a remote composite,
 * whose members take the states and count the loads. Both sides need the same range, since the
 * entries carry scaled integers without their scale.
 */
#include "NetworkObjectDoubles.h"

#include "kz/mp/kzLocalCompositeObject.h"
#include "kz/mp/kzQuaternionQuantizer.h"
#include "kz/mp/kzRemoteCompositeObject.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateWriter.h"
#include "kz/mp/kzVectorQuantizer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kz::Quaternion;
using kz::Vector3;
using kz::mp::LocalCompositeObject;
using kz::mp::LocalObject;
using kz::mp::NetworkObject;
using kz::mp::RemoteCompositeObject;
using kz::mp::StateReader;
using kz::mp::StateWriter;
using MState = mptest::State;
using mptest::TestRemote;

using Bytes = std::vector<unsigned char>;

Bytes f32(float v)
{
    unsigned char b[4];
    std::memcpy(b, &v, 4); // the test machine is little-endian, as the format
    return Bytes(b, b + 4);
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A local composite of two plain members with a range of 100, started at tick 0.
struct LocalPair {
    LocalCompositeObject composite;
    LocalObject* members[2];

    LocalPair()
    {
        composite.setRange(Vector3<float>(100, 100, 100));
        for (LocalObject*& m : members) {
            m = new LocalObject();
            composite.addMember(m);
        }
        // Runs after the members are added, since it is what gives them their period; a member
        // without one never falls due.
        composite.init(0);
    }
    // Also runs after a test has reset the composite itself, so reset must bear being called more
    // than once.
    ~LocalPair() { composite.reset(); }

    Bytes save()
    {
        // The largest image saved here takes 192 bytes: 54 for the root and count, and six entries
        // of 23.
        unsigned char buffer[1024];
        StateWriter writer(buffer, sizeof buffer);
        composite.saveState(writer);
        return Bytes(buffer, buffer + writer.position());
    }
};

// A remote composite of two counting members with a range of 100, started at tick 0.
struct RemotePair {
    RemoteCompositeObject composite;
    TestRemote* members[2];

    RemotePair()
    {
        composite.setRange(Vector3<float>(100, 100, 100));
        for (TestRemote*& m : members) {
            m = new TestRemote();
            composite.addMember(m);
        }
        composite.init(0);
    }
    ~RemotePair() { composite.reset(); }

    // The tick comes from the caller, not from the bytes, and is what the loaded states are
    // stamped with.
    void load(const Bytes& bytes, uint32_t tick)
    {
        StateReader reader(bytes.data(), static_cast<int>(bytes.size()));
        composite.setInitialState(reader, tick);
    }
};

TEST(Quantizers, ValuesAreClampedScaledAndRestoredInSteps)
{
    kz::mp::StateQuantizers q;
    q.setup(Vector3<float>(100, 100, 100));
    unsigned char buffer[32];
    StateWriter writer(buffer, sizeof buffer);
    q.m_position.write(writer, Vector3<float>(150, -150, 0.5f));
    q.m_rotation.write(writer, Quaternion<float>(0, 0, 0, 1));
    ASSERT_EQ(writer.position(), 10);
    // Scaled by 327.67 and cut towards zero: 150 is clamped to 100 and gives 32767 (FF 7F), -150
    // gives -32767 (01 80), and 0.5 gives 163.8, stored as 163 (A3 00). The rotation takes one
    // byte per component, with 1 stored as 127.
    const unsigned char expected[10] = {0xFF, 0x7F, 0x01, 0x80, 0xA3, 0x00, 0x00, 0x00, 0x00, 0x7F};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 10));

    StateReader reader(buffer, 10);
    const Vector3<float> p = q.m_position.read(reader);
    // 32767 times the float step lands just under 100, so the limit does not come back exactly.
    EXPECT_EQ(p.x, 99.99999f);
    EXPECT_EQ(p.y, -99.99999f);
    EXPECT_NEAR(p.z, 0.5f, q.m_position.getChannel(2).m_step);
    EXPECT_EQ(q.m_rotation.read(reader), Quaternion<float>(0, 0, 0, 1));
}

TEST(Quantizers, SetupFollowsRangeBitsAndSign)
{
    struct Case {
        float range;
        int bits;
        int signBits;
        float minimum;
        float scale;
    };
    // The scale is the largest stored integer divided by the range: 32767 / 100, 127 / 50 and,
    // without a sign bit, 255 / 1. Without a sign bit the minimum is 0 instead of the negated
    // range.
    for (const Case& c : {Case{100, 16, 1, -100, 327.67f}, Case{50, 8, 1, -50, 2.54f}, Case{1, 8, 0, 0, 255.0f}}) {
        kz::mp::QuantizerChannel channel;
        channel.setup(c.range, c.bits, c.signBits);
        EXPECT_EQ(channel.m_minimum, c.minimum);
        EXPECT_EQ(channel.m_maximum, c.range);
        EXPECT_FLOAT_EQ(channel.m_scale, c.scale);
        EXPECT_FLOAT_EQ(channel.m_step * channel.m_scale, 1.0f);
        EXPECT_EQ(channel.m_base, 0.0f);
    }
    kz::mp::QuantizerChannel channel;
    channel.setup(1, 8, 1);
    // NaN fails every ordered comparison, so clamping alone need not catch it, and converting it
    // to an integer is undefined in C++; it has to give 0.
    EXPECT_EQ(channel.quantize(std::nanf("")), 0);
    // -0.999 * 127 is -126.87, which is cut towards zero, not rounded to -127.
    EXPECT_EQ(channel.quantize(-0.999f), -126);
}

TEST(CompositeState, TwoMembersAreWrittenByteForByte)
{
    LocalPair local;
    local.composite.setTick(0); // both members fall due at their start
    MState& root = local.composite.getCurrentState();
    root.m_position = Vector3<float>(1, 2, 3);
    root.m_linearVelocity = Vector3<float>(0, 0, -1);
    MState& a = local.members[0]->getCurrentState();
    a.m_position = Vector3<float>(1, -1, 0);
    a.m_linearVelocity = Vector3<float>(50, 0, -150);
    a.m_angularVelocity = Vector3<float>(10, -50, 0);
    MState& b = local.members[1]->getCurrentState();
    b.m_position = Vector3<float>(0, 150, 0);
    b.m_rotation = Quaternion<float>(0.6f, 0, 0, 0.8f);

    const Bytes zero4 = f32(0);
    // The root takes 13 floats, 52 bytes, and the count 2. An entry takes 23: a 4-byte id, 6 for
    // position, 6 for velocity, 4 for rotation and 3 for angular velocity. The angular velocity
    // has a range of 50, so 10 * 2.54 gives 25; rotation 0.6 * 127 gives 76. Values beyond a range
    // are clamped, as with the velocity of -150.
    const Bytes expected = cat({
        f32(1), f32(2), f32(3),              // root position
        zero4, zero4, f32(-1),               // root linear velocity
        zero4, zero4, zero4, f32(1),         // root rotation
        zero4, zero4, zero4,                 // root angular velocity
        {0x02, 0x00},                        // two entries
        {0x00, 0x00, 0x00, 0x00},            // member 0
        {0x47, 0x01, 0xB9, 0xFE, 0x00, 0x00}, //   position 327, -327, 0
        {0xFF, 0x3F, 0x00, 0x00, 0x01, 0x80}, //   velocity 16383, 0, -32767
        {0x00, 0x00, 0x00, 0x7F},            //   rotation
        {0x19, 0x81, 0x00},                  //   angular velocity 25, -127, 0
        {0x01, 0x00, 0x00, 0x00},            // member 1
        {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x00}, //   position 0, 32767, 0
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, //   velocity
        {0x4C, 0x00, 0x00, 0x65},            //   rotation 76, 0, 0, 101
        {0x00, 0x00, 0x00},                  //   angular velocity
    });
    zvtest::LogCapture log;
    const Bytes written = local.save();
    EXPECT_EQ(written, expected);
    EXPECT_NE(log.finish().find("Saving composite state of 2 objects at tick 0"), std::string::npos);

    // The other peer restores both members from the same bytes.
    RemotePair remote;
    remote.load(written, 8);
    const MState& ra = remote.members[0]->getNewestState();
    const float step = remote.composite.getQuantizers().m_position.getChannel(0).m_step;
    EXPECT_EQ(ra.m_tick, 8u);
    EXPECT_NEAR(ra.m_position.x, 1.0f, step);
    EXPECT_NEAR(ra.m_position.y, -1.0f, step);
    EXPECT_NEAR(ra.m_linearVelocity.z, -100.0f, 0.01f);
    EXPECT_NEAR(ra.m_angularVelocity.y, -50.0f, 0.01f);
    const MState& rb = remote.members[1]->getNewestState();
    EXPECT_EQ(rb.m_position.y, 99.99999f);
    EXPECT_NEAR(rb.m_rotation.x, 0.6f, 0.01f);
    // 76 and 101 over 127 give a length of about 0.995, so the rotation has to be normalised again
    // on reading.
    EXPECT_NEAR(rb.m_rotation.getLength(), 1.0f, 1e-6f);
    EXPECT_EQ(remote.composite.getNewestState().m_position, Vector3<float>(1, 2, 3));
}

TEST(CompositeState, WithoutDueMembersOnlyTheRootAndAZeroCountAreWritten)
{
    LocalPair local;
    local.composite.setTick(0);
    local.save();
    const Bytes second = local.save();
    ASSERT_EQ(second.size(), 54u);
    EXPECT_EQ(second[52], 0);
    EXPECT_EQ(second[53], 0);
}

TEST(CompositeState, MembersDueSeveralTimesAreWrittenEachTimeWithTheirLatestState)
{
    LocalPair local;
    local.composite.setTick(0);
    local.save();
    for (uint32_t tick = 1; tick <= 12; ++tick) {
        local.composite.setTick(tick);
        // Set after setTick, which shows that falling due does not copy the state: it is read when
        // saving. Each member falls due three times, and its three entries all carry the position
        // of tick 12, 12 * 327.67 cut to 3932.
        local.members[0]->getCurrentState().m_position = Vector3<float>(float(tick), 0, 0);
        local.members[1]->getCurrentState().m_position = Vector3<float>(0, float(tick), 0);
    }
    const Bytes bytes = local.save();
    ASSERT_EQ(bytes.size(), 54u + 6 * 23);
    EXPECT_EQ(bytes[52], 6);
    for (int entry = 0; entry < 6; ++entry) {
        const unsigned char* e = &bytes[54 + entry * 23];
        EXPECT_EQ(e[0], entry % 2) << entry;
        EXPECT_EQ(0, std::memcmp(e, &bytes[54 + (entry % 2) * 23], 23)) << entry;
    }
    // The latest state: 12 units, quantised.
    EXPECT_EQ(bytes[54 + 4] | bytes[54 + 5] << 8, 3932);
}

TEST(CompositeState, BadMemberEntriesAreDroppedWithoutHarm)
{
    LocalPair local;
    local.composite.setTick(0);
    local.members[0]->getCurrentState().m_position = Vector3<float>(7, 0, 0);
    const Bytes good = local.save(); // root, n = 2, two entries
    const Bytes root(good.begin(), good.begin() + 52);
    const Bytes entry0(good.begin() + 54, good.begin() + 77);
    Bytes foreign = entry0;
    foreign[0] = 7; // an id beyond the members
    Bytes atCount = entry0;
    atCount[0] = 2;

    struct Case {
        const char* name;
        Bytes bytes;
        int loads0;
        int loads1;
    };
    // Reading stops at the first bad id: the valid entry after id 2 is not loaded either. A count
    // of 65535 loads the one entry present and then ends with the bytes. Half a count loads
    // nothing. The cut-off entry keeps its id and 5 of its 19 value bytes, and still counts as a
    // load.
    const Case cases[] = {
        {"whole", good, 1, 1},
        {"short count", cat({root, {0x02}}), 0, 0},
        {"count far beyond the entries", cat({root, {0xFF, 0xFF}, entry0}), 1, 0},
        {"id beyond the members", cat({root, {0x01, 0x00}, foreign}), 0, 0},
        {"id at the member count", cat({root, {0x02, 0x00}, atCount, entry0}), 0, 0},
        {"cut-off entry", cat({root, {0x01, 0x00}, Bytes(entry0.begin(), entry0.begin() + 9)}), 1, 0},
        {"no bytes", Bytes(), 0, 0},
    };
    for (const Case& c : cases) {
        RemotePair remote;
        remote.load(c.bytes, 40);
        EXPECT_EQ(remote.members[0]->m_loads, c.loads0) << c.name;
        EXPECT_EQ(remote.members[1]->m_loads, c.loads1) << c.name;
        // Members are applied once each, even those for which no entry arrived.
        remote.composite.update(41, 0);
        remote.composite.applyState();
        EXPECT_EQ(remote.members[0]->m_applied, 1) << c.name;
    }
    // A cut-off entry keeps what arrived: the position's x; the rest reads as zero.
    RemotePair remote;
    // Six bytes hold the id and x: 7 * 327.67 is stored as 2293 and returns as about 6.998.
    remote.load(cat({root, {0x01, 0x00}, Bytes(entry0.begin(), entry0.begin() + 6)}), 40);
    const MState& s = remote.members[0]->getNewestState();
    EXPECT_NEAR(s.m_position.x, 7.0f, 0.01f);
    EXPECT_EQ(s.m_linearVelocity, Vector3<float>(0, 0, 0));
}

TEST(CompositeReset, MembersAreDroppedAndNumberingStartsAgain)
{
    LocalPair local;
    local.composite.setTick(0);
    local.composite.reset();
    EXPECT_EQ(local.composite.getMemberCount(), 0);
    EXPECT_EQ(local.composite.getNextMemberId(), 0u);
    EXPECT_TRUE(local.composite.getDueMembers().isEmpty());
    auto* member = new LocalObject();
    local.composite.addMember(member);
    EXPECT_EQ(member->getId(), 0u);
    // A member that was never initialised has no period: it is never due (and divides nothing).
    local.composite.setTick(5);
    EXPECT_TRUE(local.composite.getDueMembers().isEmpty());
    EXPECT_EQ(member->getSettings().getOption(NetworkObject::Settings::OptionExtrapolationCap), 10);
    // The composite can be started again after a reset; its own cap is separate from the member's
    // 10 above.
    local.composite.init(4);
    EXPECT_EQ(local.composite.getSettings().getOption(NetworkObject::Settings::OptionExtrapolationCap), 60);
}

} // namespace
