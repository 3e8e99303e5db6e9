#pragma once

namespace kz::file {

// Lets the XML parser's by-path operations open files through the file manager. Every file
// manager installs it when it is made.
void installXMLFileAccess();

} // namespace kz::file
