#pragma once

// What the stand-in browser can show of a page on an X display: a plain window at the page's place
// with its title, the page's address and text, and a notice under them. No X types leak out.

#include "platform/browser/brBrowserHost.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::browser {

class StandInView {
public:
    // The window, shown at once, with the page's readable address and text and the notice at its
    // foot; null when the display can't be opened (empty displayName: the one $DISPLAY names).
    static std::unique_ptr<StandInView> open(const std::string& displayName, const std::string& title,
                                             const BrowserWindowPlace& place, const std::string& address,
                                             const std::string& page, const std::string& notice);
    virtual ~StandInView() = default;
};

// A page's readable text for that window: the title and the text outside the tags, the scripts
// and styles left out, runs of white space made one, the common entities decoded and every byte
// outside printable 7-bit text a "?". At most maxLines lines of at most columns characters.
std::vector<std::string> pageTextLines(const std::string& html, size_t columns, size_t maxLines);

// The address as a person may read it: the scheme, host and path, without the query and the
// fragment (either may carry a token or a code).
std::string readableAddress(const std::string& address);

} // namespace platform::browser
