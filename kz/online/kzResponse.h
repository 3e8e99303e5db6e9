#pragma once

#include "kz/base/kzMessage.h"

namespace kz::online {

// A message the online server answers with.
class Response : public Message {};

} // namespace kz::online
