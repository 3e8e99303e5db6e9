/*
 * Checks how measured loss, bandwidth and round trip become a connection grade with warning flags,
 * and how the QoS client stores what that grade is read from. Records built by hand are graded
 * directly, then under a NAT kind that can lower the result. The last test goes the longer way: it
 * writes a record into a client, installs that client as the shared instance and asks for the
 * local grade. No network is used, so each grade follows from the numbers in the test alone.
 */
#include "kz/online/kzConnectionQuality.h"
#include "kz/online/kzQoSClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace connectionquality {
namespace {

using kz::network::QoSInfo;
using kz::online::ConnectionQuality;
using kz::online::QoSClient;
using Q = ConnectionQuality;

// The flags default to a probed record because an unprobed one gets no grade, whatever its
// numbers; pass 0 to build that case.
QoSInfo record(float loss, uint32_t bandwidth, uint32_t rtt, uint32_t flags = QoSInfo::kFlagProbed)
{
    QoSInfo qos;
    qos.m_packetLoss = loss;
    qos.m_bandwidth = bandwidth;
    qos.m_medianRoundTrip = rtt;
    qos.m_flags = flags;
    return qos;
}

TEST(ConnectionQuality, GradesAndWarningsAtTheirBoundaries)
{
    // A grade needs loss, bandwidth and round trip all within its limits, so the worst of the
    // three decides. Excellent and good share the 65536 minimum, which is why 65535 drops straight
    // to ok. Warnings have thresholds of their own: 219 ms and 230 ms are both mediocre, but only
    // the latter is flagged. Comparisons with NaN are false, so that loss meets no grade's limit
    // and raises no warning either.
    struct Case {
        const char* name;
        QoSInfo qos;
        int32_t type;
        uint32_t flags;
    } const cases[] = {
        {"not measured", record(0.0f, 1000000, 10, 0), Q::TypeNone, 0},
        {"measurement error", record(0.0f, 1000000, 10, QoSInfo::kFlagProbed | QoSInfo::kFlagError), Q::TypeNone,
         Q::FlagError},
        {"excellent at every limit", record(0.01f, 65536, 80), Q::TypeExcellent, 0},
        {"81 ms", record(0.01f, 65536, 81), Q::TypeGood, 0},
        {"good at every limit", record(0.02f, 65536, 120), Q::TypeGood, 0},
        {"one byte short of excellent bandwidth", record(0.0f, 65535, 50), Q::TypeOk, 0},
        {"121 ms", record(0.02f, 65536, 121), Q::TypeOk, 0},
        {"ok at every limit", record(0.06f, 32768, 160), Q::TypeOk, Q::FlagPacketLoss},
        {"161 ms", record(0.0f, 65536, 161), Q::TypeMediocre, 0},
        {"230 ms", record(0.0f, 65536, 230), Q::TypeMediocre, Q::FlagHighLatency},
        {"219 ms warns of nothing", record(0.0f, 65536, 219), Q::TypeMediocre, 0},
        {"mediocre at every limit", record(0.1f, 16384, 240), Q::TypeMediocre, Q::FlagHighLatency | Q::FlagPacketLoss},
        {"241 ms", record(0.0f, 65536, 241), Q::TypeBad, Q::FlagHighLatency},
        {"loss of 5 %", record(0.05f, 65536, 50), Q::TypeOk, Q::FlagPacketLoss},
        {"too little bandwidth", record(0.0f, 16383, 50), Q::TypeBad, 0},
        {"a loss that is not a number", record(std::nanf(""), 1000000, 10), Q::TypeBad, 0},
    };
    for (const Case& c : cases) {
        const ConnectionQuality quality(c.qos);
        EXPECT_EQ(quality.m_type, c.type) << c.name;
        EXPECT_EQ(quality.m_flags, c.flags) << c.name;
    }
}

TEST(ConnectionQuality, TheNATKindCapsTheGrade)
{
    const QoSInfo excellent = record(0.0f, 100000, 20);
    // Kind 1 leaves the grade alone, 2 caps it at good, and 3 at mediocre with a warning. Values
    // outside 1 to 3 cap it at ok.
    struct Case {
        int32_t natKind;
        int32_t type;
        uint32_t flags;
    } const cases[] = {{1, Q::TypeExcellent, 0}, {2, Q::TypeGood, 0}, {3, Q::TypeMediocre, Q::FlagStrictNAT},
                       {0, Q::TypeOk, 0}, {7, Q::TypeOk, 0}};
    for (const Case& c : cases) {
        const ConnectionQuality quality(excellent, c.natKind);
        EXPECT_EQ(quality.m_type, c.type) << c.natKind;
        EXPECT_EQ(quality.m_flags, c.flags) << c.natKind;
    }
    // A cap never raises a grade.
    EXPECT_EQ(ConnectionQuality(record(0.0f, 20000, 200), 1).m_type, Q::TypeMediocre);
    EXPECT_STREQ(ConnectionQuality::getTypeName(Q::TypeExcellent), "TypeExcellent");
    EXPECT_STREQ(ConnectionQuality::getTypeName(6), "<invalid>");
}

class Recorder : public QoSClient::EventListener {
public:
    void onQoSEvent(int32_t kind, uint32_t) override { m_kinds.push_back(kind); }
    std::vector<int32_t> m_kinds;
};

TEST(QoSClient, StoresWhatItIsGivenAndGradesTheServerRecord)
{
    QoSClient client;
    EXPECT_EQ(client.getKind(), kz::online::OnlineClient::DescQoS);
    // Nothing fills the record on its own.
    EXPECT_FALSE(client.getServerRecord().isProbed());
    EXPECT_EQ(client.getServerRecord().m_flags & QoSInfo::kFlagComplete, 0u);
    EXPECT_EQ(client.getServerRecord().m_medianRoundTrip, 0u);
    EXPECT_EQ(client.getProbeTargets().capacity(), 2u);

    const uint32_t five[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(client.setProbeTargets(five, 5, 9), 0);
    EXPECT_EQ(client.getProbeTargets().capacity(), 5u);
    const uint32_t three[] = {7, 8, 9};
    client.setProbeTargets(three, 3, 4);
    // Fewer targets replace the earlier five but keep their storage.
    EXPECT_EQ(client.getProbeTargets().capacity(), 5u);
    EXPECT_EQ(client.getProbeTargets(), (std::vector<uint32_t>{7, 8, 9}));
    EXPECT_EQ(client.getProbeParameter(), 4u);

    Recorder first;
    Recorder second;
    // Raised with no listener set, this event is dropped, not kept for a later one.
    client.raise(QoSClient::EventMeasuring);
    client.setListener(&first);
    // There is one listener slot, so the second displaces the first.
    client.setListener(&second);
    client.raise(QoSClient::EventServerRecord);
    EXPECT_TRUE(first.m_kinds.empty());
    EXPECT_EQ(second.m_kinds, std::vector<int32_t>{QoSClient::EventServerRecord});

    // The local grade: the server record under the back end's NAT kind (0 without a log-in).
    EXPECT_EQ(QoSClient::getInstance(), nullptr);
    EXPECT_EQ(kz::online::getLocalConnectionQuality().m_type, Q::TypeNone);
    QoSClient::setInstance(&client);
    // These numbers alone would grade excellent; NAT kind 0 brings the result down to ok.
    client.getServerRecord() = record(0.0f, 100000, 20);
    EXPECT_EQ(kz::online::getLocalConnectionQuality().m_type, Q::TypeOk);
    // The client is local to this test, so the shared pointer must be cleared before it is
    // destroyed.
    QoSClient::setInstance(nullptr);
}

} // namespace
} // namespace connectionquality
