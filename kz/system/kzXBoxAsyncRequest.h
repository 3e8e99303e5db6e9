#pragma once

// Runs on the online back end's client, no console service; named after the interface it stands in for.

#include "kz/system/kzAsyncRequest.h"

#include <cstdint>

namespace kz::system {

// The platform's request type, kept by the online layer's request processors.
class XBoxAsyncRequest : public kz::AsyncRequest {
public:
    XBoxAsyncRequest(uint8_t type, int32_t id) : AsyncRequest(type, id) {}
};

} // namespace kz::system
