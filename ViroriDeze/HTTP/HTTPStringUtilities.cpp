/*
 * Cuts a text in two at a byte position and drops the separator between the halves. ExtractBefore
 * and ExtractAfter differ only in which half they return and which they leave in the caller's
 * string; Split finds the position itself and then relies on ExtractBefore.
 */
#include "ViroriDeze/HTTP/HTTPStringUtilities.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <cstring>

namespace Vexmar {

namespace {
// Both halves of the cut; a position beyond the text is clamped so that a failed check cannot read
// past its end.
void Cut(const String& str, qUnsignedInt32 uiPos, qUnsignedInt32 uiSkip, String& before, String& after)
{
    const qUnsignedInt32 uiLength = str.GetLength();
    VX_SYSTEMCHECK_TEXT(uiLength >= uiPos + uiSkip, "str.GetLength() >= pos + skip");
    // With "host:80", uiPos 4 and uiSkip 1, uiCut is 4 and uiRest is 5, which gives "host" and
    // "80".
    const qUnsignedInt32 uiCut = uiPos < uiLength ? uiPos : uiLength;
    const qUnsignedInt32 uiRest = uiPos + uiSkip < uiLength ? uiPos + uiSkip : uiLength;
    before = str.Prefix(uiCut);
    after = String(str.IsNull() ? "" : str.CStr() + uiRest);
}
} // namespace

String HTTPStringUtilities::ExtractBefore(String& str, qUnsignedInt32 uiPos, qUnsignedInt32 uiSkip)
{
    String before;
    String after;
    Cut(str, uiPos, uiSkip, before, after);
    str = after;
    return before;
}

String HTTPStringUtilities::ExtractAfter(String& str, qUnsignedInt32 uiPos, qUnsignedInt32 uiSkip)
{
    String before;
    String after;
    Cut(str, uiPos, uiSkip, before, after);
    str = before;
    return after;
}

String HTTPStringUtilities::Split(String& str, const qChar* szSeparator)
{
    const qInt32 iPos = str.Find(szSeparator);
    if (iPos < 0) {
        // The text is saved before str is emptied, and a null text comes back as an empty one.
        String whole = str.IsNull() ? String("") : str;
        str = "";
        return whole;
    }
    return ExtractBefore(str, static_cast<qUnsignedInt32>(iPos), static_cast<qUnsignedInt32>(std::strlen(szSeparator)));
}

} // namespace Vexmar
