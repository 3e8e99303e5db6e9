/*
 * Drives game sessions without connections through the choice of track and mode, the building of
 * the game plan, and the start and end of rounds, and hands them messages as if other machines had
 * sent them. The fixture builds a host session, joins a local player as member 0 and records the
 * session's events, so a test can compare those with the captured log and the session's state.
 * Random choices are worked out a second time from the same seed, which ties these tests to the
 * session's own draw formula.
 */
#include "kz/online/kzGameSession.h"
#include "kz/system/kzSystem.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sessionrounds {
namespace {

using kz::online::GameSession;
using kz::online::MemberRecord;
using kz::online::RankingSession;
using kz::online::User;
using kz::online::UserSettings;
using Member = kz::network::MessagingGroup::Member;
using S = kz::online::GameSessionSettings;

// A host session on its own (no connections) with its player and remote members.
class SessionRoundsTest : public testing::Test, public GameSession::EventListener {
public:
    // Builds a fresh host session with its player; a second call replaces both. The session is
    // replaced first, so the old one is gone before the user it points to is destroyed. m_events
    // is not emptied here, so a test counting events over several sessions clears it itself.
    GameSession& make(int type = GameSession::TypePrivate)
    {
        S settings;
        settings.m_type.set(static_cast<uint8_t>(type));
        settings.setOption(S::OptionMaxNumPlayers, 8);
        settings.setFlag(S::FlagIsHost, true);
        m_session = std::make_unique<GameSession>(settings);
        m_session->setHost(true);
        m_session->addEventListener(this);
        m_player = std::make_unique<User>(1, 0, kz::String("host"), nullptr);
        EXPECT_EQ(m_session->joinLocalUser(m_player.get(), -1), 0);
        m_session->setJoinComplete(0);
        return *m_session;
    }
    // The ids run from 100 upwards, so a track's id tells its index: index 2 is id 102.
    void addTracks(int count, int rounds)
    {
        for (int i = 0; i < count; ++i) {
            kz::online::TrackSettings& t = m_session->getSessionSettings().m_game.m_tracks.append();
            t.m_id.set(100 + i);
            t.m_numRounds.set(static_cast<uint8_t>(rounds));
        }
    }
    // A remote member voting for the track (no vote when choice is absent).
    void addVoter(uint32_t id, const int32_t* choice)
    {
        MemberRecord r;
        r.m_id = id;
        r.m_flags = Member::FlagRemote;
        r.m_state = GameSession::kMemberJoined;
        r.m_user.m_name = ("voter" + std::to_string(id)).c_str();
        if (choice != nullptr)
            r.m_user.m_settings.m_options.at(UserSettings::OptionTrackChoice).set(*choice);
        ASSERT_EQ(m_session->addRemoteMember(r), static_cast<int32_t>(id));
    }
    bool onStateMachineEvent(kz::StateMachine&, kz::TransitionEvent&) override { return true; }
    void onGameSessionEvent(GameSession&, const GameSession::Event& event) override { m_events.push_back(event); }
    int count(int type) const
    {
        int n = 0;
        for (const GameSession::Event& e : m_events)
            n += e.m_type == type ? 1 : 0;
        return n;
    }
    // The draws the vote makes: replace on an even bit 16 of each new state.
    static bool evenDraw(uint32_t& state)
    {
        // The state wraps at 32 bits and moves on with each call, whether the draw is even or odd.
        // Seed 1 gives 1015568748, which shifted by 16 is 15496: even, so the later track replaces
        // the earlier one.
        state = state * 1664525u + 1013904223u;
        return ((state >> 16) & 1u) == 0;
    }

    std::unique_ptr<GameSession> m_session;
    std::unique_ptr<User> m_player;
    std::vector<GameSession::Event> m_events;
};

TEST_F(SessionRoundsTest, VotesChooseTheTrackAndTiesFollowTheSeededDraw)
{
    // Must differ from -1, which one case uses as a real vote outside the list.
    constexpr int32_t none = -100;
    struct Case {
        const char* name;
        int tracks;
        std::vector<int32_t> votes; // none: no vote
        uint32_t seed;
    };
    const Case cases[] = {
        {"most votes win", 3, {1, 1, 0}, 7},
        {"a tie of two, first seed", 2, {0, 1}, 1},
        {"a tie of two, second seed", 2, {0, 1}, 2},
        {"a tie of two, third seed", 2, {0, 1}, 3},
        {"no votes at all", 3, {none, none}, 11},
        {"no votes at all, other seed", 3, {none, none}, 12},
        {"votes outside the list are ignored", 3, {5, -1, 2}, 5},
        {"one vote beats none", 4, {3}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        GameSession& s = make();
        s.getSessionSettings().setOption(S::OptionTrackVote, 1);
        addTracks(c.tracks, 1);
        for (size_t i = 0; i < c.votes.size(); ++i)
            addVoter(static_cast<uint32_t>(i + 1), c.votes[i] == none ? nullptr : &c.votes[i]);
        // The expected winner, by the rule and the same draws.
        std::vector<uint32_t> counts(static_cast<size_t>(std::max(2, c.tracks)), 0);
        for (int32_t v : c.votes)
            if (v >= 0 && static_cast<size_t>(v) < counts.size())
                ++counts[static_cast<size_t>(v)];
        uint32_t state = c.seed;
        uint32_t best = 0;
        uint32_t most = 0;
        // A draw is used up just when a count equals the best so far, so the order of the two
        // tests matters. Votes 0 and 1 draw once, at track 1: seed 1 is even and picks track 1,
        // seeds 2 and 3 are odd and keep track 0. Without votes the best count stays 0, so track 0
        // draws too and three tracks take three draws.
        for (uint32_t i = 0; i < counts.size(); ++i)
            if (counts[i] > most || (counts[i] == most && evenDraw(state))) {
                best = i;
                most = counts[i];
            }
        // The state is global; seeding it right before the call keeps draws made during the set-up
        // from shifting the sequence.
        kz::g_randomState = c.seed;
        s.resolveTracks();
        const kz::SettingNumber& selected = s.getSessionSettings().m_game.m_selectedTrack;
        EXPECT_EQ(selected.value, static_cast<int32_t>(best));
        EXPECT_TRUE(selected.isSet());
        EXPECT_TRUE(s.getSessionSettings().isModified()) << "synchronizeSettings sends it";
        // The game plan holds the voted track only.
        s.buildTrackList();
        ASSERT_NE(s.getCurrentTrack(), nullptr);
        EXPECT_EQ(s.getCurrentTrack()->m_id.value, 100 + static_cast<int32_t>(best));
        const std::string text = log.finish();
        EXPECT_NE(text.find("was voted as the best track with " + std::to_string(most) + " votes"), std::string::npos)
            << text;
        // The case is picked by a word in its name, so renaming it would silently drop this check.
        // The two ignored votes are 5 and -1.
        if (std::string(c.name).find("outside") != std::string::npos)
            EXPECT_EQ(zvtest::countInLog(text, "which is no track -- ignored"), 2);
    }
}

// A bad plan shows up as one error event from buildTrackList. It fails when tracks are asked for
// but the list is empty, when no track is asked for, and when the voted index lies past the list,
// as 7 does with two tracks.
TEST_F(SessionRoundsTest, TheGamePlanIsCheckedWhenSettingsAreConfigured)
{
    struct Case {
        const char* name;
        int type;
        int tracks;
        int numTracks;
        bool vote;
        bool fails;
    };
    const Case cases[] = {
        {"two tracks of two", GameSession::TypePrivate, 2, 2, false, false},
        {"no track to ride", GameSession::TypePrivate, 0, 1, false, true},
        {"a game of no tracks", GameSession::TypeGlobal, 2, 0, false, true},
        {"a voted track out of the list", GameSession::TypePrivate, 2, 1, true, true},
        {"a single player game is not checked", GameSession::TypeSingle, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        // The list outlives each session, so errors of an earlier case would be counted again.
        m_events.clear();
        GameSession& s = make(c.type);
        addTracks(c.tracks, 2);
        s.getSessionSettings().m_game.m_numTracks.set(c.numTracks);
        if (c.vote) {
            s.getSessionSettings().setOption(S::OptionTrackVote, 1);
            s.getSessionSettings().m_game.m_selectedTrack.set(7);
        }
        s.buildTrackList();
        ASSERT_EQ(count(GameSession::MessageTypeError), c.fails ? 1 : 0);
        if (c.fails) {
            EXPECT_EQ(m_events.back().m_error, GameSession::ErrorStartFailed);
            EXPECT_EQ(m_events.back().m_reason, GameSession::ReasonInvalidGameSettings);
        } else if (c.tracks > 0) {
            EXPECT_EQ(s.getCurrentTrack()->m_id.value, 100);
        }
    }
}

// A session whose session client allows the modes of a table.
class ModeTableSession : public GameSession {
public:
    using GameSession::GameSession;
    const kz::SettingArray<kz::SettingNumber>* getModeTable() const override { return m_table ? &m_modes : nullptr; }
    kz::SettingArray<kz::SettingNumber> m_modes;
    bool m_table = true;
};

// A mode already chosen is kept, even 4 when NumModes is 2; -1 means none is chosen yet. An index
// can be drawn when its entry allows it and it lies below NumModes. Entry 0x1FF is expected to
// allow its mode and 0x100 is not, so being nonzero is not enough. In the last case, indices 1 and
// 3 remain.
TEST(SessionModes, TheModeIsDrawnFromTheAllowedOnesOrKeptWithoutAny)
{
    struct Case {
        const char* name;
        bool table;
        std::vector<int32_t> entries;
        int32_t numModes;
        int32_t mode;
        uint32_t seed;
        int32_t expected; // -2: drawn from {1, 3}
    };
    const Case cases[] = {
        {"already chosen", true, {1, 1}, 2, 4, 1, 4},
        {"no table", false, {}, 2, -1, 1, -1},
        {"no entry allowed", true, {0x100, 0}, 2, -1, 1, -1},
        {"one allowed", true, {0, 1}, 2, -1, 1, 1},
        {"two allowed, beyond NumModes ignored", true, {0, 1, 0, 0x1FF, 1}, 4, -1, 77, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        S settings;
        settings.setOption(S::OptionMode, c.mode);
        settings.setOption(S::OptionNumModes, c.numModes);
        ModeTableSession s(settings);
        s.m_table = c.table;
        for (int32_t v : c.entries)
            s.m_modes.append().set(v);
        kz::g_randomState = c.seed;
        s.resolveGameMode();
        const int32_t mode = s.getSessionSettings().getOption(S::OptionMode);
        if (c.expected == -2) {
            // This draw uses the state from bit 8 up, not the single bit 16 of the vote. Seed 77
            // gives 1142072648, shifted 4461221: odd, so mode 3 is expected.
            const uint32_t draw = (c.seed * 1664525u + 1013904223u) >> 8;
            EXPECT_EQ(mode, draw % 2 == 0 ? 1 : 3);
        } else {
            EXPECT_EQ(mode, c.expected);
        }
        EXPECT_EQ(log.finish().find("No allowed game modes!") != std::string::npos, c.expected == -1);
    }
}

// The track's round count bounds startRound: two starts count up to 2, the third returns false,
// leaves the number at 2 and raises the one error.
TEST_F(SessionRoundsTest, ATrackGivesAsManyRoundsAsItHas)
{
    zvtest::LogCapture log;
    GameSession& s = make();
    ASSERT_TRUE(s.init());
    addTracks(1, 2);
    s.getSessionSettings().m_game.m_numTracks.set(1);
    s.buildTrackList();
    s.getRanking().addMember(0);
    // Gives the first start something to clear; without it the zero check below would pass on an
    // untouched entry.
    s.getRanking().setTime(0, 5000);
    for (int round = 1; round <= 2; ++round) {
        s.startRound();
        EXPECT_EQ(s.getRoundNumber(), round);
        EXPECT_EQ(s.getRanking().getEntry(0)->m_time, 0u) << "each round starts from clear results";
        // Nothing here runs the state machine between rounds, so requests are cleared by hand
        // before the next start.
        s.clearRequests();
    }
    EXPECT_EQ(count(GameSession::MessageTypeError), 0);
    EXPECT_FALSE(s.startRound());
    EXPECT_EQ(s.getRoundNumber(), 2);
    ASSERT_EQ(count(GameSession::MessageTypeError), 1);
    EXPECT_EQ(m_events.back().m_error, GameSession::ErrorStartFailed);
    EXPECT_EQ(m_events.back().m_reason, GameSession::ReasonInvalidGameSettings);
    const std::string text = log.finish();
    // Rounds count from 1 but tracks from 0, so the last round of the sole track reads 2/2 of
    // track 0/1.
    EXPECT_NE(text.find("Starting round 2/2 of track 0/1"), std::string::npos);
    EXPECT_NE(text.find("Tried to start round 3 when nrounds=2"), std::string::npos);
}

// The sender or member is a plain number inside the message. The handler returns true even when
// nobody has that number, so the result does not tell whether a message had an effect; the
// ranking, the events and the log do.
TEST_F(SessionRoundsTest, RoundMessagesFromOtherMachinesOnlyTouchRegisteredMembers)
{
    zvtest::LogCapture log;
    GameSession& s = make();
    const int32_t vote = 0;
    addVoter(1, &vote);
    s.getRanking().addMember(0);

    kz::TMessageStream<GameSession::MessageRankingData> data;
    data.m_time = 61000;
    data.m_progress = 10000;
    data.m_faults = 2;
    data.m_rankingFlags = RankingSession::FlagPosted;
    data.m_value = 33;
    for (uint8_t sender : {uint8_t(1), uint8_t(5), uint8_t(16), uint8_t(200)}) {
        data.m_sender = sender;
        EXPECT_TRUE(s.onMessageReceived(data));
    }
    const RankingSession::Entry* entry = s.getRanking().getEntry(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_time, 61000u);
    EXPECT_EQ(entry->m_progress, 10000u);
    EXPECT_EQ(entry->m_faults, 2);
    EXPECT_TRUE(entry->isFinished());
    EXPECT_EQ(entry->m_value, 33u);
    EXPECT_EQ(s.getRanking().getNumEntries(), 2u) << "no entry for a sender that is not a member";

    kz::TMessageStream<GameSession::MessageUserFaulted> fault;
    kz::TMessageStream<GameSession::MessageUserFinished> finished;
    for (uint16_t member : {uint16_t(1), uint16_t(3), uint16_t(15)}) {
        fault.m_member = member;
        finished.m_member = member;
        EXPECT_TRUE(s.onMessageReceived(fault));
        EXPECT_TRUE(s.onMessageReceived(finished));
    }
    EXPECT_EQ(s.getRanking().getEntry(1)->m_faults, 3);
    EXPECT_EQ(count(GameSession::MessageTypeUserFaulted), 1);
    EXPECT_EQ(count(GameSession::MessageTypeUserFinished), 1);

    // A local fault counts on the player's entry and is told to the others.
    s.faultUser(0);
    EXPECT_EQ(s.getRanking().getEntry(0)->m_faults, 1);
    EXPECT_EQ(count(GameSession::MessageTypeUserFaulted), 2);
    const std::string text = log.finish();
    // Senders 5, 16 and 200 give one line each; members 3 and 15 give two each, for the fault and
    // for the finish: 3 + 4 = 7.
    EXPECT_EQ(zvtest::countInLog(text, "who is not registered -- ignored"), 7);
}

// The round's end, which the state machine runs, opened for the tests.
struct EndRoundOpener : GameSession {
    using GameSession::doEndRound;
};

// The game ends after the last round of the last track, or in a public game when nobody else is
// connected, even with a round left. A private game without connections goes on, as the first case
// shows.
TEST_F(SessionRoundsTest, TheEndOfARoundLeadsToTheIntermissionOrEndsTheGame)
{
    struct Case {
        const char* name;
        int type;
        int tracks;
        int roundsStarted;
        bool ends;
    };
    const Case cases[] = {
        {"a round of the track is left", GameSession::TypePrivate, 1, 1, false},
        {"the last round of the last track", GameSession::TypePrivate, 1, 2, true},
        {"the last round of a track before another", GameSession::TypePrivate, 2, 2, false},
        {"a public game with nobody else connected", GameSession::TypeGlobal, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        GameSession& s = make(c.type);
        ASSERT_TRUE(s.init());
        addTracks(c.tracks, 2);
        s.getSessionSettings().m_game.m_numTracks.set(c.tracks);
        s.buildTrackList();
        for (int i = 0; i < c.roundsStarted; ++i) {
            s.startRound();
            s.clearRequests();
        }
        // The using-declaration changes the access alone: the pointer is still one to a member of
        // GameSession, so it works on a plain session and no EndRoundOpener object is made.
        EXPECT_TRUE((s.*(&EndRoundOpener::doEndRound))(nullptr));
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, "Last round ended -- ending game"), c.ends ? 1 : 0) << text;
        EXPECT_NE(text.find("Ending round " + std::to_string(c.roundsStarted) + "/2 of track 0/" +
                            std::to_string(c.tracks) + " (error=0, nconns=0)"),
                  std::string::npos);
    }
}

TEST_F(SessionRoundsTest, EndingARoundOutsideOneOnlyTellsTheFinishAndPlayTimeAddsUp)
{
    zvtest::LogCapture log;
    GameSession& s = make();
    const int32_t vote = 0;
    addVoter(1, &vote);
    s.getSlot(1).m_state = GameSession::kMemberJoined;
    s.endRound(false, 0);
    s.endRound(true, 7);
    EXPECT_EQ(count(GameSession::MessageTypeUserFinished), 1) << "only a local player on the controller";
    kz::TMessageStream<GameSession::MessagePlayTime> played;
    played.m_word = 61500;
    EXPECT_TRUE(s.onMessageReceived(played));
    EXPECT_TRUE(s.onMessageReceived(played));
    // Two messages of 61500 make 123000, which is more than 16 bits hold, so the slot's total has
    // to be wider than that.
    EXPECT_EQ(s.getSlot(0).m_playTime, 123000u);
    EXPECT_EQ(s.getSlot(1).m_playTime, 123000u);
    // A leave naming nobody registered changes nothing.
    kz::TMessageStream<GameSession::MessageUserLeft> left;
    for (uint16_t member : {uint16_t(5), uint16_t(16), uint16_t(300)}) {
        left.m_member = member;
        EXPECT_TRUE(s.onMessageReceived(left));
    }
    EXPECT_EQ(s.getSlot(1).m_state, GameSession::kMemberJoined);
    EXPECT_EQ(count(GameSession::MessageTypeUserLeft), 0);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Called endRound when round not started!"), 1);
    // One line for each of 5, 16 and 300. The last does not fit in a byte: cut to 8 bits it would
    // become 44 and name another member.
    EXPECT_EQ(zvtest::countInLog(text, "Leave of member"), 3);
}

} // namespace
} // namespace sessionrounds
