// The web services' answers from outside: JSON bodies, the log-in answer's credentials, a failed
// request's server fault, and base64 text.
//
// Input: byte 0 picks the failed request's status (400, 401, 404 or 500 by its low two bits); the
// whole input, as text to its first NUL, is the body. Each input is parsed and walked, read as
// player credentials (the root and each of its members), as the log-in answer and as the friends
// relationships answer, read as a log-in and a friends fault, and base64-decoded; what decodes must
// encode and decode to the same bytes. Nothing may crash or fail a check.
//
// Seeds: `01` followed by `{"ErrorNumber": 3, "Description": "x"}`, `00` followed by
// `{"Token": [1, "x", 300], "HovAccount": {"Name": "n", "Id": "a"}, "ExpirationDate": "d"}`, and
// `02` followed by `Zm9v YmFy==`, and `03` followed by
// `{"GetRelationshipsWithPresenceByTokenResult": [{"HovAccountIdFrom": "a", "HovAccountIdTo": "b",
// "Relation": 1, "OnBlacklist": true, "FriendsDate": null, "HovAccountUsernameTo": "c",
// "HovAccountPresenceTo": {"AccountId": "d"}}]}`.

#include "sdk_fuzz.h"

#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"
#include "client-sdk/private/hovservices/http/FriendsServerFault.h"
#include "client-sdk/private/hovservices/http/HttpStatusError.h"
#include "client-sdk/private/hovservices/http/LoginServerFault.h"
#include "client-sdk/private/hovservices/json/Base64.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"
#include "client-sdk/private/hovservices/services/authentication/LoginAnswer.h"
#include "client-sdk/private/hovservices/services/friends/RelationshipsAnswer.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/SDK.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using Vexmar::String;

// The SDK's Core, for the results' call contexts; no worker threads.
struct Session {
    Session()
    {
        sdkfuzz::runSingleThreadedWithAbortingChecks();
        Vexmar::SDKStartUp();
        Vexmar::Core::AcquireCore();
    }
};

void walk(const hs::JsonValue& value)
{
    value.getName();
    value.getString();
    value.getInt();
    if (value.isNull() && (value.isArray() || value.isNumber() || value.isString()))
        std::abort();
    for (const hs::JsonValue& child : value.getChildren())
        walk(child);
}

void readFaults(const String& body, Vexmar::qInt32 iStatus)
{
    hs::AsyncResult<hs::HttpResponse> result{String("fuzz")};
    hs::HttpResponse response;
    response.body = body;
    response.statusCode = iStatus;
    result.setResult(response);
    result.setToComplete(hs::getHttpStatusError(iStatus));
    if (!result.hasFailed())
        std::abort();
    const hs::LoginServerFault login(result);
    if (login.getErrorCode() >= 0)
        std::abort();
    const hs::FriendsServerFault friends(result);
    if (friends.getErrorCode() >= 0)
        std::abort();
}

void checkBase64(const String& text)
{
    const std::string bytes = hs::base64Decode(text.CStr());
    const String encoded = hs::base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (hs::base64Decode(encoded.CStr()) != bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t uiSize)
{
    static Session session;
    if (uiSize == 0)
        return 0;
    static const Vexmar::qInt32 kStatuses[] = {400, 401, 404, 500};
    const std::string text(reinterpret_cast<const char*>(pData), uiSize);
    const String body(text.c_str());

    const hs::JsonValue root(body);
    walk(root);
    root.toString();
    hs::PlayerCredentials credentials(String("rider"), String("pass"));
    credentials.parse(root);
    for (const hs::JsonValue& member : root.getChildren())
        hs::PlayerCredentials(String("rider"), String("pass")).parse(member);

    hs::PlayerCredentials answered(String("rider"), String("pass"));
    hs::readLoginAnswer(body, answered);
    hs::FriendsList friends;
    const hs::ErrorDetails relationships = hs::readRelationshipsAnswer(body, friends);
    for (const hs::FriendInfo& entry : friends) {
        if (!entry.velby || !entry.velby->valid)
            std::abort();
    }
    if (relationships.code == hs::kBadJsonBody && !friends.empty())
        std::abort();

    readFaults(body, kStatuses[pData[0] & 3]);
    checkBase64(body);
    return 0;
}
