#pragma once

// What a test shows of a child process's output: the sanitizer reports in its standard error,
// whole, since the frames that name a fault stand at a report's start; and the output's last lines,
// which tell where a run that stood still stopped.

#include <algorithm>
#include <string>

namespace zvtest {

// Every sanitizer report in `err`, each from its first line to its SUMMARY line (to the end for a
// report cut before it); empty for none.
inline std::string sanitizerReports(const std::string& err)
{
    static const char* const kStarts[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                                          "runtime error: "};
    std::string reports;
    size_t from = 0;
    for (;;) {
        size_t at = std::string::npos;
        for (const char* start : kStarts)
            at = std::min(at, err.find(start, from));
        if (at == std::string::npos)
            return reports;
        at = err.rfind('\n', at);
        at = at == std::string::npos ? 0 : at + 1;
        const size_t summary = err.find("SUMMARY: ", at);
        size_t end = summary == std::string::npos ? err.size() : err.find('\n', summary);
        end = end == std::string::npos ? err.size() : end + 1;
        reports += err.substr(at, end - at);
        from = end;
    }
}

// The last `count` lines of `text`, with their line ends; all of it when it has fewer.
inline std::string lastLines(const std::string& text, size_t count)
{
    if (count == 0)
        return {};
    size_t from = text.size();
    if (from > 0 && text[from - 1] == '\n')
        --from;
    for (size_t lines = 0; lines < count && from != std::string::npos; ++lines)
        from = from == 0 ? std::string::npos : text.rfind('\n', from - 1);
    return from == std::string::npos ? text : text.substr(from + 1);
}

} // namespace zvtest
