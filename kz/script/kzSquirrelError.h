#pragma once

#include <string>
#include <string_view>

namespace kz {

// The text of a compile or run failure, handed back beside the false result of the call that failed.
class SquirrelError {
public:
    SquirrelError() = default;
    explicit SquirrelError(std::string_view text) : m_text(text) {}

    const char* getText() const { return m_text.c_str(); }
    bool isSet() const { return !m_text.empty(); }
    void set(std::string_view text) { m_text.assign(text); }
    void clear() { m_text.clear(); }

private:
    std::string m_text;
};

} // namespace kz
