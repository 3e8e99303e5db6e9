/*
 * Reads a messaging group, a game session, a matchmaking client and a small key/value block for
 * callers, keeping no state of its own. The member functions walk the group's slots or lists and
 * hand out pointers into the group, so a result is good only as long as the group's members stay
 * put. Both text functions share one lookup that yields the localizator only when it holds the id,
 * which is why a missing service and a missing text end in the same fallback.
 */
#include "Source/multiplayer/tMPSessionUtils.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzUser.h"
#include "kz/system/kzServiceRegistry.h"

void getMemberTable(kz::network::MessagingGroup& group, MPMemberTable& out)
{
    out = MPMemberTable();
    for (uint32_t i = 0; i < group.getMemberCount(); ++i) {
        kz::network::MessagingGroup::Member& member = group.getSlot(static_cast<int>(i));
        if (member.m_state <= kz::network::MessagingGroup::Member::StateRemoved)
            continue;
        // A member whose order lies beyond the table gets no entry but is still counted, so
        // m_count may exceed the filled entries, and the entries themselves may have gaps.
        if (member.m_order < kz::network::MessagingGroup::kMaxMembers)
            out.m_members[member.m_order] = &member;
        ++out.m_count;
    }
}

kz::network::MessagingGroup::Member* getMemberByGlobalId(kz::network::MessagingGroup& group, uint64_t globalId)
{
    kz::network::MessagingGroup::MemberList connected;
    group.getConnectedMembers(connected);
    for (uint32_t i = 0; i < connected.m_count; ++i) {
        const kz::online::User* user = kz::online::GameSession::userOf(*connected.m_members[i]);
        if (user != nullptr && user->m_id == globalId)
            return connected.m_members[i];
    }
    // The log shows just the low 32 bits of the id.
    KZ_LOG_INFO("User under global id %u not found\n", static_cast<uint32_t>(globalId));
    const auto& remote = group.getRemoteList();
    return remote.isEmpty() ? nullptr : remote.front();
}

bool hasMoreTracks(const kz::online::GameSession& session) { return session.getCurrentTrack() != nullptr; }

bool isMatchmakingState(int32_t state)
{
    return kz::online::MatchmakingClient::isActiveState(state);
}

bool isMatchmaking(const kz::online::MatchmakingClient& client) { return isMatchmakingState(client.getState()); }

uint32_t lookupPairValue(const uint8_t (&block)[kMPPairBlockBytes], uint32_t key)
{
    // Pair i has its key at byte i * 8 and its value four bytes later, so pair 2 is read at 16 and
    // 20. A returned 0 may also be a stored 0.
    kz::ByteReader reader(block, kMPPairBlockBytes);
    for (int i = 0; i < kMPPairCount; ++i) {
        const uint32_t pairKey = reader.u32();
        const uint32_t value = reader.u32();
        if (pairKey == key)
            return value;
    }
    return 0;
}

namespace {

kz::localization::Localizator* mpTextsWithId(const char* id)
{
    auto* texts = kz::getService<kz::localization::Localizator>();
    return texts != nullptr && id != nullptr && texts->hasString(id) ? texts : nullptr;
}

} // namespace

kz::String mpLocalizedText(const char* id)
{
    kz::localization::Localizator* texts = mpTextsWithId(id);
    return texts != nullptr ? kz::String(texts->getString(id)) : kz::String(id != nullptr ? id : "");
}

kz::String mpLocalizedText(const char* id, const char* value)
{
    kz::localization::Localizator* texts = mpTextsWithId(id);
    if (texts == nullptr)
        return kz::String(id != nullptr ? id : "");
    return texts->formatString(kz::String(id), kz::String(value != nullptr ? value : ""));
}
