#pragma once

#include "client-sdk/private/hovservices/core/AsyncResult.h"
#include "client-sdk/private/hovservices/http/HttpResponse.h"

#include "client-sdk/private/hovservices/json/JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kz::online::hovServiceHelper {

// The web services' result codes of the engine's tasks.
constexpr int32_t kNoError = int32_t(0x81000000u);
constexpr int32_t kCanceled = int32_t(0x81000032u);
constexpr int32_t kBadAnswer = int32_t(0x8100005Cu);
constexpr int32_t kUnexpectedStatus = int32_t(0x8100005Du);
constexpr int32_t kUnhandledFault = int32_t(0x8100010Fu);

// Turns a finished request into a code and a description: a cancel, a server fault (the fault
// body of a 400 or 401, the status otherwise) or a success whose status is not 200 or 202. Either
// output may be null; true exactly for 0x81000000.
bool ParseHovServiceHttpError(const hs::AsyncResult<hs::HttpResponse>& result, int32_t* code, std::string* description);

// The first member of an object with that name (pointing into the object's tree), or none.
std::optional<hs::JsonValue> findMember(const hs::JsonValue& object, const char* name);

// A JSON byte array: one number 0-255 per byte of the base64 text (decoding stops at the first
// character outside the alphabet).
std::vector<int32_t> byteArrayOf(const std::string& base64Text);

// Letters and digits as they are, every other byte as "%" and two upper-case hex digits.
std::string urlEncode(const std::string& text);

} // namespace kz::online::hovServiceHelper
