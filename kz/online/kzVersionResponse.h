#pragma once

#include "kz/base/kzString.h"
#include "kz/online/kzResponse.h"

#include <cstdint>

namespace kz::online {

// The online server's version, group 0 type 1: the header (with a routing target when its flags
// carry one), three fields of the server's own, then the version as a u16 byte count and its
// bytes. Every field is read as far as the packet goes; a text longer than the packet takes the
// bytes present.
class VersionResponse : public Response {
public:
    VersionResponse()
    {
        m_group = 0;
        m_type = 1;
    }

    const char* getTypeName() const override { return "TypeVersionInfo"; }

    void load(ByteReader& in);

    uint32_t m_response = 0;
    uint8_t m_responseByte0 = 0;
    uint8_t m_responseByte1 = 0;
    String m_version;
};

} // namespace kz::online
