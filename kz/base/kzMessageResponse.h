#pragma once

#include "kz/base/kzMessage.h"

namespace kz {

// The base of a message that answers a request: its first header byte is 2.
class MessageResponse : public Message {
public:
    static constexpr uint8_t kResponseGroup = 2;
    MessageResponse() { m_group = kResponseGroup; }
};

} // namespace kz
