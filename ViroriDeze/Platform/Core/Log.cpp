/*
 * Composes printf-style lines and passes them to a replaceable output. WriteLine first checks the
 * output, the filter and the format, then lets the format build prefix, message and line end in
 * one buffer, which becomes the string handed to the output. It does not compare the level with
 * the threshold; that is left to its callers. The log deletes its output, format and filter, both
 * when the output or filter is replaced and at the end.
 */
#include "ViroriDeze/Platform/Core/Log.h"

#include "ViroriDeze/Bridge/eallog.h"
#include "ViroriDeze/Platform/Core/OutputFormat.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kLineArea = 4096;
constexpr int kMaxRetries = 5;

// Level 0, which Printf uses, falls to the default and comes out as trace.
qUnsignedInt32 BridgeLevel(qUnsignedInt32 uiLevel)
{
    switch (uiLevel) {
    case 1:
    case 2:
        return EAL_LOG_INFO;
    case 3:
        return EAL_LOG_WARNING;
    case 4:
    case 5:
    case 6:
        return EAL_LOG_ERROR;
    default:
        return EAL_LOG_TRACE;
    }
}
} // namespace

void LogBridgeOutput::Write(const String& line, qUnsignedInt32 uiLevel)
{
    EalLogPrint(kSdkModuleTag, BridgeLevel(uiLevel), line.CStr(), nullptr, nullptr);
}

Log::Log(LogOutput* pOutput, OutputFormat* pOutputFormat, qUnsignedInt32 uiThreshold)
    : m_pOutput(pOutput), m_pOutputFormat(pOutputFormat), m_uiThreshold(uiThreshold)
{
}

Log::~Log()
{
    delete m_pFilter;
    delete m_pOutputFormat;
    delete m_pOutput;
}

// The old output is deleted at once and without a lock, so no thread may be inside WriteLine
// during the swap.
void Log::SetOutput(LogOutput* pOutput)
{
    delete m_pOutput;
    m_pOutput = pOutput;
}

void Log::SetFilter(LogFilter* pFilter)
{
    delete m_pFilter;
    m_pFilter = pFilter;
}

void Log::Printf(const qChar* szFormat, ...)
{
    va_list arguments;
    va_start(arguments, szFormat);
    WriteLine(0, szFormat, arguments);
    va_end(arguments);
}

void Log::WriteLabel(qChar*, qUnsignedInt32, qUnsignedInt32) {}

// Each call works on the same buffer, so the order of the calls is the order of the parts in the
// line.
void Log::ComposePrefix(qChar* szBuffer, qUnsignedInt32 uiMaxChars, qUnsignedInt32 uiLevel)
{
    m_pOutputFormat->BeginLine(szBuffer, uiMaxChars);
    m_pOutputFormat->Open(szBuffer, uiMaxChars);
    WriteLabel(szBuffer, uiMaxChars, uiLevel);
    m_pOutputFormat->Options(szBuffer, uiMaxChars);
    m_pOutputFormat->CloseGroup(szBuffer, uiMaxChars);
    m_pOutputFormat->Indentation(szBuffer, uiMaxChars);
}

void Log::WriteLine(qUnsignedInt32 uiLevel, const qChar* szFormat, va_list arguments)
{
    if (m_pOutput == nullptr)
        return;
    if (m_pFilter != nullptr && !m_pFilter->IsWriteEnabled())
        return;
    if (m_pOutputFormat == nullptr) {
        VX_SYSTEMCHECK(m_pOutputFormat != NULL);
        return;
    }
    qChar area[kLineArea];
    qChar* buffer = area;
    qChar* heap = nullptr;
    qUnsignedInt32 size = kLineArea;
    for (int retry = 0;; ++retry) {
        // Composed again on every try, because a new area holds nothing of the previous one.
        ComposePrefix(buffer, size - 2, uiLevel);
        // Formatting uses up an argument list, so each try works on a fresh copy and the original
        // stays usable for the next.
        va_list copy;
        va_copy(copy, arguments);
        const qInt written = m_pOutputFormat->Message(buffer, size - 1, szFormat, copy);
        va_end(copy);
        // A negative result counts as not fitting. The sizes run 4096, 8192, 16384, 32768, 65536
        // and 131072; after the sixth try the line goes out as it stands.
        if (written >= 0 || retry == kMaxRetries)
            break;
        size *= 2;
        qSpecialDeleteArray(heap);
        heap = qSpecialNewArray(size, __FILE__, __LINE__);
        buffer = heap;
    }
    m_pOutputFormat->EndLine(buffer, size - 1);
    const String line(buffer);
    qSpecialDeleteArray(heap);
    m_pOutput->Write(line, uiLevel);
}

} // namespace Vexmar
