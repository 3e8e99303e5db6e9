/*
 * Reads up to two boards of one track, friends first and then global, into row arrays the caller
 * owns. The base class's step machine calls runStep, which issues one board's read per state; when
 * the answer is in, onUGCSuccess copies the service's result into the rows that belong to the
 * current state, and the machine moves to the next step. A board the mode leaves out is passed
 * over with goOn. The request and both row arrays are held by pointer, so they must stay valid
 * until the task is complete.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVGetLeaderboardTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"

namespace kz::online {

namespace {

// The low six bits of a score descriptor: 0x1C5 gives country 5.
constexpr uint64_t kCountryBits = 0x3F;

// Score and position are arguments because the two boards get them from different places: the
// friends board from the stat set and its own row count, the global board from the rank record.
// The country is not touched here; readFriendRows sets it.
void writeRow(UGCLeaderboardRow& row, const Vexmar::UGCPlayerStatSet& stats, uint64_t score, int32_t position)
{
    row.score = score;
    row.playerId = stats.m_pid;
    row.name = String(stats.m_strName.CStr());
    row.position = position;
    row.descriptor = stats.m_uiScoreDescriptor;
    row.ghostLength = 0;
    row.replayRequested = 0;
}

void logDropped(const char* board, size_t rows, int32_t capacity)
{
    // A negative capacity counts as 0 before the cast; as a size_t it would become a huge number
    // and silence the warning. With 25 rows and a capacity of 20, the log says 25 answered and 20
    // kept.
    if (rows > static_cast<size_t>(capacity > 0 ? capacity : 0))
        KZ_LOG_WARNING("The %s board answered %d rows: %d are kept\n", board, static_cast<int>(rows),
                       static_cast<int>(capacity > 0 ? capacity : 0));
}

} // namespace

// States 0 to 2 run the friends, global and closing steps; state 3 is done and state 4 is failed.
GMVGetLeaderboardTask::GMVGetLeaderboardTask(uint64_t id, uint64_t contentId, UGCLeaderboardRequest* request,
                                             UGCLeaderboardRows friendRows, UGCLeaderboardRows globalRows)
    : GMVPallastreStepTask(14, 3, 4), m_id(id), m_contentId(contentId), m_request(request), m_friendRows(friendRows),
      m_globalRows(globalRows)
{
}

void GMVGetLeaderboardTask::RunStateMachine(int32_t taskResult, int32_t parameter)
{
    KZ_LOG_INFO("GMVGetLeaderboardTask::RunStateMachine, activeTasks: %d \n", static_cast<int>(m_activeUGCCalls));
    if (taskResult != 0)
        KZ_LOG_INFO("taskResult: %d\n", static_cast<int>(taskResult));
    GMVPallastreStepTask::RunStateMachine(taskResult, parameter);
}

void GMVGetLeaderboardTask::runStep(int32_t step)
{
    GMVUserGeneratedContentService* service = nullptr;
    switch (step) {
    case 0:
        // goOn runs step 1 from inside this call, which works because the machine has already
        // raised the state to 1.
        if (mode() == UGCLeaderboardRequest::ModeGlobal) {
            goOn();
            return;
        }
        // A null service has already failed the task, so returning is enough. It is asked for
        // before beginUGCCall, so that no call is counted that will not be made.
        if ((service = ugcService()) != nullptr)
            service->readStatboardByPlayers(m_contentId, &GMVPallastreTaskCallBackHandler::ugcCompletion,
                                            beginUGCCall(0));
        return;
    case 1:
        if (mode() == UGCLeaderboardRequest::ModeFriends) {
            goOn();
            return;
        }
        if ((service = ugcService()) != nullptr) {
            // The window includes both ends: ranks 11 to 20 ask for 20 - 11 + 1 = 10 rows. Without
            // a request it is rank 1 alone.
            const int32_t first = m_request != nullptr ? m_request->firstRank : 1;
            const int32_t last = m_request != nullptr ? m_request->lastRank : first;
            service->readLeaderboardByRanks(m_contentId, first, last - first + 1,
                                            &GMVPallastreTaskCallBackHandler::ugcCompletion, beginUGCCall(0));
        }
        return;
    default:
        KZ_LOG_INFO("Leaderboard task done, friend: %d, global: %d \n", static_cast<int>(m_friendsWritten),
                    static_cast<int>(m_globalWritten));
        m_value = m_id;
        // The cast through int64_t keeps the sign of a negative id: -1 becomes a value with all 64
        // bits set.
        m_value2 = m_request != nullptr ? static_cast<uint64_t>(static_cast<int64_t>(m_request->id)) : 0;
        return;
    }
}

// Both reads pass 0 as their parameter, so the state tells which board answered: 1 after step 0, 2
// after step 1. An empty board is a success.
int32_t GMVGetLeaderboardTask::onUGCSuccess(int32_t)
{
    if (m_state == 1)
        readFriendRows();
    else if (m_state == 2)
        readGlobalRows();
    return 0;
}

// Rows are numbered from 1 in the order of the answer, so a friend's position is a place in this
// list and not a rank sent by the service.
void GMVGetLeaderboardTask::readFriendRows()
{
    GMVUserGeneratedContentService* service = GMVUserGeneratedContentService::getInstance();
    int32_t written = 0;
    if (service != nullptr && !service->getStatboardResults().empty()) {
        const auto& rows = service->getStatboardResults().front().m_lstStatSets;
        logDropped("friends", rows.size(), m_friendRows.capacity);
        for (const Vexmar::UGCPlayerStatSet& stats : rows) {
            if (written >= m_friendRows.capacity || m_friendRows.rows == nullptr)
                break;
            UGCLeaderboardRow& row = m_friendRows.rows[written];
            writeRow(row, stats, stats.m_uiScore, written + 1);
            row.country = static_cast<int32_t>(stats.m_uiScoreDescriptor & kCountryBits);
            ++written;
        }
    }
    m_friendsWritten = written;
    // Set for an empty answer too, so that the caller reads 0 and not an earlier count.
    if (m_request != nullptr)
        m_request->friendCount = m_request->friendCount2 = written;
}

// Here the position is the rank sent with the row, so a window that starts further down the board
// is not renumbered from 1.
void GMVGetLeaderboardTask::readGlobalRows()
{
    GMVUserGeneratedContentService* service = GMVUserGeneratedContentService::getInstance();
    int32_t written = 0;
    if (service != nullptr && !service->getRankResults().empty()) {
        const auto& rows = service->getRankResults().front().m_lstRanks;
        logDropped("global", rows.size(), m_globalRows.capacity);
        for (const Vexmar::UGCPlayerRank& rank : rows) {
            if (written >= m_globalRows.capacity || m_globalRows.rows == nullptr)
                break;
            writeRow(m_globalRows.rows[written], rank.m_statSet, rank.m_uiScore, static_cast<int32_t>(rank.m_uiRank));
            ++written;
        }
    }
    m_globalWritten = written;
    if (m_request != nullptr)
        m_request->globalCount = m_request->globalCount2 = written;
}

} // namespace kz::online
