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
    void set(std::string_view text, bool aborted = false)
    {
        m_text.assign(text);
        m_aborted = aborted;
    }
    void clear()
    {
        m_text.clear();
        m_aborted = false;
    }
    // The run was ended by one of the machine's bounds (steps, time, memory, output), not by an
    // error of the script.
    bool wasAborted() const { return m_aborted; }

private:
    std::string m_text;
    bool m_aborted = false;
};

} // namespace kz
