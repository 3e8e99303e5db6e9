/*
 * Maps NAT type codes 1 to 4 to fixed strings; 0 and anything above 4 give "NA".
 */
#include "kz/base/kzNATTypeName.h"

namespace kz::online {

const char* getNATTypeName(std::uint32_t natType)
{
    switch (natType) {
    case 1:
        return "Open";
    case 2:
        return "Moderate";
    case 3:
        return "Strict";
    case 4:
        return "Closed";
    default:
        return "NA";
    }
}

} // namespace kz::online
