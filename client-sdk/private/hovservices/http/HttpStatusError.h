#pragma once

#include "client-sdk/private/hovservices/core/ErrorDetails.h"

namespace hs {

// The outcome an HTTP status stands for: success for 200 and 202, a code of its own for the known
// failures, 0x81000050 "HTTP failure" for any other.
ErrorDetails getHttpStatusError(Vexmar::qInt32 iStatus);

} // namespace hs
