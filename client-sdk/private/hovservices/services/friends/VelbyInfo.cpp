/*
 * Builds a friend record from one JSON element. fromJson checks the element's shape, then passes
 * its members one by one to readMember, which fills the matching field and hands the nested
 * presence object to checkPresence. Problems are reported by traces and the valid flag, so the
 * caller gets a record in each case and must test that flag.
 */
#include "client-sdk/private/hovservices/services/friends/VelbyInfo.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"

#include <cstring>

namespace hs {

namespace {

constexpr const char* kVelbyInfoCategory = "Friend";
constexpr std::size_t kMinimumMembers = 6;
constexpr std::size_t kPresenceMembers = 3;

// The presence is only checked against the record: nothing of it is kept.
void checkPresence(const JsonValue& presence, const VelbyInfo& info)
{
    const std::vector<JsonValue> members = presence.getChildren();
    // An unexpected count is traced, but the members are still compared.
    if (members.size() != kPresenceMembers)
        HS_TRACE(1, kVelbyInfoCategory, "Parsing a JSON value with unexpected number of attributes.");
    for (const JsonValue& member : members) {
        // Compares with the id read so far, so the outcome depends on HovAccountIdTo standing
        // before the presence in the element. A mismatch is traced and does not invalidate the
        // record.
        if (std::strcmp(member.getName().CStr(), "AccountId") == 0 && member.isString() &&
            !Vexmar::String::AreEqual(member.getString().CStr(), info.accountIdTo.CStr()))
            HS_TRACE(3, kVelbyInfoCategory, "Parsing an inconsistent JSON value.");
    }
}

// Whether the member was one of the record's, of the expected type.
bool readMember(const JsonValue& member, VelbyInfo& info)
{
    // Name and type are tested together, so a known name with another type, such as Relation given
    // as a string, falls through to false and its field keeps its default.
    const Vexmar::String name = member.getName();
    const auto is = [&name](const char* szKnown) { return Vexmar::String::AreEqual(name.CStr(), szKnown); };
    if (is("HovAccountIdFrom") && member.isString())
        info.accountIdFrom = member.getString();
    else if (is("HovAccountIdTo") && member.isString())
        info.accountIdTo = member.getString();
    else if (is("Relation") && member.isNumber())
        info.relation = member.getInt();
    else if (is("OnBlacklist") && member.isBool())
        info.onBlacklist = member.isTrue();
    else if (is("FriendsDate") && (member.isString() || member.isNull()))
        info.friendsDate = member.getString();
    else if (is("ChangeId") && member.isNumber())
        return true;
    else if (is("HovAccountUsernameTo") && member.isString())
        info.userNameTo = member.getString();
    else if (is("HovAccountPresenceTo") && member.isObject())
        checkPresence(member, info);
    else
        return false;
    return true;
}

} // namespace

std::shared_ptr<VelbyInfo> VelbyInfo::fromJson(const JsonValue& element)
{
    auto info = std::make_shared<VelbyInfo>();
    // An element that is not an object is given no members, so the size test below rejects it too.
    const std::vector<JsonValue> members = element.isObject() ? element.getChildren() : std::vector<JsonValue>();
    if (members.size() < kMinimumMembers) {
        HS_TRACE(1, kVelbyInfoCategory, "Parsing a JSON value with less attributes than the minimum expected.");
        return info;
    }
    for (const JsonValue& member : members) {
        if (!readMember(member, *info))
            HS_TRACE(3, kVelbyInfoCategory, "Ignoring the following JSON member: " << member.getName());
    }
    // Validity rests on the member count alone: an object with six unknown members still ends up
    // valid, with default fields.
    info->valid = true;
    return info;
}

} // namespace hs
