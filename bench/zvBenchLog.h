#pragma once

// The log kept out of the benchmarks' timings and tables.

#include "kz/base/kzLogSink.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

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

// Standard output and standard error into a file for the object's life, so that a program's log
// and its printed lines stay out of the benchmark's table; the caller reads the file back.
class OutputToFile {
public:
    explicit OutputToFile(const std::filesystem::path& path)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int i = 0; i < 2; ++i) {
            m_saved[i] = ::dup(kStreams[i]);
            ::dup2(file, kStreams[i]);
        }
        ::close(file);
    }
    ~OutputToFile()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int i = 0; i < 2; ++i) {
            ::dup2(m_saved[i], kStreams[i]);
            ::close(m_saved[i]);
        }
    }
    OutputToFile(const OutputToFile&) = delete;
    OutputToFile& operator=(const OutputToFile&) = delete;

private:
    static constexpr int kStreams[2] = {STDOUT_FILENO, STDERR_FILENO};
    int m_saved[2] = {-1, -1};
};

} // namespace zv::bench
