/*
 * Recomputes a player's two score totals from the boards listed in a rules file and writes them to
 * two total boards. After loadRules has succeeded, runScoreRepair decides by date whether a repair
 * is due; queryNextLBBatch and queryCompleted then take turns until the boards are used up, and
 * saveRepairedValue starts a session. The session's game start triggers the write, the completed
 * write ends the game, and the ended game completes the repair. The work is driven by callbacks,
 * with m_running marking a repair in progress: both endings clear it, and calls that arrive later
 * do nothing.
 */
#include "Source/stats/tScoreRepair.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/content/tContentXml.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/stats/tStatsQueryAccess.h"
#include "Source/stats/tStatsResultRows.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/mp/session/kzState.h"
#include "kz/mp/session/kzTransition.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsEntry.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include "Galdermoot/Services/PlayerStats/src/Common/PlayerStatsProtocolDDL.h"

#include <memory>

namespace {

using kz::online::GameSession;

ScoreRepair* g_currentScoreRepair = nullptr;

constexpr const char* kRepairTitle = "SCORE_REPAIR_TITLE";
constexpr const char* kRepairRunning = "SCORE_REPAIR_RUNNING";
constexpr const char* kRepairSuccess = "SCORE_REPAIR_SUCCESS";
constexpr const char* kRepairFailure = "SCORE_REPAIR_FAILURE";
// The profile entry holding the date of the last successful repair; runScoreRepair compares it
// with the date from the rules.
constexpr const char* kLastRepairKey = "lastRepairRun";

// A signed decimal or "0x" hexadecimal 64-bit number; 0 for a text with any other character.
uint64_t scoreRepairParseUserId(const char* text)
{
    uint64_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char* p = text + 2; *p != 0; ++p) {
            const int digit = kz::hexDigitValue(*p);
            if (digit < 0)
                return 0;
            // Digits beyond 64 bits push the highest ones out without an error, here and in the
            // decimal branch.
            value = value * 16 + static_cast<uint64_t>(digit);
        }
        return value;
    }
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    for (; *p != 0; ++p) {
        if (!kz::isDigit(*p))
            return 0;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    // Two's complement negation in unsigned arithmetic: "-2" gives ~2 + 1, which is
    // 0xFFFFFFFFFFFFFFFE.
    return negative ? ~value + 1 : value;
}

// The rules' unsigned 32-bit dates (a missing attribute is 0).
uint32_t scoreRepairDateOf(const kz::XMLNode& element)
{
    return static_cast<uint32_t>(content::intOf(element, "time"));
}

void scoreRepairReadPack(kz::XMLNode& pack, ScoreRepair::Rules& rules)
{
    // The pack with id 0 is the main one; its boards count towards both totals, those of other
    // packs towards the overall total alone.
    const uint8_t mainPack = content::intOf(pack, "id") == 0 ? 1 : 0;
    for (const kz::XMLNode* child = pack.getFirstChild(); child != nullptr; child = pack.getNextChild()) {
        if (!(child->getName() == "lb"))
            continue;
        ScoreRepair::Board board;
        // Board ids are kept as one byte, so an id of 257 would become 1.
        board.boardId = static_cast<uint8_t>(content::intOf(*child, "id") & 0xFF);
        board.mainPack = mainPack;
        rules.boards.pushBack(board);
    }
}

// The root's children as the rules file lists them; other elements are ignored.
void scoreRepairReadDocument(kz::XMLNode& root, ScoreRepair::Rules& rules)
{
    if (rules.boards.getCapacity() < ScoreRepair::kReservedBoards)
        rules.boards.reserve(ScoreRepair::kReservedBoards);
    // The position of the scan is held by the parent node. Reading a pack's children moves the
    // pack's position, not the root's, so this loop can go on afterwards.
    for (kz::XMLNode* child = root.getFirstChild(); child != nullptr; child = root.getNextChild()) {
        const kz::String& name = child->getName();
        if (name == "pack") {
            scoreRepairReadPack(*child, rules);
        } else if (name == "user") {
            const uint64_t user = scoreRepairParseUserId(content::textOf(*child, "uid"));
            // A uid that can't be parsed comes back as 0 and is dropped here, so it never becomes
            // a user's entry.
            if (user != 0)
                rules.userDates.insert(user, scoreRepairDateOf(*child));
        } else if (name == "all") {
            rules.allTime = scoreRepairDateOf(*child);
        }
    }
}

kz::system::ProfileManager* scoreRepairProfiles()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

// The active profile when it is signed in to the online services, else null: the statistics
// service is reached only then.
kz::system::Profile* scoreRepairSignedInProfile()
{
    kz::system::ProfileManager* profiles = scoreRepairProfiles();
    if (profiles == nullptr || !profiles->isProfileOnline())
        return nullptr;
    return profiles->getActiveProfile();
}

kz::online::StatsWriter* scoreRepairWriter()
{
    kz::online::StatsClient* stats = kz::online::StatsClient::getInstance();
    return stats != nullptr ? stats->getWriter() : nullptr;
}

kz::online::User* scoreRepairActiveUser()
{
    kz::online::OnlineSubSystem* online = kz::online::OnlineSubSystem::getInstance();
    return online != nullptr ? online->getActiveUser() : nullptr;
}

// The first value of the user's set on the board: the board's single value.
bool scoreRepairFirstValue(const Vexmar::StatboardResult& result, int64_t& value)
{
    // A player without a value on the board yields false, and the board then adds nothing to the
    // totals.
    if (result.m_playerStatSets.empty() || result.m_playerStatSets.front().m_stats.empty())
        return false;
    return StatsResultRows::variantInteger(result.m_playerStatSets.front().m_stats.front().m_value, value);
}

} // namespace

// The first instance becomes the current one; another made while it lives works but is not
// returned by getCurrent. When the current one is destroyed, no other instance takes its place.
ScoreRepair::ScoreRepair()
{
    if (g_currentScoreRepair == nullptr)
        g_currentScoreRepair = this;
}

ScoreRepair::~ScoreRepair()
{
    // What the cancels below tell this listener ends nothing more.
    m_running = false;
    // A non-zero id means the query is still pending with this object as its listener, so it has
    // to be cancelled before the object goes away. The same holds for the write below.
    if (m_queryId != 0)
        if (kz::online::StatsQueryEngine* engine = stats_query::engine())
            engine->cancelQuery(m_queryId);
    if (m_writeHandle != 0)
        if (kz::online::StatsWriter* writer = scoreRepairWriter())
            writer->cancelWrite(m_writeHandle);
    if (m_session != nullptr) {
        // The listener is removed first, so that deleting the session can't call back into an
        // object that is being destroyed.
        m_session->removeEventListener(this);
        delete m_session;
    }
    if (g_currentScoreRepair == this)
        g_currentScoreRepair = nullptr;
}

ScoreRepair* ScoreRepair::getCurrent() { return g_currentScoreRepair; }

// Adds the entries to what rules already holds, so pass an empty one to get just this file's
// content. False means the data was unusable and rules is unchanged.
bool ScoreRepair::parseRules(const void* data, size_t size, Rules& rules)
{
    // The stream takes its size as an int, hence the upper bound.
    if (data == nullptr || size == 0 || size > 0x7FFFFFFF)
        return false;
    kz::MemoryStream stream(const_cast<void*>(data), static_cast<int>(size), kz::BaseStream::FLAG_NOT_OWNER);
    kz::XMLParser parser;
    std::unique_ptr<kz::XMLDocument> document(parser.parse(&stream));
    if (document == nullptr || document->getRoot() == nullptr)
        return false;
    scoreRepairReadDocument(*document->getRoot(), rules);
    return true;
}

void ScoreRepair::loadRules()
{
    if (m_rules.boards.getCapacity() < kReservedBoards)
        m_rules.boards.reserve(kReservedBoards);
    std::unique_ptr<kz::XMLDocument> document = content::openDocument(kz::String(kRulesPath));
    // Without the file m_rulesLoaded is not set, and runScoreRepair returns at once.
    if (document == nullptr)
        return;
    scoreRepairReadDocument(*document->getRoot(), m_rules);
    m_rulesLoaded = true;
}

// Starts a repair when one is due for the signed-in player; otherwise it returns without showing
// anything.
void ScoreRepair::runScoreRepair()
{
    kz::system::Profile* profile = scoreRepairSignedInProfile();
    if (!m_rulesLoaded || m_running || profile == nullptr)
        return;
    const uint64_t id = profile->getOnlineId();
    // A player whose repair failed is not tried again by this object, which keeps repeated calls
    // from repeating the failure message.
    if (m_failedUsers.contains(id))
        return;
    // The later of the general date and the player's own date applies. With 100 for all and 150
    // for the player the date is 150, so a stored 120 means a repair is due and a stored 150 means
    // it is not.
    uint32_t date = m_rules.allTime;
    if (const uint32_t* userDate = m_rules.userDates.find(id)) {
        KZ_LOG_INFO("Last repair timestamp: %d\n", static_cast<int32_t>(*userDate));
        if (*userDate > date)
            date = *userDate;
    }
    KZ_LOG_INFO("Repair timestamp: %d (all %d)\n", static_cast<int32_t>(date), static_cast<int32_t>(m_rules.allTime));
    if (date == 0)
        return;
    uint32_t last = 0;
    PlayerProfileData* data = PlayerProfileData::gameProfile();
    if (data != nullptr)
        data->getStore().readInt(kLastRepairKey, last, profile);
    else
        ProfileStore().readInt(kLastRepairKey, last, profile);
    KZ_LOG_INFO("Last repair value: %d\n", static_cast<int32_t>(last));
    if (last >= date)
        return;
    // Set before the first query, because repairFailed ignores calls while no repair is running: a
    // query refused at once would otherwise leave the dialog open.
    m_running = true;
    // The player and date are kept for the later callbacks: the write and the failure list use the
    // player, and repairSucceeded stores the date.
    m_repairUser = id;
    m_repairDate = date;
    FlashCallBacks::showCriticalDialogMessage(GameModeRace::localize(kRepairTitle).getData(),
                                              GameModeRace::localize(kRepairRunning).getData());
    m_mainPackTotal = 0;
    m_allTotal = 0;
    m_nextBoard = 0;
    queryNextLBBatch();
}

// Sends the next group of boards, or goes on to saving once the list is used up. It runs once per
// answer, so one query is pending at a time.
void ScoreRepair::queryNextLBBatch()
{
    KZ_LOG_INFO("Start next LB batch!\n");
    kz::system::Profile* profile = scoreRepairSignedInProfile();
    if (profile == nullptr) {
        repairFailed();
        return;
    }
    // Also the normal end of the loop: the answer to the last batch leads back here with no boards
    // left.
    if (m_nextBoard >= m_rules.boards.getCount()) {
        saveRepairedValue();
        return;
    }
    // Starts out as zeros, so the unused places of a last, shorter batch stay 0. kBatchSize must
    // not exceed kParamCount.
    uint32_t boards[kz::online::StatsQuery::kParamCount] = {};
    m_batchCount = 0;
    while (m_batchCount < kBatchSize && m_nextBoard < m_rules.boards.getCount()) {
        // The batch is remembered because queryCompleted needs it to match answers to boards and
        // to tell which belong to the main pack.
        m_batch[m_batchCount] = m_rules.boards[m_nextBoard++];
        boards[m_batchCount] = m_batch[m_batchCount].boardId;
        ++m_batchCount;
    }
    kz::online::StatsQueryEngine* engine = stats_query::engine();
    // A missing query engine is treated like a refused query.
    const uint32_t query = engine != nullptr
                               ? engine->queueQuery(kz::online::StatsQuery::TypeStatboard, profile->getOnlineId(), boards,
                                                    profile->getIndex(), this, kSingleValueQuery, kSingleValueRows)
                               : kz::online::StatsQueryEngine::kRefused;
    if (query == kz::online::StatsQueryEngine::kRefused) {
        repairFailed();
        return;
    }
    m_queryId = query;
}

// Adds the batch's values to the totals and asks for the next batch. The values are read from the
// statistics service, not from the result set passed in.
void ScoreRepair::queryCompleted(const kz::online::StatsQuery&, kz::online::QueryResultSet*)
{
    m_queryId = 0;
    kz::online::GMVPlayerStatsService* service = kz::online::GMVPlayerStatsService::getInstance();
    if (service != nullptr) {
        // Each board of the batch counts once, for the first answer that names it.
        bool counted[kBatchSize] = {};
        for (const Vexmar::StatboardResult& result : service->getStatboardResults()) {
            int64_t value = 0;
            // An answer without an integer value is skipped before its board is marked, so a later
            // answer for the same board can still count.
            if (!scoreRepairFirstValue(result, value))
                continue;
            for (int i = 0; i < m_batchCount; ++i) {
                if (counted[i] || static_cast<uint32_t>(m_batch[i].boardId) != result.m_boardID)
                    continue;
                counted[i] = true;
                const auto score = static_cast<int32_t>(value);
                KZ_LOG_INFO("add score %d\n", score);
                m_allTotal += score;
                // A main pack board with 500 and another board with 300 give an overall total of
                // 800 and a main pack total of 500.
                if (m_batch[i].mainPack != 0)
                    m_mainPackTotal += score;
                break;
            }
        }
    }
    queryNextLBBatch();
}

void ScoreRepair::queryFailed(const kz::online::StatsQuery&)
{
    m_queryId = 0;
    repairFailed();
}

// Ends the repair like a failure. During destruction m_running is already false, so repairFailed
// does nothing.
void ScoreRepair::queryCancelled(const kz::online::StatsQuery&)
{
    m_queryId = 0;
    repairFailed();
}

// Prepares the session the write needs and starts its game. Nothing is written here: the totals go
// out when onStateMachineEvent sees the transition to the started game.
void ScoreRepair::saveRepairedValue()
{
    KZ_LOG_INFO("Sum calculated %d (%d)\n", m_mainPackTotal, m_allTotal);
    if (scoreRepairSignedInProfile() == nullptr) {
        repairFailed();
        return;
    }
    if (m_session == nullptr) {
        kz::online::SessionClient* client = kz::online::SessionClient::getInstance();
        m_session = client != nullptr ? client->createSessionOfType(GameSession::TypeSingle) : nullptr;
        if (m_session == nullptr) {
            repairFailed();
            return;
        }
        // Registered just once, when the session is created, since later repairs use the same
        // session again.
        m_session->addEventListener(this);
    }
    m_session->reset(false);
    m_session->addLocalUser(scoreRepairActiveUser());
    m_session->requestInit();
    m_session->requestJoin();
    m_session->startGame();
    KZ_LOG_INFO("init session\n");
}

bool ScoreRepair::onStateMachineEvent(kz::StateMachine& machine, kz::TransitionEvent& event)
{
    if (event.m_type != kz::transition_message::EventTypeTransition || event.m_transition == nullptr ||
        &machine != m_session)
        return true;
    const int32_t target = event.m_transition->getTargetIndex();
    const kz::State* current = machine.getCurrentState();
    KZ_LOG_INFO("processor saving: %d (from %d)\n", target, current != nullptr ? current->getIndex() : -1);
    // Transitions after the repair has ended, such as those of a reset following a failure, are
    // logged but start no write.
    if (!m_running)
        return true;
    if (target == GameSession::StateGameStarted) {
        writeTotals();
    } else if (target == GameSession::StateGameEnded) {
        // The game is ended from statsWriteCompleted, so both totals have been written when this
        // state is reached during a repair.
        resetSession();
        repairSucceeded();
    }
    return true;
}

void ScoreRepair::writeTotals()
{
    kz::online::StatsWriter* writer = scoreRepairWriter();
    if (scoreRepairSignedInProfile() == nullptr || writer == nullptr) {
        resetSession();
        repairFailed();
        return;
    }
    // Widening through int64_t keeps the sign: a total of -1 becomes a word with all bits set, not
    // 0x00000000FFFFFFFF. The blocks are members because the entries take pointers to them and the
    // write can finish after this method returns.
    m_mainPackBlock.total = static_cast<uint64_t>(static_cast<int64_t>(m_mainPackTotal));
    m_allBlock.total = static_cast<uint64_t>(static_cast<int64_t>(m_allTotal));
    // The handle must be stored before the commit: a refused write reports to statsWriteFailed
    // during that call, which accepts only the id held here.
    m_writeHandle = writer->beginWrite(m_repairUser, m_session->getSessionNumber());
    writer->addStatEntry(m_writeHandle, kMainPackTotalBoard, &m_mainPackBlock, kz::online::StatsEntry::KindScoreRepair);
    writer->addStatEntry(m_writeHandle, kAllTotalBoard, &m_allBlock, kz::online::StatsEntry::KindScoreRepair);
    // A write the queue refuses has told this listener already.
    writer->commitWrite(m_writeHandle, this);
}

// Reports for another write are ignored. The repair is not complete yet: success follows when the
// session reaches its ended state.
void ScoreRepair::statsWriteCompleted(uint32_t id)
{
    if (id != m_writeHandle)
        return;
    m_writeHandle = 0;
    if (m_session != nullptr)
        m_session->endGame();
}

void ScoreRepair::statsWriteFailed(uint32_t id)
{
    if (id != m_writeHandle)
        return;
    m_writeHandle = 0;
    resetSession();
    repairFailed();
}

// Turns session errors into a failed repair; without this, a session that can't start would leave
// the repair waiting for its transition.
void ScoreRepair::onGameSessionEvent(kz::online::GameSession& session, const kz::online::GameSession::Event& event)
{
    KZ_LOG_INFO("Game session event '%s' occured\n", GameSession::getMessageTypeName(event.m_type));
    if (&session != m_session || event.m_type != GameSession::MessageTypeError)
        return;
    KZ_LOG_AT(3, "Game session error %u occured\n", static_cast<uint32_t>(event.m_error));
    switch (event.m_error) {
    case GameSession::ErrorCreateFailed:
        KZ_LOG_AT(3, "Session create failed\n");
        [[fallthrough]];
    case GameSession::ErrorJoinFailed:
    case GameSession::ErrorStartFailed:
        resetSession();
        repairFailed();
        break;
    // The end is requested after the write has completed, so the totals are already stored. The
    // repair still counts as failed and its date is not saved.
    case GameSession::ErrorEndFailed:
        repairFailed();
        break;
    default:
        KZ_LOG_AT(3, "Unhandled error (%d) in single player session\n", static_cast<int32_t>(event.m_error));
        break;
    }
}

void ScoreRepair::resetSession()
{
    if (m_session != nullptr)
        m_session->reset(true);
}

void ScoreRepair::repairFailed()
{
    // Several paths can report the same failure; the first one hides the dialog and shows the
    // message, the rest return here.
    if (!m_running)
        return;
    m_running = false;
    m_failedUsers.insert(m_repairUser, 1);
    FlashCallBacks::hideCriticalDialogMessage();
    FlashCallBacks::addMessageFromGameCode(GameModeRace::localize(kRepairTitle).getData(),
                                           GameModeRace::localize(kRepairFailure).getData());
}

void ScoreRepair::repairSucceeded()
{
    if (!m_running)
        return;
    PlayerProfileData* data = PlayerProfileData::gameProfile();
    // Without an active profile there is nowhere to record the date, so the repair ends as failed.
    if (scoreRepairProfiles() == nullptr || scoreRepairProfiles()->getActiveProfile() == nullptr) {
        repairFailed();
        return;
    }
    // Cleared after the check above, since repairFailed does nothing unless the flag is still set.
    m_running = false;
    // Uses the same choice of store as runScoreRepair, so the date is found again there. With 150
    // stored, the next repair waits until the rules name a later date.
    if (data != nullptr) {
        data->getStore().writeInt(kLastRepairKey, m_repairDate);
        data->saveProgress();
    } else {
        ProfileStore store;
        store.writeInt(kLastRepairKey, m_repairDate);
        store.commit(ProfileStore::getCurrentUserIndex());
    }
    FlashCallBacks::hideCriticalDialogMessage();
    FlashCallBacks::addMessageFromGameCode(GameModeRace::localize(kRepairTitle).getData(),
                                           GameModeRace::localize(kRepairSuccess).getData());
}
