#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <atomic>
#include <cstdarg>

namespace Vexmar {

// How a log line is laid out, and the bounded text primitives it is composed with. Each primitive
// works on a caller's buffer holding at most uiMaxChars characters (the buffer has room for one
// more, the NUL) and keeps the text already in it.
class OutputFormat {
public:
    // Fields written before the message, each only when enabled (all off initially).
    enum Option : qUnsignedInt32 {
        OptionThreadId = 1u << 0,
        OptionProcess = 1u << 1,
        OptionElapsedTime = 1u << 2,
        OptionDate = 1u << 3,
        OptionUserTime = 1u << 4,
        OptionSession = 1u << 5,
        OptionContext = 1u << 6,
        OptionConnectionId = 1u << 7,
        OptionPrincipalId = 1u << 8,
    };

    // Process-wide answers for the option fields; none is installed initially.
    enum Provider : qUnsignedInt32 {
        ProviderUserTime,
        ProviderSession,
        ProviderConnectionId,
        ProviderPrincipalId,
        ProviderContext,
        ProviderCount,
    };
    using ProviderFunction = qUnsignedInt32 (*)();
    static ProviderFunction SetProvider(Provider provider, ProviderFunction function);

    OutputFormat();
    virtual ~OutputFormat() = default;
    OutputFormat(const OutputFormat&) = delete;
    OutputFormat& operator=(const OutputFormat&) = delete;

    // The steps of a line, in the order the log calls them.
    virtual void BeginLine(qChar* szBuffer, qUnsignedInt32 uiMaxChars);
    virtual void Open(qChar* szBuffer, qUnsignedInt32 uiMaxChars);
    virtual void Options(qChar* szBuffer, qUnsignedInt32 uiMaxChars);
    virtual void CloseGroup(qChar* szBuffer, qUnsignedInt32 uiMaxChars);
    virtual void Indentation(qChar* szBuffer, qUnsignedInt32 uiMaxChars);
    // -1 when the message does not fit.
    virtual qInt Message(qChar* szBuffer, qUnsignedInt32 uiMaxChars, const qChar* szFormat, va_list arguments);
    virtual void EndLine(qChar* szBuffer, qUnsignedInt32 uiMaxChars);

    void SetOption(Option option, bool bOn);
    bool IsOptionOn(Option option) const { return (m_uiOptions & option) != 0; }
    // Null for none.
    void SetLabel(const qChar* szLabel) { m_szLabel = szLabel; }
    // 0 turns the counter off.
    void SetLineCounter(qUnsignedInt32 uiCounter) { m_uiLineCounter.store(uiCounter); }
    qUnsignedInt32 GetIndentation() const { return m_uiIndentation; }
    void SetIndentation(qUnsignedInt32 uiIndentation) { m_uiIndentation = uiIndentation; }

    // Primitives. AppendPrintf answers the characters written, or -1 when the result did not fit
    // (then the text is kept as far as it fitted).
    static qInt AppendPrintf(qChar* szBuffer, qUnsignedInt32 uiMaxChars, const qChar* szFormat, ...)
        __attribute__((format(printf, 3, 4)));
    static qInt AppendVPrintf(qChar* szBuffer, qUnsignedInt32 uiMaxChars, const qChar* szFormat, va_list arguments);
    static qInt ResetPrintf(qChar* szBuffer, qUnsignedInt32 uiMaxChars, const qChar* szFormat, ...)
        __attribute__((format(printf, 3, 4)));
    // Nothing when the buffer is already full.
    static void AppendText(qChar* szBuffer, qUnsignedInt32 uiMaxChars, const qChar* szText);
    static void AppendOpen(qChar* szBuffer, qUnsignedInt32 uiMaxChars);
    // A lone character is removed; else the last character becomes ") ".
    static void CloseGroupText(qChar* szBuffer, qUnsignedInt32 uiMaxChars);
    // uiCount spaces, uiCount below 32.
    static void AppendIndent(qChar* szBuffer, qUnsignedInt32 uiMaxChars, qUnsignedInt32 uiCount);

private:
    qUnsignedInt32 m_uiIndentation = 0;
    std::atomic<qUnsignedInt32> m_uiLineCounter{0};
    qUnsignedInt32 m_uiOptions = 0;
    const qChar* m_szLabel = nullptr;
    qUnsignedInt32 m_uiCreationTime;
};

} // namespace Vexmar
