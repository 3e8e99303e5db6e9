/*
 * Turns a QoS record into a grade and a set of warning bits. The two are worked out independently
 * from the same record, and a known NAT kind can lower the grade but not raise it.
 */
#include "kz/online/kzConnectionQuality.h"

#include <algorithm>

namespace kz::online {

namespace {

// Indexed by the Type value, so the order has to follow the enum.
const char* const kTypeNames[] = {"TypeNone", "TypeBad", "TypeMediocre", "TypeOk", "TypeGood", "TypeExcellent"};

struct Grade {
    int32_t type;
    float maxLoss;
    uint32_t minBandwidth;
    uint32_t maxRoundTrip;
};

// Best first; the first whose limits the record meets.
constexpr Grade kGrades[] = {
    {ConnectionQuality::TypeExcellent, 0.01f, 65536, 80},
    {ConnectionQuality::TypeGood, 0.02f, 65536, 120},
    {ConnectionQuality::TypeOk, 0.06f, 32768, 160},
    {ConnectionQuality::TypeMediocre, 0.1f, 16384, 240},
};

// Kinds other than 1 to 3, the unknown 0 among them, are capped at TypeOk.
int32_t capOfNATKind(int32_t natKind)
{
    switch (natKind) {
    case 1:
        return ConnectionQuality::TypeExcellent;
    case 2:
        return ConnectionQuality::TypeGood;
    case 3:
        return ConnectionQuality::TypeMediocre;
    default:
        return ConnectionQuality::TypeOk;
    }
}

} // namespace

ConnectionQuality::ConnectionQuality(const network::QoSInfo& qos) : m_type(rate(qos)), m_flags(flagsOf(qos)) {}

// The minimum works because the Type values rise with quality. An excellent record with kind 3
// gives min(5, 2), TypeMediocre; TypeNone stays TypeNone under every cap.
ConnectionQuality::ConnectionQuality(const network::QoSInfo& qos, int32_t natKind)
    : m_type(std::min(rate(qos), capOfNATKind(natKind))), m_flags(flagsOf(qos) | (natKind == 3 ? FlagStrictNAT : 0u))
{
}

int32_t ConnectionQuality::rate(const network::QoSInfo& qos)
{
    if (!qos.isProbed() || (qos.m_flags & network::QoSInfo::kFlagError) != 0)
        return TypeNone;
    // A loss that is not a number fails every comparison and so every grade.
    for (const Grade& grade : kGrades)
        if (qos.m_packetLoss <= grade.maxLoss && qos.m_bandwidth >= grade.minBandwidth &&
            qos.m_medianRoundTrip <= grade.maxRoundTrip)
            return grade.type;
    return TypeBad;
}

const char* ConnectionQuality::getTypeName(int32_t type)
{
    return type >= TypeNone && type <= TypeExcellent ? kTypeNames[type] : "<invalid>";
}

uint32_t ConnectionQuality::flagsOf(const network::QoSInfo& qos)
{
    uint32_t flags = 0;
    // Not tied to the grade limits: a round trip of 230 can still be TypeMediocre and carry this
    // flag.
    if (qos.m_medianRoundTrip >= 220)
        flags |= FlagHighLatency;
    if (qos.m_packetLoss >= 0.05f)
        flags |= FlagPacketLoss;
    if ((qos.m_flags & network::QoSInfo::kFlagError) != 0)
        flags |= FlagError;
    return flags;
}

} // namespace kz::online
