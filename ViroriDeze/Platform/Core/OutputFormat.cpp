/*
 * Builds the text of a log line in a caller's buffer, one step after another. The appending steps
 * find the end of the text with strlen, so BeginLine has to empty the buffer before they run. Open
 * writes a bracket, Options adds fields that end in a separator, and CloseGroup either turns the
 * last separator into the closing bracket or removes a bracket that got no fields. Some field
 * values come from process-wide provider functions held in atomics, while options, label and
 * indentation belong to each object.
 */
#include "ViroriDeze/Platform/Core/OutputFormat.h"

#include "ViroriDeze/Platform/Core/CurrentThreadId.h"
#include "ViroriDeze/Platform/Core/DateTime.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/Time.h"

#include <cstdio>
#include <cstring>

namespace Vexmar {

namespace {

std::atomic<OutputFormat::ProviderFunction> s_providers[OutputFormat::ProviderCount];

OutputFormat::ProviderFunction GetProvider(OutputFormat::Provider provider)
{
    // The acquire load pairs with the exchange in SetProvider, so whatever the installing thread
    // wrote before it is visible to the function called here.
    return s_providers[provider].load(std::memory_order_acquire);
}

// "<prefix><value>|" from the provider, or "<prefix>unknown|" when it is absent (or, for the
// context, answers 0).
void AppendProvided(qChar* szBuffer, qUnsignedInt32 uiMaxChars, OutputFormat::Provider provider,
                    const qChar* szFormat, const qChar* szUnknown, bool bZeroIsUnknown)
{
    // Loaded once into a local, so a provider removed in the meantime can't turn the call below
    // into a call through null.
    OutputFormat::ProviderFunction function = GetProvider(provider);
    const qUnsignedInt32 value = function != nullptr ? function() : 0;
    if (function == nullptr || (bZeroIsUnknown && value == 0))
        OutputFormat::AppendText(szBuffer, uiMaxChars, szUnknown);
    else
        OutputFormat::AppendPrintf(szBuffer, uiMaxChars, szFormat, value);
}

} // namespace

OutputFormat::ProviderFunction OutputFormat::SetProvider(Provider provider, ProviderFunction function)
{
    // Hands back the provider that was installed before, or null, so a caller can restore it
    // later.
    return s_providers[provider].exchange(function, std::memory_order_acq_rel);
}

OutputFormat::OutputFormat() : m_uiCreationTime(static_cast<qUnsignedInt32>(Time::GetTime().GetValue())) {}

void OutputFormat::BeginLine(qChar* szBuffer, qUnsignedInt32)
{
    szBuffer[0] = 0;
}

void OutputFormat::Open(qChar* szBuffer, qUnsignedInt32 uiMaxChars)
{
    AppendOpen(szBuffer, uiMaxChars);
}

void OutputFormat::Options(qChar* szBuffer, qUnsignedInt32 uiMaxChars)
{
    // Each field ends in one separator character, '|' or ','. CloseGroupText overwrites exactly
    // that character, so a new field has to end in one as well.
    if (m_szLabel != nullptr) {
        AppendText(szBuffer, uiMaxChars, m_szLabel);
        AppendText(szBuffer, uiMaxChars, "|");
    }
    if (IsOptionOn(OptionProcess))
        AppendPrintf(szBuffer, uiMaxChars, "P:%x|", 0u);
    if (IsOptionOn(OptionThreadId))
        AppendPrintf(szBuffer, uiMaxChars, "%4x,", CurrentThreadId());
    // A counter of 0 means off, so numbering has to be started with a nonzero value; that value is
    // the first one printed.
    if (const qUnsignedInt32 counter = m_uiLineCounter.load(); counter != 0) {
        AppendPrintf(szBuffer, uiMaxChars, "#:%d|", static_cast<qInt>(counter));
        m_uiLineCounter.fetch_add(1);
    }
    if (IsOptionOn(OptionDate)) {
        DateTime now;
        now.FillFromLocalTime();
        AppendPrintf(szBuffer, uiMaxChars, "Da:%4d-%02d-%02d %02d:%02d:%02d|", now.GetYear(), now.GetMonth(),
                     now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond());
    }
    if (IsOptionOn(OptionElapsedTime)) {
        // Both times are cut to 32 bits, and the unsigned subtraction stays right across a wrap:
        // from 0xFFFFFFF0 to 0x10 gives 32.
        const qUnsignedInt32 now = static_cast<qUnsignedInt32>(Time::GetTime().GetValue());
        AppendPrintf(szBuffer, uiMaxChars, "Ti:%d|", static_cast<qInt>(now - m_uiCreationTime));
    }
    if (IsOptionOn(OptionUserTime)) {
        // Without a provider this field is left out altogether, unlike the ones below, which then
        // print "unknown".
        if (ProviderFunction function = GetProvider(ProviderUserTime))
            AppendPrintf(szBuffer, uiMaxChars, "Ti:%d|", static_cast<qInt>(function()));
    }
    if (IsOptionOn(OptionSession))
        AppendProvided(szBuffer, uiMaxChars, ProviderSession, "S:%x|", "S:unknown|", false);
    if (IsOptionOn(OptionConnectionId))
        AppendProvided(szBuffer, uiMaxChars, ProviderConnectionId, "CID:%d|", "CID:unknown|", false);
    if (IsOptionOn(OptionPrincipalId))
        AppendProvided(szBuffer, uiMaxChars, ProviderPrincipalId, "PID:%7d|", "PID:unknown|", false);
    if (IsOptionOn(OptionContext))
        AppendProvided(szBuffer, uiMaxChars, ProviderContext, "Co:%d|", "Co:unknown|", true);
}

void OutputFormat::CloseGroup(qChar* szBuffer, qUnsignedInt32 uiMaxChars)
{
    CloseGroupText(szBuffer, uiMaxChars);
}

void OutputFormat::Indentation(qChar* szBuffer, qUnsignedInt32 uiMaxChars)
{
    // Capped at 31 here, so deeper levels all print the same indentation while m_uiIndentation
    // keeps its real value.
    if (m_uiIndentation != 0)
        AppendIndent(szBuffer, uiMaxChars, m_uiIndentation < 32 ? m_uiIndentation : 31);
}

qInt OutputFormat::Message(qChar* szBuffer, qUnsignedInt32 uiMaxChars, const qChar* szFormat, va_list arguments)
{
    return AppendVPrintf(szBuffer, uiMaxChars, szFormat, arguments);
}

void OutputFormat::EndLine(qChar*, qUnsignedInt32) {}

void OutputFormat::SetOption(Option option, bool bOn)
{
    m_uiOptions = bOn ? (m_uiOptions | option) : (m_uiOptions & ~qUnsignedInt32(option));
}

qInt OutputFormat::AppendVPrintf(qChar* szBuffer, qUnsignedInt32 uiMaxChars, const qChar* szFormat, va_list arguments)
{
    const qUnsignedInt32 uiStrLen = static_cast<qUnsignedInt32>(std::strlen(szBuffer));
    VX_SYSTEMCHECK(uiMaxChars >= uiStrLen);
    if (uiMaxChars < uiStrLen)
        return -1;
    const qUnsignedInt32 room = uiMaxChars - uiStrLen;
    // The size passed includes the NUL, hence room + 1. vsnprintf returns the length the full text
    // needs, so a result above room means it was cut. With uiMaxChars 10 and 7 characters present,
    // room is 3: appending "1234" returns 4, leaves "123" in the buffer and answers -1.
    const int written = std::vsnprintf(szBuffer + uiStrLen, std::size_t(room) + 1, szFormat, arguments);
    return written >= 0 && static_cast<qUnsignedInt32>(written) <= room ? written : -1;
}

qInt OutputFormat::AppendPrintf(qChar* szBuffer, qUnsignedInt32 uiMaxChars, const qChar* szFormat, ...)
{
    va_list arguments;
    va_start(arguments, szFormat);
    const qInt written = AppendVPrintf(szBuffer, uiMaxChars, szFormat, arguments);
    va_end(arguments);
    return written;
}

qInt OutputFormat::ResetPrintf(qChar* szBuffer, qUnsignedInt32 uiMaxChars, const qChar* szFormat, ...)
{
    // Emptied first because AppendVPrintf measures the existing text; the buffer may therefore
    // hold anything on entry.
    szBuffer[0] = 0;
    va_list arguments;
    va_start(arguments, szFormat);
    const qInt written = AppendVPrintf(szBuffer, uiMaxChars, szFormat, arguments);
    va_end(arguments);
    return written;
}

void OutputFormat::AppendText(qChar* szBuffer, qUnsignedInt32 uiMaxChars, const qChar* szText)
{
    // A plain bounded copy: the same text as "%s" would give, without the formatter's cost on
    // every line's prefix.
    const std::size_t length = std::strlen(szBuffer);
    if (length >= uiMaxChars)
        return;
    const std::size_t room = uiMaxChars - length;
    // strnlen stops at room, so text that is too long is cut to what fits, and the NUL below lands
    // at index uiMaxChars at the latest.
    const std::size_t count = strnlen(szText, room);
    std::memcpy(szBuffer + length, szText, count);
    szBuffer[length + count] = 0;
}

void OutputFormat::AppendOpen(qChar* szBuffer, qUnsignedInt32 uiMaxChars)
{
    AppendText(szBuffer, uiMaxChars, "(");
}

void OutputFormat::CloseGroupText(qChar* szBuffer, qUnsignedInt32 uiMaxChars)
{
    const std::size_t length = std::strlen(szBuffer);
    // Only the opening bracket, or nothing, is there: no field was written, so the line gets no
    // empty group.
    if (length <= 1) {
        szBuffer[0] = 0;
        return;
    }
    // "(net|" is cut to "(net" and then becomes "(net) ". In a full buffer the cut frees just one
    // character, so the bracket fits and the space is dropped.
    szBuffer[length - 1] = 0;
    AppendText(szBuffer, uiMaxChars, ") ");
}

void OutputFormat::AppendIndent(qChar* szBuffer, qUnsignedInt32 uiMaxChars, qUnsignedInt32 uiCount)
{
    static const qChar kSpaces[] = "                               ";
    if (uiCount >= sizeof(kSpaces))
        uiCount = sizeof(kSpaces) - 1;
    // Points into the tail of kSpaces so that exactly uiCount spaces remain before its NUL; for 4
    // it starts four characters from the end.
    AppendText(szBuffer, uiMaxChars, kSpaces + (sizeof(kSpaces) - 1 - uiCount));
}

} // namespace Vexmar
