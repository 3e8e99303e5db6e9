/*
 * Creates results and writes them out as text. Trace and the stream operator share one printed
 * form, while MakeWithMessage logs a separate text and returns the result whether or not the log
 * admits it.
 */
#include "ViroriDeze/Platform/Core/Result.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

Result::Result() : m_iReturnCode(QResult::Unknown), m_szFile(__FILE__), m_iLine(__LINE__) {}

Result::Result(qResult iCode) : m_iReturnCode(iCode), m_szFile(__FILE__), m_iLine(__LINE__) {}

void Result::Trace(qUnsignedInt32 uiMask) const
{
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << *this;
    // Passed through "%s" so that a percent sign in the text is not read as a format.
    TraceLog::GetInstance()->Printf("%s", line.CStr());
}

Result Result::MakeWithMessage(qUnsignedInt32 uiLevel, qResult iCode, const qChar* szFile, qInt iLine,
                               const qChar* szText)
{
    if (EventLog::Admits(uiLevel))
        EventLog::GetInstance()->Printf(uiLevel, "%s", szText);
    return Result(iCode, szFile, iLine);
}

StringStream& operator<<(StringStream& stream, const Result& result)
{
    const bool hex = stream.IsHexMode();
    // The unsigned cast prints a negative code as its bit pattern.
    stream << "ReturnCode " << Hex << qUnsignedInt32(result.GetReturnCode());
    // The line number must come out in decimal; the caller's mode is put back at the end.
    stream.SetHexMode(false);
    if (result.GetFile() != nullptr)
        stream << " (origin " << result.GetFile() << ", line " << result.GetLine() << ")";
    stream.SetHexMode(hex);
    return stream;
}

} // namespace Vexmar
