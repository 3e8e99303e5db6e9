#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

#include <atomic>
#include <cstdarg>

namespace Vexmar {

class OutputFormat;
class String;

// Where a log's finished lines go.
class LogOutput : public RootObject {
public:
    virtual ~LogOutput() = default;
    virtual void Write(const String& line, qUnsignedInt32 uiLevel) = 0;
};

// The output of the SDK's logs: the bridge, with the line's level mapped to the bridge's
// (1 and 2 to info, 3 to warning, 4 to 6 to error, anything else, trace lines, to trace).
class LogBridgeOutput : public LogOutput {
public:
    void Write(const String& line, qUnsignedInt32 uiLevel) override;
};

// Answers whether lines are to be written now.
class LogFilter : public RootObject {
public:
    virtual ~LogFilter() = default;
    virtual bool IsWriteEnabled() = 0;
};

// Base of the event and trace logs: composes a line with its output format and hands it to its
// output. Lines are composed in a 4096-byte area on the stack; a message that does not fit is
// composed again in heap areas of twice the size, up to 131072 bytes, and cut beyond that.
class Log : public RootObject {
public:
    // Owns the output and the format.
    Log(LogOutput* pOutput, OutputFormat* pOutputFormat, qUnsignedInt32 uiThreshold);
    virtual ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Writes the message as a line of level 0 (no label).
    virtual void Printf(const qChar* szFormat, ...) __attribute__((format(printf, 2, 3)));
    // Appends the level's label; nothing in the base.
    virtual void WriteLabel(qChar* szBuffer, qUnsignedInt32 uiMaxChars, qUnsignedInt32 uiLevel);

    void WriteLine(qUnsignedInt32 uiLevel, const qChar* szFormat, va_list arguments);

    qUnsignedInt32 GetThreshold() const { return m_uiThreshold.load(std::memory_order_relaxed); }
    void SetThreshold(qUnsignedInt32 uiThreshold) { m_uiThreshold.store(uiThreshold, std::memory_order_relaxed); }
    OutputFormat* GetOutputFormat() const { return m_pOutputFormat; }
    // Replaces (and deletes) the output; null silences the log.
    void SetOutput(LogOutput* pOutput);
    // Replaces (and deletes) the filter; absent by default.
    void SetFilter(LogFilter* pFilter);

private:
    // Begin, open, label, options, close group and indentation.
    void ComposePrefix(qChar* szBuffer, qUnsignedInt32 uiMaxChars, qUnsignedInt32 uiLevel);

    LogOutput* m_pOutput;
    OutputFormat* m_pOutputFormat;
    LogFilter* m_pFilter = nullptr;
    std::atomic<qUnsignedInt32> m_uiThreshold;
};

} // namespace Vexmar
