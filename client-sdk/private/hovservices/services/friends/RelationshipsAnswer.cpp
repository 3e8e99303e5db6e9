/*
 * Turns the body of a relationships answer into list entries and an outcome, leaving the reading
 * of a single record to VelbyInfo::fromJson.
 */
#include "client-sdk/private/hovservices/services/friends/RelationshipsAnswer.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"

#include <cstring>

namespace hs {

ErrorDetails readRelationshipsAnswer(const Vexmar::String& body, FriendsList& list)
{
    const JsonValue root(body);
    if (root.item() == nullptr)
        return ErrorDetails(kBadJsonBody, "Failed to parse the following JSON body: " + body);
    // Valid JSON of another kind, such as [] or 3, is traced but counts as success and adds
    // nothing.
    if (!root.isObject()) {
        HS_TRACE(4, "Friend", "Malformed JSON returned from 'GetRelationshipsWithPresenceByTokenResult'.");
        return ErrorDetails(kSuccess, "OK");
    }
    const std::vector<JsonValue> members = root.getChildren();
    bool bDropped = false;
    // The object must hold this one array member and no other; otherwise the loop is skipped and
    // the outcome is still success.
    if (members.size() == 1 && std::strcmp(members[0].getName().CStr(), "GetRelationshipsWithPresenceByTokenResult") == 0 &&
        members[0].isArray()) {
        for (const JsonValue& element : members[0].getChildren()) {
            std::shared_ptr<VelbyInfo> info = VelbyInfo::fromJson(element);
            if (info->valid)
                list.push_back(FriendInfo{info, nullptr});
            else
                bDropped = true;
        }
    }
    // Of three elements with one invalid, two are in the list here.
    if (bDropped)
        return ErrorDetails(kDiscardedRecords, "Discarded some invalid records.");
    return ErrorDetails(kSuccess, "OK");
}

} // namespace hs
