#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace hs {

// "Expected HTTP status code 200. Received " + the status, for the requests that accept only 200.
Vexmar::String unexpectedStatusText(Vexmar::qInt32 iStatus);

} // namespace hs
