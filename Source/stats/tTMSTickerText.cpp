/*
 * Chooses ticker messages and sends their text to the Flash interface. sendRandomMessage draws a
 * playlist entry by weight and passes its id to sendMessage: ids 0 to 3 are built in, id 4 names
 * the top player, and other ids use texts defined by the package. Id 4 may need a query, in which
 * case the message goes out later from the query's callback, and the name is kept for reuse.
 * m_queryRunning allows one query at a time and must be cleared on each way a query can end. Where
 * no text can be made, an empty one is usually sent.
 */
#include "Source/stats/tTMSTickerText.h"

#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/stats/tStatsQueryAccess.h"
#include "Source/stats/tStatsResultRows.h"
#include "Source/stats/tTMSValues.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/online/stats/kzQueryResultSet.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzSystem.h"

#include <memory>

namespace {

// The built-in playlist: the silent entry 0 seven times as likely as each of the texts 1-4.
constexpr TMSTickerText::Entry kTickerBuiltInPlaylist[] = {{0, 7}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
// The statistics board whose first player text 4 names.
constexpr uint32_t kTickerTopPlayerBoard = 1;

kz::localization::Localizator* tickerLocalizator() { return kz::getService<kz::localization::Localizator>(); }

// The localised text of the key with the placeholder replaced; the empty text without a
// localisation.
kz::String tickerText(const char* key, const char* placeholder, const kz::String& value)
{
    kz::localization::Localizator* localizator = tickerLocalizator();
    if (localizator == nullptr)
        return kz::String();
    // The localised text is fetched first and the placeholder replaced in that copy, so a
    // translation can put the value wherever its sentence needs it.
    kz::String text = kz::localization::shownText(localizator, key);
    text.replace(placeholder, value.getData());
    return text;
}

// The rows of the top-player query: the column form when the result set has rows, else the back
// end's rank records of the board, kept in its statistics service.
std::unique_ptr<StatsResultRows> tickerTopRows(kz::online::QueryResultSet* results)
{
    // The returned rows refer to the result set or to the service's records, so they must be used
    // up while those still exist; queryCompleted reads them at once.
    if (results != nullptr && !results->isEmpty())
        return StatsResultRows::ofColumns(*results, 0);
    kz::online::GMVPlayerStatsService* service = kz::online::GMVPlayerStatsService::getInstance();
    if (service == nullptr)
        return nullptr;
    for (const Vexmar::LeaderboardResult& result : service->getLeaderboardResults())
        if (result.m_boardID == kTickerTopPlayerBoard)
            return StatsResultRows::ofLeaderboard(result);
    return nullptr;
}

} // namespace

TMSTickerText::TMSTickerText()
{
    // These entries apply until loadData replaces them. Their weights add up to 11, so a signed-in
    // player gets the silent entry 7 times in 11 and each text once in 11.
    for (const Entry& entry : kTickerBuiltInPlaylist)
        m_playlist.pushBack(entry);
}

TMSTickerText::~TMSTickerText()
{
    // The engine forgets a query it no longer holds; one still queued must not reach this object.
    if (m_queryId != 0)
        if (kz::online::StatsQueryEngine* engine = stats_query::engine())
            engine->cancelQuery(static_cast<uint32_t>(m_queryId));
}

void TMSTickerText::loadData(const char* path)
{
    kz::XMLParser parser;
    std::unique_ptr<kz::XMLDocument> document(parser.openDocument(path));
    if (document == nullptr || document->getRoot() == nullptr)
        return;
    // Cleared only once a root is known to exist, so a file that does not open leaves the current
    // playlist in place. A document without playlist items leaves the list empty, and
    // sendRandomMessage then sends an empty text.
    m_playlist.clear();
    const kz::XMLNode* root = document->getRoot();
    for (const kz::XMLNode* child = root->getFirstChild(); child != nullptr; child = root->getNextChild()) {
        // Definitions and playlists may come in either order, because an id is matched to its text
        // only when the message is sent.
        if (child->getName() == "define") {
            const auto id = static_cast<uint16_t>(kz::parseInt(tms_values::attributeText(*child, "id")));
            m_texts.insert(id, kz::String(tms_values::attributeText(*child, "key")));
        } else if (child->getName() == "playlist") {
            // This walk keeps its position in child, so it does not disturb the outer walk over
            // root.
            for (const kz::XMLNode* item = child->getFirstChild(); item != nullptr; item = child->getNextChild()) {
                if (item->getName() != "item")
                    continue;
                Entry entry;
                entry.id = static_cast<uint16_t>(kz::parseInt(tms_values::attributeText(*item, "id")));
                // A missing weight counts as 1. An explicit 0 keeps the item in the list, but it
                // is never drawn.
                entry.weight = item->hasAttribute("weight")
                                   ? static_cast<uint16_t>(kz::parseInt(tms_values::attributeText(*item, "weight")))
                                   : 1;
                m_playlist.pushBack(entry);
            }
        }
    }
}

void TMSTickerText::sendRandomMessage()
{
    if (!isConnectedToInternet()) {
        send("");
        return;
    }
    // Players who are not signed in never get the silent entry 0 or the top player 4.
    const bool signedIn = isActiveUserSignedIn();
    auto candidate = [signedIn](const Entry& entry) { return signedIn || (entry.id != 0 && entry.id != 4); };
    // Only candidates count towards the total: with the built-in playlist that is 11 for a
    // signed-in player and 1 + 1 + 1 = 3 for others.
    uint32_t total = 0;
    for (const Entry& entry : m_playlist)
        if (candidate(entry))
            total += entry.weight;
    // Must be caught before the modulo below, which would divide by zero.
    if (total == 0) {
        send("");
        return;
    }
    // The lowest 8 bits of the random state are dropped, and r falls between 0 and total - 1.
    const uint32_t r = (kz::nextRandomState() >> 8) % total;
    uint32_t sum = 0;
    for (const Entry& entry : m_playlist) {
        // The filter has to match the one used for the total, or the draw could pass the end of
        // the list without a message.
        if (!candidate(entry))
            continue;
        sum += entry.weight;
        // With the built-in playlist and a signed-in player, r = 6 stops at entry 0, whose sum is
        // 7. r = 7 goes past it and stops at entry 1, where the sum is 8.
        if (sum > r) {
            sendMessage(entry.id);
            return;
        }
    }
}

void TMSTickerText::sendMessage(uint16_t id)
{
    // Text 4 may have to wait for a query, so queryTopPlayer takes over the sending.
    if (id == 4) {
        queryTopPlayer();
        return;
    }
    const kz::String text = profileText(id);
    // An empty string may have no data pointer, so send gets an empty text instead of null.
    send(text.getData() != nullptr ? text.getData() : "");
}

kz::String TMSTickerText::profileText(uint16_t id) const
{
    // Ids 0 to 3 are handled before the package's definitions are searched, so a definition with
    // one of these ids has no effect here.
    switch (id) {
    case 0:
        return kz::String();
    case 1: {
        const ProfileStatsHandler* stats = PlayerProfileData::gameStatistics();
        // Both playtimes are added as ticks and converted once. Without a statistics handler the
        // text still appears, with a time of zero; the money and medal texts treat a missing
        // handler the same way.
        const uint64_t ticks = stats != nullptr ? stats->m_playtime + stats->m_multiplayerPlaytime : 0;
        return tickerText("TICKER_TEXT_1", "%TIME",
                          GameUtils::formatPlaytime(static_cast<int64_t>(GameUtils::ticksToMilliseconds64(ticks))));
    }
    case 2: {
        const MoneyHandler* money = PlayerProfileData::gameMoney();
        const int64_t amount = money != nullptr ? money->m_money : 0;
        return tickerText("TICKER_TEXT_2", "%MONEY", GameUtils::formatMoney(static_cast<uint64_t>(amount), true));
    }
    case 3: {
        const MedalManager* medals = PlayerProfileData::gameMedals();
        const int32_t count = medals != nullptr ? medals->getMedalCount(2) + medals->getMedalCount(3) : 0;
        return kz::localization::countedText(tickerLocalizator(), "TICKER_TEXT_3", "%MEDALS", count);
    }
    default:
        break;
    }
    const kz::String* key = m_texts.find(id);
    kz::localization::Localizator* localizator = tickerLocalizator();
    // A package may name a key that the localisation does not have; the text is then empty.
    if (key == nullptr || key->isEmpty() || localizator == nullptr || !localizator->hasString(key->getData()))
        return kz::String();
    return localizator->getString(*key);
}

void TMSTickerText::queryTopPlayer()
{
    // A request made while a query runs is dropped, since that query's callback will send the
    // message. A player who is not signed in gets no message from here.
    if (m_queryRunning != 0 || !isActiveUserSignedIn())
        return;
    const auto now = static_cast<uint32_t>(currentTimeSeconds());
    // The age is an unsigned difference. If the clock steps back from 105 to 100, it becomes
    // 4294967291, far over an ordinary reuse time, and a new query is made.
    if (!m_topPlayerName.isEmpty() && now - m_lastQueryTime <= kTopPlayerReuseSeconds) {
        sendTopPlayerMessage();
        return;
    }
    kz::online::StatsQueryEngine* engine = stats_query::engine();
    if (engine == nullptr) {
        sendTopPlayerMessage();
        return;
    }
    // The reuse period is counted from the request, not from the answer.
    m_lastQueryTime = now;
    // Set before the query is queued, so that a callback made during that call would find the flag
    // and clear it.
    m_queryRunning = 1;
    const kz::system::Profile* profile = stats_query::activeProfile();
    const uint32_t boards[kz::online::StatsQuery::kParamCount] = {kTickerTopPlayerBoard, 0, 0, 0, 0};
    // Rows by rank from rank 1: both words of the id carry the rank.
    const uint64_t firstRank = (uint64_t(1) << 32) | 1u;
    const uint32_t id = engine->queueQuery(kz::online::StatsQuery::TypeLeaderboardByRank, firstRank, boards,
                                           profile != nullptr ? profile->getIndex() : 0, this, 0, 1);
    if (id == kz::online::StatsQueryEngine::kRefused) {
        // Left at 1, the flag would block later queries. The message falls back on the name still
        // held, if there is one.
        m_queryRunning = 0;
        sendTopPlayerMessage();
        return;
    }
    // Kept so that the destructor can cancel the query.
    m_queryId = static_cast<int32_t>(id);
}

void TMSTickerText::queryCompleted(const kz::online::StatsQuery&, kz::online::QueryResultSet* results)
{
    // The old name goes first, so a query that completes without rows sends an empty text instead
    // of an outdated name.
    m_topPlayerName = kz::String();
    if (const std::unique_ptr<StatsResultRows> rows = tickerTopRows(results))
        for (int32_t row = 0; row < rows->count(); ++row)
            if (const char* name = rows->name(row))
                m_topPlayerName = name;
    m_queryRunning = 0;
    sendTopPlayerMessage();
}

void TMSTickerText::queryFailed(const kz::online::StatsQuery&)
{
    // Unlike a completed query, a failed one leaves m_topPlayerName alone, so a name found earlier
    // is shown again.
    m_queryRunning = 0;
    sendTopPlayerMessage();
}

void TMSTickerText::queryCancelled(const kz::online::StatsQuery&)
{
    // Cancelling ends the query too: without this reset queryTopPlayer would drop the requests
    // that follow.
    m_queryRunning = 0;
    sendTopPlayerMessage();
}

void TMSTickerText::sendTopPlayerMessage()
{
    // Without a name the whole text is left out, since the sentence would otherwise show a gap in
    // place of the player.
    const kz::String text = m_topPlayerName.isEmpty() ? kz::String()
                                                      : tickerText("TICKER_TEXT_4", "%GAMERTAG", m_topPlayerName);
    send(text.getData() != nullptr ? text.getData() : "");
}

bool TMSTickerText::isConnectedToInternet() const
{
    const Vexmar::Zor_GMVOnline* online = Vexmar::Zor_GMVOnline::getInstance();
    // A missing online object counts as no connection, and sendRandomMessage then sends an empty
    // text.
    return online != nullptr && online->isConnectedToInternet();
}

bool TMSTickerText::isActiveUserSignedIn() const { return stats_query::activeProfileOnline(); }

uint64_t TMSTickerText::currentTimeSeconds() const { return GameUtils::getCurrentTimeSeconds(); }

void TMSTickerText::send(const char* text) { FlashCallBacks::sendTicker(text); }
