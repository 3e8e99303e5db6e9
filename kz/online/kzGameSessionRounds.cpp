// The rounds of a game session's game: the track vote, the game plan, the start of each round,
// the faults of local players and the ranking points of each round.

#include "kz/network/kzConnection.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzSessionClient.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <vector>

namespace kz::online {

namespace {

using S = GameSessionSettings;

// The points scheme of each track kind: the divisor and whether faults count; kinds beyond the
// table score nothing.
struct RoundPointsScheme {
    int32_t m_divisor;
    int32_t m_variant;
};
// The low byte of the track's type is the index, so the row order matters: type 0 takes divisor 4,
// type 1 divisor 3, and type 2 divisor 2 with the other variant.
constexpr RoundPointsScheme kRoundPointsSchemes[] = {
    {4, RankingSession::VariantA},
    {3, RankingSession::VariantA},
    {2, RankingSession::VariantB},
};

} // namespace

const SettingArray<SettingNumber>* GameSession::getModeTable() const
{
    // The session client's table; without a session client no mode is allowed, and sessions
    // come to init with their mode chosen.
    const SessionClient* client = SessionClient::getInstance();
    return client != nullptr ? &client->getModeTable() : nullptr;
}

// Draws a mode at random when the settings leave it open with -1. A mode is allowed when its index
// lies below both OptionNumModes and the table's count and the low byte of its entry is not zero:
// with four modes and entries 1, 0, 256 and 3 the allowed ones are 0 and 3.
void GameSession::resolveGameMode()
{
    if (m_settings.getOption(S::OptionMode) != -1)
        return;
    const SettingArray<SettingNumber>* modes = getModeTable();
    std::vector<int32_t> allowed;
    for (int32_t i = 0; i < m_settings.getOption(S::OptionNumModes); ++i)
        if (modes != nullptr && i < modes->getCount() && ((*modes)[i].value & 0xFF) != 0)
            allowed.push_back(i);
    if (allowed.empty()) {
        log(4, "No allowed game modes!\n");
        return;
    }
    const uint32_t draw = nextRandomState() >> 8;
    m_settings.setOption(S::OptionMode, allowed[draw % allowed.size()]);
}

// Counts the members' track choices and stores the winner's index in m_selectedTrack.
// buildTrackList reads that index, so the votes have to be resolved first. With track voting off
// nothing is drawn or stored.
void GameSession::resolveTracks()
{
    log(2, "Resolving track votes\n");
    if (m_settings.getOption(S::OptionTrackVote) == 0)
        return;
    const int32_t tracks = m_settings.m_game.m_tracks.getCount();
    std::vector<uint32_t> votes(static_cast<size_t>(std::max(2, tracks)), 0);
    for (uint32_t i = 0; i < getMemberCount(); ++i) {
        const Member& m = getSlot(static_cast<int>(i));
        const online::User* user = m.m_state > kMemberPlaceholder ? userOf(m) : nullptr;
        if (user == nullptr || UserSettings::OptionTrackChoice >= user->m_settings.m_options.getCount())
            continue;
        const SettingNumber& choice = user->m_settings.m_options[UserSettings::OptionTrackChoice];
        if (!choice.isSet())
            continue;
        // The sign is tested before the cast, since a negative value would turn into a huge index.
        // A bad vote is dropped and the others still count.
        if (choice.value < 0 || static_cast<size_t>(choice.value) >= votes.size()) {
            log(3, "\tuser %s votes %d, which is no track -- ignored\n", user->getName(), choice.value);
            continue;
        }
        log(2, "\tuser %s votes %u\n", user->getName(), static_cast<uint32_t>(choice.value));
        ++votes[static_cast<size_t>(choice.value)];
    }
    // More votes win; an equal count replaces the best on an even draw of the engine's random
    // state, which every test can seed.
    uint32_t best = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < votes.size(); ++i) {
        // The draw is made only on an equal count. Votes of 1, 2 and 2 put track 0 first, then
        // track 1, and track 2 takes over only if bit 16 of the next random state is clear.
        // Without a vote every entry ties at zero, so chance alone picks the track.
        if (votes[i] > count || (votes[i] == count && ((nextRandomState() >> 16) & 1u) == 0)) {
            best = i;
            count = votes[i];
        }
    }
    log(2, "\ttrack %u was voted as the best track with %u votes\n", best, count);
    m_settings.m_game.m_selectedTrack.set(static_cast<int32_t>(best));
}

// Fills m_plan with indices into the track table; m_trackIndex counts positions in this plan, not
// tracks. A vote for track 3 gives the plan {3}, so position 0 rides track 3; without voting the
// plan holds every track in table order.
void GameSession::buildTrackList()
{
    log(2, "Building track list:\n");
    m_plan.clear();
    const SettingArray<TrackSettings>& tracks = m_settings.m_game.m_tracks;
    if (m_settings.getOption(S::OptionTrackVote) != 0) {
        const int32_t selected = m_settings.m_game.m_selectedTrack.value;
        if (selected >= 0 && selected < tracks.getCount()) {
            const TrackSettings& t = tracks[selected];
            log(2, "\tinserting voted track %u (nrounds=%u, idx=%u)\n", static_cast<uint32_t>(t.m_id.value),
                static_cast<uint32_t>(t.m_numRounds.value), static_cast<uint32_t>(selected));
            m_plan.push_back(selected);
        }
    } else {
        for (int32_t i = 0; i < tracks.getCount(); ++i) {
            log(2, "\tinserting track %u (nrounds=%u)\n", static_cast<uint32_t>(tracks[i].m_id.value),
                static_cast<uint32_t>(tracks[i].m_numRounds.value));
            m_plan.push_back(i);
        }
    }
    const int type = m_settings.m_type.value;
    // Exhausted: every track of the game ridden, or none in the plan to ride.
    const bool exhausted = m_trackIndex >= m_settings.m_game.m_numTracks.value ||
                           static_cast<size_t>(m_trackIndex) >= m_plan.size();
    if (exhausted && type != TypeSingle && type != TypeStats)
        setError(ErrorStartFailed, ReasonInvalidGameSettings);
}

// Goes from the position in the plan to the track and checks both steps, as the plan keeps indices
// and not the tracks themselves. startRound and doEndRound read null as a track with zero rounds.
const TrackSettings* GameSession::getCurrentTrack() const
{
    if (m_trackIndex < 0 || static_cast<size_t>(m_trackIndex) >= m_plan.size())
        return nullptr;
    const int32_t track = m_plan[static_cast<size_t>(m_trackIndex)];
    const SettingArray<TrackSettings>& tracks = m_settings.m_game.m_tracks;
    return track >= 0 && track < tracks.getCount() ? &tracks[track] : nullptr;
}

// On entry m_roundNumber is the number of rounds already begun. With three rounds the values 0, 1
// and 2 pass and become 1, 2 and 3; a fourth start is refused and sets the start error.
bool GameSession::startRound()
{
    // A start that is pending or done must not be taken again, or beginRound would count the same
    // round twice.
    if (findRequestForState(StateRoundStarted) != nullptr || isStateSet(StateRoundStarted))
        return false;
    const TrackSettings* track = getCurrentTrack();
    const int32_t rounds = track != nullptr ? track->m_numRounds.value : 0;
    if (m_roundNumber >= rounds) {
        log(3, "Tried to start round %u when nrounds=%u,\n", static_cast<uint32_t>(m_roundNumber + 1),
            static_cast<uint32_t>(rounds));
        setError(ErrorStartFailed, ReasonInvalidGameSettings);
        return false;
    }
    beginRound(rounds);
    m_roundCounted = true;
    return request(StateRoundStarted);
}

void GameSession::beginRound(int32_t rounds)
{
    m_ranking.resetRound();
    ++m_roundNumber;
    log(2, "Starting round %u/%u of track %u/%u\n", static_cast<uint32_t>(m_roundNumber), static_cast<uint32_t>(rounds),
        static_cast<uint32_t>(m_trackIndex), static_cast<uint32_t>(m_settings.m_game.m_numTracks.value));
}

// Relies on the numeric order of the state constants. The range begins at StateSettingsConfigured,
// so the answer is true even before the round itself has started.
bool GameSession::isRoundActive() const
{
    const kz::State* current = getCurrentState();
    return current != nullptr && current->getIndex() >= StateSettingsConfigured &&
           current->getIndex() <= StateRoundStarted;
}

bool GameSession::isStateReached(int32_t state) const
{
    const kz::State* current = getCurrentState();
    return (current != nullptr && current->getIndex() == state) || isStateSet(state);
}

namespace {

// The step into the round while its synchronised moment is scheduled; null otherwise.
const Transition* scheduledRoundStart(const GameSession& session)
{
    if (session.isStateReached(GameSession::StateRoundStarted))
        return nullptr;
    const Transition* step = session.findTransitionFor(GameSession::StateRoundStarted);
    if (step == nullptr || step->isEnding() || step->getDeadline() == Transition::kDeadlineUnknown)
        return nullptr;
    const int32_t next = step->getNextStatus();
    if (next < 0 || next >= Transition::StatusCount)
        return nullptr;
    return step->getSyncState(next) == Transition::SyncScheduled ? step : nullptr;
}

} // namespace

bool GameSession::hasStartTimer() const
{
    return scheduledRoundStart(*this) != nullptr;
}

// The difference is signed: a deadline of 5000 at time 5200 gives -200. Zero is also the answer
// when no start is scheduled, so hasStartTimer has to tell the two apart.
int32_t GameSession::getStartTimerRemaining() const
{
    const Transition* step = scheduledRoundStart(*this);
    return step != nullptr ? static_cast<int32_t>(step->getDeadline() - now()) : 0;
}

// Turns the controller into a member index, which is what the ranking and the message both use.
// The fault is counted here first and then announced; a controller without a member changes
// nothing.
void GameSession::faultUser(int controllerIndex)
{
    Member* member = getMemberByLocalIndex(static_cast<uint32_t>(controllerIndex));
    if (member == nullptr)
        return;
    log(2, "Faulting user <%s>\n", member->getUserName());
    m_ranking.addFaults(static_cast<uint32_t>(member->m_index), 1);
    sendUserFaulted(member->m_index);
}

void GameSession::assignRoundPoints()
{
    const TrackSettings* track = getCurrentTrack();
    const uint32_t kind = track != nullptr ? static_cast<uint8_t>(track->m_type.value) : 0xFFu;
    if (kind >= sizeof(kRoundPointsSchemes) / sizeof(kRoundPointsSchemes[0]))
        return;
    const RoundPointsScheme& scheme = kRoundPointsSchemes[kind];
    m_ranking.assignPoints(RankingSession::CriterionTime, 1, scheme.m_divisor, scheme.m_variant);
}

// Announces the result of a local player, then moves the StateRoundEnded step on for that player.
// The announcement is sent ahead of the round check, so it goes out even when the round is not
// running.
void GameSession::endRound(bool failed, int controllerIndex)
{
    log(2, "Calling end round for player %u (failed=%u)\n", static_cast<uint32_t>(controllerIndex), failed ? 1u : 0u);
    Member* member = findLocalMember(controllerIndex);
    if (member == nullptr) {
        log(3, "No local player on controller %u to end the round of\n", static_cast<uint32_t>(controllerIndex));
        return;
    }
    sendUserFinished(member->m_index, !failed);
    if (!isStateSet(StateRoundStarted) || isStateSet(StateRoundEnded)) {
        log(3, "Called endRound when round not started!\n");
        return;
    }
    // A finisher requests the end and is ready for it; a failed player is only ready, unless each
    // machine starts the step on its own: no other member's request would start it here.
    Description d;
    d.m_target = StateRoundEnded;
    d.m_user = member->m_index;
    d.m_type = failed && !isRoundEndStartedByEachMachine() ? TransitionRequest::TypeReady
                                                           : TransitionRequest::TypeRequestReady;
    updateTransition(d);
}

// Looks at who controls the activation rule of the StateRoundEnded step. Without such a step the
// answer is false, and a failed player then only reports ready.
bool GameSession::isRoundEndStartedByEachMachine() const
{
    const Transition* end = findTransitionFor(StateRoundEnded);
    return end != nullptr && end->getRule(Transition::StatusActivated).m_control == TransitionSettings::ControlLocalUser;
}

bool GameSession::doEndRound(TransitionRequest* /*request*/)
{
    const TrackSettings* track = getCurrentTrack();
    const int32_t rounds = track != nullptr ? track->m_numRounds.value : 0;
    uint32_t connected = 0;
    for (uint32_t i = 0; i < getMemberCount(); ++i) {
        const Member& m = getSlot(static_cast<int>(i));
        if (m.m_state > kMemberLeaving && m.m_connection != nullptr &&
            (m.m_connection->getState() == network::Connection::StateConnected ||
             m.m_connection->getState() == network::Connection::StateClosing))
            ++connected;
    }
    log(2, "Ending round %u/%u of track %u/%u (error=%u, nconns=%u)\n", static_cast<uint32_t>(m_roundNumber),
        static_cast<uint32_t>(rounds), static_cast<uint32_t>(m_trackIndex),
        static_cast<uint32_t>(m_settings.m_game.m_numTracks.value), static_cast<uint32_t>(m_lastError), connected);
    // With two tracks of three rounds, round 3 of track index 0 gives 1 < 2 and goes on; round 3
    // of index 1 gives 2 < 2 and 3 < 3, both false, and the game ends.
    const bool more = m_trackIndex + 1 < m_settings.m_game.m_numTracks.value || m_roundNumber < rounds;
    // A global session without connected members ends even when rounds remain; other types go on
    // alone.
    if (more && (connected != 0 || m_settings.m_type.value != TypeGlobal)) {
        request(StateIntermissionStarted);
    } else {
        log(2, "Last round ended -- ending game\n");
        endGame();
    }
    return true;
}

void GameSession::addPlayTime(uint32_t milliseconds)
{
    for (uint32_t i = 0; i < getMemberCount(); ++i)
        if (getSlot(static_cast<int>(i)).m_state > kMemberLeaving)
            getSlot(static_cast<int>(i)).m_playTime += milliseconds;
}

void GameSession::sendLocalRankingData()
{
    // A negative index means no local slot; the cast below would turn it into a huge one.
    if (getLocalIndex() >= 0)
        m_ranking.sendResult(static_cast<uint32_t>(getLocalIndex()));
}

} // namespace kz::online
