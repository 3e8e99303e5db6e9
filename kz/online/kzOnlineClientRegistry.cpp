/*
 * Holds a table, indexed by component kind, of the functions that supply the online components.
 * registerOnlineComponents fills it, and create later looks a kind up and calls its function.
 * Registering builds no component, so it has to come before the first create of a kind, which
 * otherwise returns null. The table is shared static state without a lock.
 */
#include "kz/online/kzOnlineClientRegistry.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/kzGMVSessionClient.h"
#include "kz/online/kzNATResolver.h"
#include "kz/online/kzPresenceClient.h"
#include "kz/online/kzVoiceChat.h"
#include "kz/online/messaging/kzGMVMessagingClient.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/friends/kzGMVFriendsClient.h"
#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"
#include "kz/online/kzXBoxArbitrationClient.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzQoSClient.h"
#include "kz/online/ranking/kzRankingClient.h"

namespace kz::online {

// The defaults are constants, so the table is ready before any start-up code runs and each kind
// begins unregistered.
OnlineClientRegistry::Entry OnlineClientRegistry::s_entries[OnlineClient::DescCount];

bool OnlineClientRegistry::registerCreator(int32_t kind, Creator creator)
{
    // Kind 0 is refused here although getEntry accepts it, so its entry stays empty and create
    // returns null for it.
    if (kind <= OnlineClient::DescNone || kind >= OnlineClient::DescCount || creator == nullptr) {
        KZ_LOG_ERROR("Refusing online component creator for kind %d\n", kind);
        return false;
    }
    s_entries[kind] = Entry{1, kLinkingStatic, creator};
    return true;
}

bool OnlineClientRegistry::unregisterCreator(int32_t kind)
{
    const Entry* entry = getEntry(kind);
    if (entry == nullptr || entry->m_registered == 0)
        return false;
    // Only the entry is reset. A component the creator has already made is not touched, and a
    // second call for the same kind returns false.
    s_entries[kind] = Entry{};
    return true;
}

const OnlineClientRegistry::Entry* OnlineClientRegistry::getEntry(int32_t kind)
{
    return kind >= 0 && kind < OnlineClient::DescCount ? &s_entries[kind] : nullptr;
}

OnlineClient* OnlineClientRegistry::create(int32_t kind)
{
    const Entry* entry = getEntry(kind);
    if (entry == nullptr || entry->m_registered == 0 || entry->m_creator == nullptr)
        return nullptr;
    return entry->m_creator();
}

// Kinds 16 and 17 are made by the web services' own code, kind 10 is one object of the program
// outside the storage, and kind 1 is made by the subsystem when a server accessor is active; the
// other kinds add their creators here as they are built.
bool registerOnlineComponents()
{
    // Each result goes into its own variable rather than one chained condition, so a refused
    // creator doesn't keep the following ones from being registered.
    const bool arbitration =
        OnlineClientRegistry::registerCreator(OnlineClient::DescArbitration, &XBoxArbitrationClient::getOrCreate);
    const bool session = OnlineClientRegistry::registerCreator(OnlineClient::DescSession, &GMVSessionClient::getOrCreate);
    const bool presence = OnlineClientRegistry::registerCreator(OnlineClient::DescPresence, &PresenceClient::getOrCreate);
    const bool messaging =
        OnlineClientRegistry::registerCreator(OnlineClient::DescMessaging, &GMVMessagingClient::getOrCreate);
    const bool voice = OnlineClientRegistry::registerCreator(OnlineClient::DescVoiceChat, &VoiceChat::getOrCreate);
    const bool nat = OnlineClientRegistry::registerCreator(OnlineClient::DescNATResolver, &NATResolver::getOrCreate);
    const bool stats = OnlineClientRegistry::registerCreator(OnlineClient::DescStats, &StatsClient::getOrCreate);
    const bool friends = OnlineClientRegistry::registerCreator(OnlineClient::DescFriends, &GMVFriendsClient::getOrCreate);
    const bool names =
        OnlineClientRegistry::registerCreator(OnlineClient::DescGamertagCache, &GMVGametagCacheClient::getOrCreate);
    // Rating, connection quality and matchmaking.
    const bool rated = OnlineClientRegistry::registerCreator(OnlineClient::DescRanking, &RankingClient::getOrCreate) &&
                       OnlineClientRegistry::registerCreator(OnlineClient::DescQoS, &QoSClient::getOrCreate) &&
                       OnlineClientRegistry::registerCreator(OnlineClient::DescMatchmaking, &MatchmakingClient::getOrCreate);
    // The three calls behind this value are chained: if ranking were refused, connection quality
    // and matchmaking would not be registered. The nine kinds above have been tried by then in
    // either case.
    if (!rated)
        return false;
    return arbitration && session && presence && messaging && voice && nat && stats && friends && names;
}

} // namespace kz::online
