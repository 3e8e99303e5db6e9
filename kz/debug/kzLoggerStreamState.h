#pragma once

#include "kz/debug/kzFilter.h"
#include "kz/debug/kzFormatter.h"
#include "kz/debug/kzLogger.h"
#include "kz/debug/kzLoggerSettings.h"

#include <cstdint>

namespace kz {

class Log;
class OutputStream;

// The live form of one stream number: its filter, formatter and outputs, set up by
// Logger::init from the "Stream" sections with that number.
class Logger::StreamState : public Filter::LineWriter {
public:
    static constexpr int kMaxOutputs = 4;

    explicit StreamState(Logger& logger);
    ~StreamState() override;

    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;

    // Creates the outputs of the settings' "Output" instances: a file in the log folder, standard
    // output, the debugger, or an output another stream registered under the same name; with
    // copyToStandardOutput, standard output as well when no instance names it.
    void createOutputs(bool copyToStandardOutput);
    // Writes and flushes the rendered line to every output whose level it reaches. The caller
    // holds the logger's lock.
    void writeOutputs(Log& message);
    // Renders the message and writes it under the logger's lock, and marks it written.
    void writeLine(Log& message) override;

    bool m_enabled = false;
    OutputStream* m_outputs[kMaxOutputs] = {};
    // The lowest level each output takes (0: every line).
    int32_t m_outputLevels[kMaxOutputs] = {};
    int32_t m_outputCount = 0;
    // Counts written lines up to the stream's OptionFlushLatency and starts again at 0.
    uint32_t m_flushCounter = 0;
    // OptionFlushLatency of the settings, read once at set-up: a log file the stream opens gets
    // its lines in groups of latency + 1 (every line at once for 0).
    uint32_t m_flushLatency = 0;
    Filter m_filter;
    Formatter m_formatter;
    Stream::Settings m_settings;

private:
    OutputStream* openLogFile(const StringBase& pattern);

    Logger& m_logger;
};

} // namespace kz
