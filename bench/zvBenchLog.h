#pragma once

// The log kept out of the benchmarks' timings and tables.

#include "kz/base/kzLogSink.h"

#include <cstdarg>

namespace zv::bench {

// A log sink that drops every line.
inline void dropLogLine(int, int, int, const char*, const char*, int, const char*, va_list) {}

// The log dropped for the life of the object; the previous sink is put back after it.
class QuietLog {
public:
    QuietLog() : m_saved(kz::setLogSink(dropLogLine)) {}
    ~QuietLog() { kz::setLogSink(m_saved); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    kz::LogSink m_saved;
};

} // namespace zv::bench
