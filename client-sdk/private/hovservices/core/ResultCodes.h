#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

// The web services' own result codes: success is the online SDK's, every error has the top byte
// 0x81 and the number in the low bits.
namespace hs {

constexpr Vexmar::qResult kSuccess = 0x00010001;
constexpr Vexmar::qResult kErrorBase = Vexmar::qResult(0x81000000u);
// What a result holds before anything set its outcome.
constexpr Vexmar::qResult kUnsetCode = Vexmar::qResult(0xFFFFFFFFu);

constexpr Vexmar::qResult kTooManyJobs = Vexmar::qResult(0x81000011u);
constexpr Vexmar::qResult kOnlineConfigFailed = Vexmar::qResult(0x81000014u);
constexpr Vexmar::qResult kFetchConfigRefused = Vexmar::qResult(0x81000015u);
constexpr Vexmar::qResult kOnlineConfigUnexpected = Vexmar::qResult(0x81000016u);
constexpr Vexmar::qResult kCanceled = Vexmar::qResult(0x81000032u);
constexpr Vexmar::qResult kHttpFailure = Vexmar::qResult(0x81000050u);
constexpr Vexmar::qResult kHttpRequestRefused = Vexmar::qResult(0x8100005Eu);
constexpr Vexmar::qResult kContentCheckUnavailable = Vexmar::qResult(0x81000010u);
constexpr Vexmar::qResult kContentCheckFailed = Vexmar::qResult(0x81000019u);
constexpr Vexmar::qResult kSkippedByConfig = Vexmar::qResult(0x81000031u);
constexpr Vexmar::qResult kBadJsonBody = Vexmar::qResult(0x8100005Cu);
constexpr Vexmar::qResult kUnexpectedStatus = Vexmar::qResult(0x8100005Du);
constexpr Vexmar::qResult kNotLoggedIn = Vexmar::qResult(0x81000102u);
constexpr Vexmar::qResult kDiscardedRecords = Vexmar::qResult(0x81000203u);

} // namespace hs
