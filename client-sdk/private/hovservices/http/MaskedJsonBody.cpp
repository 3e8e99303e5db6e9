/*
 * Writes a request body to the trace with its secrets masked.
 */
#include "client-sdk/private/hovservices/http/MaskedJsonBody.h"

#include "client-sdk/private/hovservices/http/SecretMask.h"

#include "ViroriDeze/Core/TraceLine.h"

namespace hs {

void MaskedJsonBody::Trace(Vexmar::qUnsignedInt32 uiMask)
{
    // Names HTTPBody rather than the direct base HTTPStringBody, whose own version is thus
    // skipped.
    HTTPBody::Trace(uiMask);
    // TraceLine is not given the mask, so the category is checked here, which also saves parsing
    // the body for nothing.
    if (!Vexmar::TraceLog::Admits(uiMask))
        return;
    Vexmar::StringStream line;
    line << "Content: " << maskJsonSecrets(GetContent());
    Vexmar::TraceLine(line);
}

} // namespace hs
