#pragma once

#include "client-sdk/private/hovservices/core/ErrorDetails.h"

namespace hs {

struct PlayerCredentials;

// Reads the log-in service's answer, an object whose one member ("LogInResult") holds the token and
// the account id, into the credentials. Success, or 0x8100005C with what was wrong (traced with the
// body). No file or line is set: the caller completes with its own.
ErrorDetails readLoginAnswer(const Vexmar::String& body, PlayerCredentials& credentials);

} // namespace hs
