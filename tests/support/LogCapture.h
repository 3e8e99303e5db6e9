#pragma once

#include "kz/debug/kzLogger.h"

#include <gtest/gtest.h>

#include <string>

namespace zvtest {

// Collects the log lines written during its life: with no Logger instance set, log lines go to
// standard error, which this captures. finish() may be called early to read what was logged.
class LogCapture {
public:
    LogCapture() : m_logger(kz::Logger::getInstance())
    {
        kz::Logger::setInstance(nullptr);
        testing::internal::CaptureStderr();
    }
    ~LogCapture() { finish(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string finish()
    {
        if (!m_done) {
            m_text = testing::internal::GetCapturedStderr();
            kz::Logger::setInstance(m_logger);
            m_done = true;
        }
        return m_text;
    }

private:
    kz::Logger* m_logger;
    bool m_done = false;
    std::string m_text;
};

} // namespace zvtest
