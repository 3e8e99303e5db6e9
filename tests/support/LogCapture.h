#pragma once

#include "kz/base/kzLogSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvtest {

// How often the text holds the piece (overlapping places count), as a log line is counted.
inline int countInLog(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Each line appears in the log after the one before it.
inline void expectInOrder(const std::string& log, const std::vector<const char*>& lines)
{
    size_t from = 0;
    for (const char* line : lines) {
        const size_t at = log.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        from = at + 1;
    }
}

// Collects the log lines written during its life: with no sink installed, log lines go to
// standard error, which this captures. finish() may be called early to read what was logged.
class LogCapture {
public:
    LogCapture() : m_sink(kz::setLogSink(nullptr)) { testing::internal::CaptureStderr(); }
    ~LogCapture() { finish(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string finish()
    {
        if (!m_done) {
            m_text = testing::internal::GetCapturedStderr();
            kz::setLogSink(m_sink);
            m_done = true;
        }
        return m_text;
    }

private:
    kz::LogSink m_sink;
    bool m_done = false;
    std::string m_text;
};

} // namespace zvtest
