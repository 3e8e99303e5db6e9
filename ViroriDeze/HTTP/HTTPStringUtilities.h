#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

// Cutting texts in two at byte positions, for the URL parser.
class HTTPStringUtilities {
public:
    // The first uiPos bytes; the text keeps what follows uiPos + uiSkip.
    static String ExtractBefore(String& str, qUnsignedInt32 uiPos, qUnsignedInt32 uiSkip);
    // What follows uiPos + uiSkip; the text keeps its first uiPos bytes.
    static String ExtractAfter(String& str, qUnsignedInt32 uiPos, qUnsignedInt32 uiSkip);
    // The text before the first separator, the text keeping what follows it; without a separator
    // (or with an empty text or separator) the whole text, which becomes empty.
    static String Split(String& str, const qChar* szSeparator);
};

} // namespace Vexmar
