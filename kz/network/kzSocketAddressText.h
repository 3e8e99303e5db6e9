#pragma once

#include "kz/base/kzString.h"
#include "kz/network/kzSocketAddress.h"

namespace kz::network {

// An address's text form, for a log line.
class SocketAddressText {
public:
    explicit SocketAddressText(const SocketAddress& address) { address.toString(m_text); }
    const char* get() const { return m_text.getData(); }

private:
    String m_text;
};

} // namespace kz::network
