/*
 * Builds the message for a rejected HTTP status; the unsigned cast makes a negative status such as
 * -1 read 4294967295.
 */
#include "client-sdk/private/hovservices/http/UnexpectedStatus.h"

#include "ViroriDeze/Platform/Core/StringStream.h"

namespace hs {

Vexmar::String unexpectedStatusText(Vexmar::qInt32 iStatus)
{
    Vexmar::StringStream text;
    text << "Expected HTTP status code 200. Received " << static_cast<Vexmar::qUnsignedInt32>(iStatus);
    return Vexmar::String(text.CStr());
}

} // namespace hs
