#pragma once

#include "kz/base/kzMessage.h"

namespace kz::online {

// A message this machine sends to the online server.
class Request : public Message {};

} // namespace kz::online
