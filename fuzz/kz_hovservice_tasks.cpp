// The engine's web-services tasks over answers from outside, and the video entry's text escaping.
//
// Input: byte 0's low two bits pick how the request ended (succeeded, failed, cancelled), byte 1's
// low three bits its HTTP status (200, 202, 204, 400, 401, 404, 500 or none); the rest, as text to
// its first NUL, is the answer's body. Every task's doCallback reports the finished request: ok
// exactly with code 0x81000000, values only when ok, the look-up's pairs still the requested ids,
// the Steam token base64 of at most one byte per array element, the Steam ticket given back once.
// The body is also escaped as the video entry's text: the result must be XML character data (no
// markup character, no control byte, every "&" starting an entity or a reference to a character
// XML allows). Nothing may crash or fail a check.
//
// Seeds: `0000` followed by `{"GetResult": {"Id": "a", "ExternalAccounts": [{"ExternalAccountType":
// 11, "Id": "1"}]}}`, `0000` followed by `{"LogInResult": {"Token": [1, "x", 300], "HovAccount":
// {"Id": "b"}}}`, `0000` followed by `{"LookupHovAccountIDsByExternalAccountIDsResult": [{"Key":
// "s1", "Value": "v"}]}`, `0104` followed by `{"FaultNum": 11, "FaultDesc": "y"}` and `0000`
// followed by `a<b & c &#x41; &#xZZ; &#x0;`.

#include "sdk_fuzz.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/hovservice/kzHovServiceGetAccountInfoTask.h"
#include "kz/online/hovservice/kzHovServiceHelper.h"
#include "kz/online/hovservice/kzHovServiceLinkSteamIdToVelbyIdTask.h"
#include "kz/online/hovservice/kzHovServiceLoginWithSteamTask.h"
#include "kz/online/hovservice/kzHovServiceLogoutWithSteamTask.h"
#include "kz/online/hovservice/kzHovServiceLookupVelbyIdByExternalLinkIdTask.h"
#include "kz/online/youtube/kzEscapeXml.h"

#include "client-sdk/private/hovservices/json/Base64.h"

#include "platform/steam/steamUser.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/SDK.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace kz::online;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

int g_cancels = 0;
void countCancel(uint32_t handle, void*)
{
    if (handle != 0x5EA7u)
        std::abort();
    ++g_cancels;
}

// The SDK's Core, for the results' call contexts; no worker threads.
struct Session {
    Session()
    {
        sdkfuzz::runSingleThreadedWithAbortingChecks();
        Vexmar::SDKStartUp();
        Vexmar::Core::AcquireCore();
        kz::setLogSink(&quiet);
        platform::steam::SteamUser::setCancelObserver(&countCancel, nullptr);
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkOutcome(bool ok, int32_t code, const std::string& first, const std::string& second)
{
    check(ok == (code == hovServiceHelper::kNoError));
    if (!ok)
        check(first.empty() && second.empty());
}

struct AccountCheck : kzHovServiceTaskGetAccountInfoCallback {
    void OnTaskDone(int32_t, bool ok, int32_t code, const std::string&, const std::string& velbyId,
                    const std::string& steamId) override
    {
        checkOutcome(ok, code, velbyId, steamId);
    }
};

struct SteamCheck : kzHovServiceTaskLoginWithSteamCallback {
    void OnTaskDone(int32_t, bool ok, int32_t code, const std::string&, const std::string& token,
                    const std::string& velbyId) override
    {
        checkOutcome(ok, code, token, velbyId);
        // The token is base64 of whole bytes: it decodes and encodes back the same.
        const std::vector<std::uint8_t> bytes = hs::base64DecodeBytes(Vexmar::String(token.c_str()));
        check(std::string(hs::base64Encode(bytes.data(), bytes.size()).CStr()) == token);
    }
};

struct LookupCheck : kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback {
    void OnTaskDone(int32_t, bool ok, int32_t code, const std::string&, const HovServiceIdPairs& pairs) override
    {
        checkOutcome(ok, code, "", "");
        check(pairs.size() == 2 && pairs[0].externalId == "s1" && pairs[1].externalId == "s2");
        for (const HovServiceIdPair& pair : pairs)
            check(ok || pair.velbyId.empty());
    }
};

struct LinkCheck : kzHovServiceTaskLinkSteamIdToVelbyIdCallback {
    void OnTaskDone(int32_t, bool ok, int32_t code, const std::string&) override { checkOutcome(ok, code, "", ""); }
};

hs::AsyncResult<hs::HttpResponse> finished(uint8_t outcome, int32_t status, const std::string& body)
{
    hs::AsyncResult<hs::HttpResponse> result(Vexmar::String("fuzz"));
    hs::HttpResponse response;
    response.statusCode = status;
    response.body = Vexmar::String(body.c_str());
    result.setResult(response);
    if (outcome == 2) {
        result.callContext()->InitiateCall();
        result.cancel();
    } else {
        result.setToComplete(hs::ErrorDetails(outcome == 0 ? hs::kSuccess : hs::kHttpFailure, "fuzz"));
    }
    return result;
}

void run(implHovServiceClient::HovServiceTask* task)
{
    check(!task->isRunning());
    task->doCallback();
    delete task;
}

// XML character data: what an XML reader takes as the text of an element.
void checkXmlText(const std::string& text)
{
    static const char* const kEntities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        check(byte >= 32 && byte != '<' && byte != '>' && byte != '"' && byte != '\'');
        if (byte != '&')
            continue;
        bool known = false;
        for (const char* entity : kEntities)
            known = known || text.compare(i, std::strlen(entity), entity) == 0;
        if (known)
            continue;
        check(text.compare(i, 3, "&#x") == 0);
        const std::size_t end = text.find_first_not_of("0123456789abcdefABCDEF", i + 3);
        check(end != std::string::npos && end > i + 3 && end - i <= 9 && text[end] == ';');
        const unsigned long code = std::strtoul(text.substr(i + 3, end - i - 3).c_str(), nullptr, 16);
        check(code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
              (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Session session;
    if (size < 2)
        return 0;
    static const int32_t kStatuses[8] = {200, 202, 204, 400, 401, 404, 500, 0};
    const uint8_t outcome = data[0] % 3;
    const int32_t status = kStatuses[data[1] & 7];
    const std::string body(reinterpret_cast<const char*>(data + 2), strnlen(reinterpret_cast<const char*>(data + 2), size - 2));

    int32_t code = 0;
    std::string description;
    const bool ok = hovServiceHelper::ParseHovServiceHttpError(finished(outcome, status, body), &code, &description);
    check(ok == (code == hovServiceHelper::kNoError));

    run(new HovServiceGetAccountInfoTask(new AccountCheck, finished(outcome, status, body)));
    run(new HovServiceLookupVelbyIdByExternalLinkIdTask(new LookupCheck, finished(outcome, status, body), {"s1", "s2"}));
    run(new HovServiceLinkSteamIdToVelbyIdTask(new LinkCheck, finished(outcome, status, body)));
    run(new HovServiceLogoutWithSteamTask(nullptr, finished(outcome, status, body)));
    const int cancels = g_cancels;
    run(new HovServiceLoginWithSteamTask(new SteamCheck, finished(outcome, status, body), 0x5EA7u));
    check(g_cancels == cancels + 1);

    checkXmlText(escapeXml(body.c_str()));
    return 0;
}
