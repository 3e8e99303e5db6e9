#pragma once

#include "kz/base/kzLogSink.h"

#include <gtest/gtest.h>

#include <string>

namespace zvtest {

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
