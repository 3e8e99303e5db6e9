#pragma once

// Collects the online SDK's log lines (event and trace logs, and anything written through its log
// bridge) for its life, instead of standard output. Starts the event and trace logs and stops
// them at the end, so that each test sees them as created; the allocation bridge is started for
// the same span.

#include "ViroriDeze/Bridge/eallog.h"
#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zvtest {

class SdkLogLines : public Vexmar::EalLogSink {
public:
    struct Line {
        std::uint32_t m_level;
        std::string m_text;
    };

    SdkLogLines()
    {
        Vexmar::EalMemInit(Vexmar::EAL_MEM_VERSION);
        m_previous = Vexmar::EalLogSetSink(this);
        Vexmar::EventLog::StartUp(false);
        Vexmar::TraceLog::StartUp();
    }
    ~SdkLogLines() override
    {
        Vexmar::TraceLog::ShutDown();
        Vexmar::EventLog::ShutDown();
        Vexmar::EalLogSetSink(m_previous);
        Vexmar::EalMemShutdown();
    }
    SdkLogLines(const SdkLogLines&) = delete;
    SdkLogLines& operator=(const SdkLogLines&) = delete;

    void Write(std::uint32_t, std::uint32_t level, const char* line) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({level, line});
    }

    // The texts written since the last take, in order.
    std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> texts;
        for (const Line& line : m_lines)
            texts.push_back(line.m_text);
        m_lines.clear();
        return texts;
    }
    std::vector<Line> takeLines()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Line> lines;
        lines.swap(m_lines);
        return lines;
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
    Vexmar::EalLogSink* m_previous = nullptr;
};

} // namespace zvtest
