/*
 * Builds the outcome value of a result and formats it for traces.
 */
#include "client-sdk/private/hovservices/core/ErrorDetails.h"

#include "ViroriDeze/Platform/Core/StringStream.h"

#include <cstdio>

namespace hs {

ErrorDetails::ErrorDetails(Vexmar::qResult iCode, const Vexmar::String& strDescription, const Vexmar::qChar* szFilename,
                           Vexmar::qInt32 iLine)
    : code(iCode), description(strDescription), filename(szFilename), line(iLine)
{
}

Vexmar::String ErrorDetails::toString() const
{
    Vexmar::StringStream text;
    text << "ErrorDetails: ";
    // Without a file name the line number is left out too, as in "ErrorDetails: Details: N/A
    // [0xffffffff]" for a default value.
    if (filename.GetLength() != 0)
        text << "Filename: " << filename << " (Line #" << static_cast<Vexmar::qUnsignedInt32>(line) << "), ";
    // A 32-bit code needs at most 8 hex digits and the terminator.
    char szCode[16];
    std::snprintf(szCode, sizeof(szCode), "%x", static_cast<unsigned>(code));
    text << "Details: " << description << " [0x" << szCode << "]";
    return Vexmar::String(text.CStr());
}

} // namespace hs
