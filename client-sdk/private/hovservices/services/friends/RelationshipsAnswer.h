#pragma once

#include "client-sdk/private/hovservices/core/ErrorDetails.h"
#include "client-sdk/private/hovservices/services/friends/FriendInfo.h"

namespace hs {

// Reads the friends service's relationships answer: one entry per valid element appended to the
// list. Success, 0x81000203 when some elements were dropped (the others are kept), or 0x8100005C
// when the body is not JSON. No file or line is set: the caller completes with its own.
ErrorDetails readRelationshipsAnswer(const Vexmar::String& body, FriendsList& list);

} // namespace hs
