#pragma once

#include <cstdint>

namespace kz::online {

// The display name of a NAT type as the online client reports it, for diagnostic lines.
const char* getNATTypeName(std::uint32_t natType);

} // namespace kz::online
