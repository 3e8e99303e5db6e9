/*
 * Holds the player's log-in data and fills the token and account id from the log-in answer. The
 * constructor takes the user name and password; parse later walks the answer's members, turning
 * the "Token" byte array into base64 text and taking the "Id" of "HovAccount". Members are matched
 * by exact name and by type, in whatever order they come.
 */
#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"
#include "client-sdk/private/hovservices/json/Base64.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace hs {

namespace {

bool hasName(const JsonValue& member, const char* szName) { return std::strcmp(member.getName().CStr(), szName) == 0; }

// One byte per element: a number's low 8 bits; other elements leave their bytes zero at the end.
Vexmar::String tokenFromArray(const JsonValue& array)
{
    const std::vector<JsonValue> elements = array.getChildren();
    std::vector<std::uint8_t> bytes(elements.size(), 0);
    std::size_t uiFilled = 0;
    for (const JsonValue& element : elements) {
        // Masking keeps the low byte, so 300 becomes 44 and -1 becomes 255. The array [1, 2, 300]
        // gives the bytes 01 02 2C and the token "AQIs".
        if (element.isNumber())
            bytes[uiFilled++] = static_cast<std::uint8_t>(element.getInt() & 0xFF);
    }
    return base64Encode(bytes.data(), bytes.size());
}

} // namespace

PlayerCredentials::PlayerCredentials(const Vexmar::String& strUserName, const Vexmar::String& strPassword)
    : userName(strUserName.Copy()), password(strPassword.Copy())
{
}

// Writes token and accountId as it finds them, so after a false return one of them may already
// hold a new value. If a member appears twice, the last one wins.
bool PlayerCredentials::parse(const JsonValue& object)
{
    const std::vector<JsonValue> members = object.getChildren();
    // The count includes members that are not used below, such as "ExpirationDate".
    if (members.size() < 3) {
        HS_TRACE(1, "Authentication", "Parsing a JSON value with less attributes than the minimum expected.");
        return false;
    }
    bool bTokenFound = false;
    bool bAccountFound = false;
    for (const JsonValue& member : members) {
        if (hasName(member, "Token") && member.isArray()) {
            token = tokenFromArray(member);
            // Set by the member's presence and type alone; the array's contents are not checked.
            bTokenFound = true;
        } else if (hasName(member, "HovAccount") && member.isObject()) {
            HS_TRACE(1, "Authentication", "Parsing HovAccount object.");
            for (const JsonValue& field : member.getChildren()) {
                if (hasName(field, "Id") && field.isString()) {
                    accountId = field.getString();
                    bAccountFound = true;
                    // Leaves only the loop over the account's fields; the outer loop goes on with
                    // the next member.
                    break;
                }
                HS_TRACE(1, "Authentication", "Ignoring the following JSON member: " << field.getName());
            }
        } else if (hasName(member, "ExpirationDate") && member.isString()) {
            // Not used.
        } else {
            // A known name with the wrong type, such as a "Token" that is a string, also ends here
            // and counts as not found.
            HS_TRACE(3, "Authentication", "Ignoring the following JSON member: " << member.getName());
        }
    }
    if (bTokenFound && bAccountFound)
        return true;
    HS_TRACE(4, "Authentication", "Could not find the token and/or the account id from the json response.");
    return false;
}

Vexmar::String PlayerCredentials::toString() const
{
    Vexmar::StringStream text;
    text << "PlayerCredentials: TokenHov(" << token.GetLength() << " characters), AccountId(" << accountId << "), UserName("
         << userName << "), Password(****)";
    return Vexmar::String(text.CStr());
}

} // namespace hs
