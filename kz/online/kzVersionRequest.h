#pragma once

#include "kz/online/kzRequest.h"

#include <cstdint>

namespace kz::online {

// Asks the online server for its version: group 0, type 1, sent with no routing target.
class VersionRequest : public Request {
public:
    static constexpr uint8_t kGroup = 0;
    static constexpr uint8_t kType = 1;

    VersionRequest()
    {
        m_group = kGroup;
        m_type = kType;
    }

    const char* getTypeName() const override { return "TypeVersionInfo"; }

    void save(ByteWriter& out) const
    {
        saveHeader(out);
        out.u32(m_request);
    }

    // The server's side of the protocol defines it; the client leaves it 0.
    uint32_t m_request = 0;
};

} // namespace kz::online
