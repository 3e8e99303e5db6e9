#pragma once

#include "kz/network/kzQoSInfo.h"

#include <cstdint>

namespace kz::online {

// A connection's measured quality as one of five grades and warning bits, for the menus and the
// logs.
struct ConnectionQuality {
    enum Type : int32_t { TypeNone = 0, TypeBad = 1, TypeMediocre = 2, TypeOk = 3, TypeGood = 4, TypeExcellent = 5 };

    static constexpr uint32_t FlagError = 2;
    static constexpr uint32_t FlagStrictNAT = 4;
    static constexpr uint32_t FlagPacketLoss = 8;
    static constexpr uint32_t FlagHighLatency = 16;

    int32_t m_type = TypeNone;
    uint32_t m_flags = 0;

    ConnectionQuality() = default;
    explicit ConnectionQuality(const network::QoSInfo& qos);
    // The grade capped by the back end's NAT kind (1 none, 2 port kept, 3 port changed, 0 unknown);
    // kind 3 also sets FlagStrictNAT.
    ConnectionQuality(const network::QoSInfo& qos, int32_t natKind);

    // TypeNone without a bandwidth measurement or with an error; else the best grade whose loss,
    // bandwidth and round-trip limits the record meets.
    static int32_t rate(const network::QoSInfo& qos);
    // "TypeNone" ... "TypeExcellent"; "<invalid>" past the last.
    static const char* getTypeName(int32_t type);

private:
    static uint32_t flagsOf(const network::QoSInfo& qos);
};

} // namespace kz::online
