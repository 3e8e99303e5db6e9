#pragma once

#include <string>
#include <string_view>
#include <vector>

// Browser-style cookies of the user, kept by URL and name in one file in the user's documents
// folder ("cookies.txt"), one line per cookie: URL, name, value and the expiry text, separated by
// tabs. The expiry text is kept as it was given; nothing is dropped when it passes. Lines that
// cannot be read are skipped and disappear at the next write; the others are kept.
namespace platform::inet {

struct CookieEntry {
    std::string url;
    std::string name;
    std::string value;
    std::string expiry;
};

// The cookie of the URL (compared as given) and name, as "name=value" (only the value when the
// stored name is empty). False when there is none or the file cannot be read.
bool getCookie(const char* url, const char* name, std::string& text);
// Stores the cookie: data is the value, optionally followed by attributes after ";" of which only
// "expires = <text>" is kept. Replaces the cookie of the same URL and name. False for an empty URL
// or name, a tab or line break in any part, or a file that cannot be written (the old one stays).
bool setCookie(const char* url, const char* name, const char* data);

// The cookie file's path; empty when there is no documents folder.
std::string cookieFilePath();
// The readable lines of a cookie file's text, in order.
std::vector<CookieEntry> parseCookieFile(std::string_view text);
std::string formatCookieFile(const std::vector<CookieEntry>& entries);

} // namespace platform::inet
