/*
 * Maps finished web requests to the engine's result codes and offers small JSON, base64 and URL
 * conversions to the tasks. For a failed request the server's error number comes from the fault
 * body or from the HTTP status, and both kinds go through the same number table. The functions
 * keep no state between calls.
 */
#include "kz/online/hovservice/kzHovServiceHelper.h"

#include "kz/base/kzLogSink.h"

#include "client-sdk/private/hovservices/http/HttpStatusError.h"
#include "client-sdk/private/hovservices/json/Base64.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"

#include <cstdio>

namespace kz::online::hovServiceHelper {

namespace {

// Server error numbers 1 to 11; 10 and 11 are swapped against their neighbours on purpose.
int32_t codeOfServerNumber(uint32_t number)
{
    // 1 gives 0x81000107 and 8 gives 0x8100010E. The run has to stop there, since 9 would land on
    // 0x8100010F, the code for an unhandled fault.
    if (number >= 1 && number <= 8)
        return int32_t(0x81000106u + number);
    if (number == 9)
        return int32_t(0x81000801u);
    if (number == 10)
        return int32_t(0x81000803u);
    if (number == 11)
        return int32_t(0x81000802u);
    return kUnhandledFault;
}

// The number and description of a 400 or 401 answer's fault body; the number stays 0x81000000
// (no valid number) when the body has none.
void readFaultBody(const hs::HttpResponse& response, uint32_t& number, std::string& description)
{
    const hs::JsonValue root(response.body);
    if (!root.isObject())
        return;
    // Either spelling of each field is accepted, and a member of the wrong type is ignored. If
    // several match, the last one is kept.
    for (const hs::JsonValue& member : root.getChildren()) {
        const std::string name = member.getName().CStr();
        if ((name == "ErrorNumber" || name == "FaultNum") && member.isNumber())
            number = static_cast<uint32_t>(member.getInt());
        else if ((name == "Description" || name == "FaultDesc") && member.isString())
            description = member.getString().CStr();
    }
}

} // namespace

bool ParseHovServiceHttpError(const hs::AsyncResult<hs::HttpResponse>& result, int32_t* code, std::string* description)
{
    int32_t outCode = kNoError;
    std::string text;
    // Cancel is tested first, so a canceled request reports kCanceled without its response being
    // looked at.
    if (result.isCanceled()) {
        outCode = kCanceled;
        text = result.getError().description.CStr();
    } else if (result.hasFailed()) {
        const hs::HttpResponse response = result.getResult();
        // Starts at a value outside 1 to 11, so a fault body without a number ends up as
        // kUnhandledFault and not as success.
        uint32_t number = uint32_t(kNoError);
        if (response.statusCode == 400 || response.statusCode == 401) {
            readFaultBody(response, number, text);
        } else {
            const hs::ErrorDetails details = hs::getHttpStatusError(response.statusCode);
            number = static_cast<uint32_t>(details.code);
            text = details.description.CStr();
        }
        outCode = codeOfServerNumber(number);
        if (outCode == kUnhandledFault) {
            KZ_LOG_INFO(" ServerFault Unhandled error number:0x%x description:%s\n", number, text.c_str());
            KZ_LOG_INFO("  Body:%s\n", response.body.CStr() != nullptr ? response.body.CStr() : "");
        }
    } else {
        // A request that did not fail can still carry an unwanted status: 204, for example,
        // becomes kUnexpectedStatus.
        const int32_t status = result.getResult().statusCode;
        if (status != 200 && status != 202) {
            outCode = kUnexpectedStatus;
            text = "Expected HTTP status code 200. Received " + std::to_string(status);
        }
    }
    if (code != nullptr)
        *code = outCode;
    if (description != nullptr)
        *description = text;
    return outCode == kNoError;
}

std::optional<hs::JsonValue> findMember(const hs::JsonValue& object, const char* name)
{
    if (!object.isObject())
        return std::nullopt;
    for (const hs::JsonValue& member : object.getChildren())
        if (std::string(member.getName().CStr()) == name)
            return member;
    return std::nullopt;
}

std::vector<int32_t> byteArrayOf(const std::string& base64Text)
{
    const std::vector<std::uint8_t> bytes = hs::base64DecodeBytes(Vexmar::String(base64Text.c_str()));
    // The bytes are unsigned when widened, so "/w==" gives 255 and not -1.
    return std::vector<int32_t>(bytes.begin(), bytes.end());
}

std::string urlEncode(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Without the cast a byte above 127 could be negative where char is signed, and would
        // print as more than two hex digits.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
            out += c;
            continue;
        }
        // Room for the percent sign, two digits and the terminator; a space becomes "%20" and a
        // hyphen "%2D".
        char escaped[4];
        std::snprintf(escaped, sizeof(escaped), "%%%02X", byte);
        out += escaped;
    }
    return out;
}

} // namespace kz::online::hovServiceHelper
