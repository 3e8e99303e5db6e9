#pragma once

#include "ViroriDeze/Platform/Core/String.h"

// Secrets kept out of the log lines: request bodies, header lines and URLs are shown through these.
namespace hs {

// The JSON text with the values of "password", "token", "hovAccountToken" and
// "externalAccountUserToken" (at any depth) replaced by "****"; a text that is not JSON is shown
// only by its length.
Vexmar::String maskJsonSecrets(const Vexmar::String& body);
// A "Token: " header line with its value replaced by "****"; any other line unchanged.
Vexmar::String maskHeaderLine(const Vexmar::String& line);
// The URL text with a password and a "token" query value replaced by "****".
Vexmar::String redactUrl(const Vexmar::String& url);

} // namespace hs
