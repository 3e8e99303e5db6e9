/*
 * Checks the shape of a log-in answer step by step and hands its one member to the credentials'
 * own parser. A body like {"LogInResult": {...}} passes; text that is not JSON, a root that is not
 * an object, a second member or a member that is not an object ends with kBadJsonBody before the
 * credentials are touched.
 */
#include "client-sdk/private/hovservices/services/authentication/LoginAnswer.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"
#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"

#include <cstring>

namespace hs {

namespace {

// "Result" somewhere after the first character, as in "LogInResult"; "Result" alone is not one.
bool isResultName(const Vexmar::String& name)
{
    const char* szName = name.CStr();
    // The empty name is ruled out first, since szName + 1 would then point past the terminator.
    return szName != nullptr && szName[0] != '\0' && std::strstr(szName + 1, "Result") != nullptr;
}

} // namespace

ErrorDetails readLoginAnswer(const Vexmar::String& body, PlayerCredentials& credentials)
{
    const JsonValue root(body);
    if (root.item() == nullptr) {
        HS_TRACE(4, "Authentication", "Failed to parse JSON body: '" << body << "'");
        return ErrorDetails(kBadJsonBody, "Failed to parse JSON body.");
    }
    if (!root.isObject()) {
        HS_TRACE(4, "Authentication", "Malformed JSON returned from 'LogIn': '" << body << "'");
        return ErrorDetails(kBadJsonBody, "Malformed JSON returned from 'LogIn'.");
    }
    const std::vector<JsonValue> members = root.getChildren();
    // The size test comes first, so members[0] exists when the other tests read it.
    if (members.size() != 1 || !isResultName(members[0].getName()) || !members[0].isObject()) {
        HS_TRACE(4, "Authentication", "Invalid JSON result for login. Result JSON: '" << body << "'");
        return ErrorDetails(kBadJsonBody, "Invalid JSON result for login.");
    }
    if (!credentials.parse(members[0])) {
        HS_TRACE(4, "Authentication", "Failed to parse PlayerCredentials. Input JSON: '" << body << "'");
        return ErrorDetails(kBadJsonBody, "Failed to parse PlayerCredentials.");
    }
    return ErrorDetails(kSuccess, "OK");
}

} // namespace hs
