#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class String;
class StringStream;

// Facilities of result codes (bits 16-23). The numbers cross the wire in remote-call responses.
enum Facility : qUnsignedInt32 {
    FacilityCore = 1,
    FacilityGaldermoot = 3,
    FacilityPythonCore = 4,
    FacilityTransport = 5,
    FacilityHovAuthentication = 9,
    FacilityPrivilege = 11,
    FacilityTracking = 13,
    FacilityNews = 15,
    FacilityFriends = 16,
    FacilitySocialNetworks = 17,
    FacilityGameSession = 18,
    FacilitySubAccountManagement = 20,
    FacilityTitleStorage = 21,
    FacilityHovFriends = 25,
    FacilityVelbyWin = 28,
};

// The result codes the SDK itself produces. Bit 31 is the error bit; a code is a success exactly
// when it is not negative.
namespace QResult {
constexpr qResult Success = 0x00010001;
constexpr qResult Unknown = qResult(0x80010001u);
constexpr qResult NotImplemented = qResult(0x80010002u);
constexpr qResult OperationAborted = qResult(0x80010004u);
constexpr qResult InvalidArgument = qResult(0x8001000Au);
constexpr qResult Timeout = qResult(0x8001000Bu);
constexpr qResult InitializationFailure = qResult(0x8001000Cu);
constexpr qResult AlreadySet = qResult(0x8001000Eu);
constexpr qResult BufferTooSmall = qResult(0x8001000Fu);
constexpr qResult ConnectionRefused = qResult(0x80050001u);
constexpr qResult ConnectionFailure = qResult(0x80050002u);
constexpr qResult InvalidAddress = qResult(0x80050003u);
constexpr qResult SendFailure = qResult(0x80050007u);
constexpr qResult ConnectionEnded = qResult(0x80050008u);
constexpr qResult HttpFailure = qResult(0x8005000Bu);
constexpr qResult DecompressionFailure = qResult(0x8005000Cu);
constexpr qResult PortMappingUnavailable = qResult(0x8005000Du);
constexpr qResult PortMappingExhausted = qResult(0x8005000Eu);
} // namespace QResult

// A 32-bit result code with the source location where the value was made.
class Result {
public:
    // Unknown, with this file's own location.
    Result();
    // The code, with this file's own location.
    Result(qResult iCode);
    Result(qResult iCode, const qChar* szFile, qInt iLine) : m_iReturnCode(iCode), m_szFile(szFile), m_iLine(iLine) {}

    qResult GetReturnCode() const { return m_iReturnCode; }
    const qChar* GetFile() const { return m_szFile; }
    qInt GetLine() const { return m_iLine; }
    bool IsSuccess() const { return m_iReturnCode >= 0; }
    explicit operator bool() const { return IsSuccess(); }
    qUnsignedInt32 GetFacility() const { return (qUnsignedInt32(m_iReturnCode) >> 16) & 0xFF; }
    qUnsignedInt32 GetNumber() const { return qUnsignedInt32(m_iReturnCode) & 0xFFFF; }

    // Traces the printed form when the trace mask shares a bit with uiMask.
    void Trace(qUnsignedInt32 uiMask) const;

    // The facility's name, or null for a facility without one.
    static const qChar* GetFacilityName(qUnsignedInt32 uiFacility);
    // The error's name within its facility, or null when the number has none.
    static const qChar* GetErrorName(qUnsignedInt32 uiFacility, qUnsignedInt32 uiNumber);
    // "<prefix> - (Facility:<name>, ErrorCode:<name>) = 0x<code>" when both names are known, else
    // "<prefix> - 0x<code>"; the code in lower-case hex without leading zeros.
    static String GetErrorDescription(const String& strPrefix, qUnsignedInt32 uiCode);

    // Logs szText at the level when the event log admits it; the result holds code, file and line.
    static Result MakeWithMessage(qUnsignedInt32 uiLevel, qResult iCode, const qChar* szFile, qInt iLine,
                                  const qChar* szText);

private:
    qResult m_iReturnCode;
    const qChar* m_szFile;
    qInt m_iLine;
};

// "ReturnCode 0x..." and, when a file is recorded, " (origin <file>, line <n>)".
StringStream& operator<<(StringStream& stream, const Result& result);

} // namespace Vexmar
