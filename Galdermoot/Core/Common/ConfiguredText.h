#pragma once

#include "ViroriDeze/Platform/Core/String.h"

#include <mutex>
#include <string>

namespace Vexmar {

// A process-wide value the host sets from its configuration before the back end's layer runs
// (a server name, an account's fixed password): read by any thread, wiped when cleared, never
// logged.
class ConfiguredText {
public:
    ConfiguredText() = default;
    ~ConfiguredText() { Clear(); }
    ConfiguredText(const ConfiguredText&) = delete;
    ConfiguredText& operator=(const ConfiguredText&) = delete;

    // False, the previous value kept, for null or an empty text.
    bool Set(const qChar* szText);
    // The value; empty when unset.
    String Get() const;
    bool IsSet() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

} // namespace Vexmar
