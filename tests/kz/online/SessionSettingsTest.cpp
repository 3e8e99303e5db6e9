/*
 * Checks how the session, search and game settings take names and values from text, print
 * themselves, copy and track changes. Text comes in through setValue for single values and through
 * setEntry for an item in a group; a name that matches nothing writes a line to stderr, which
 * stderrOf captures. A value carries a set mark and a modified mark, and clearModified removes
 * just the second. The settings nest, a search holding a session, a session a game and a game its
 * tracks, and a change in an inner part shows in the outer ones.
 */
#include "kz/online/kzSessionSettings.h"

#include "tests/kz/system/SettingsFill.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kz::String;
using kz::online::GameSearchSettings;
using kz::online::GameSessionSettings;
using kz::online::GameSettings;
using kz::online::TrackSettings;
using settings_test::stderrOf;
using settings_test::textOf;
using S = GameSessionSettings;

void setEntry(kz::Settings& settings, const char* group, const char* item, const char* value)
{
    settings.setEntry(String(group), String(item), String(value));
}

// The group matches in any case, with or without a final s. The item is written in lower case, but
// its option prefix may be left out, underscores are skipped and a plural s is accepted, so mode,
// option_mode and modes name one entry.
TEST(SessionSettings, ItemsAreFoundByTheirLowerCaseSpellingsInAnyGroupCase)
{
    struct Case {
        const char* group;
        const char* item;
        int option;
    };
    const Case cases[] = {
        {"Option", "mode", S::OptionMode},
        {"option", "optionmode", S::OptionMode},
        {"Options", "option_mode", S::OptionMode},
        {"OPTIONS", "modes", S::OptionMode},
        {"option", "max_num_players", S::OptionMaxNumPlayers},
        {"option", "optionmaxnumplayers", S::OptionMaxNumPlayers},
        {"Option", "statistictypes", S::OptionStatisticTypes},
        {"option", "o_p_t_i_o_n_dlcmask", S::OptionDLCMask},
    };
    for (const Case& c : cases) {
        S settings;
        EXPECT_EQ(stderrOf([&] { setEntry(settings, c.group, c.item, "3"); }), "") << c.group << " " << c.item;
        // Setting an option grows the table just up to its index, hence a count of the index plus
        // one.
        ASSERT_EQ(settings.m_options.getCount(), c.option + 1) << c.item;
        EXPECT_EQ(settings.m_options[c.option].value, 3) << c.item;
        EXPECT_EQ(settings.m_options[c.option].flags, kz::kSettingSet | kz::kSettingModified) << c.item;
        EXPECT_TRUE(settings.isModified());
    }
}

// The line gives the group in lower case but the item as it was written. A capital letter in the
// item is enough to fail, the number 99 is refused, and timesynced fails because it names a flag,
// not an option.
TEST(SessionSettings, AnItemThatNamesNoEntryIsTheInvalidSettingLineAndChangesNothing)
{
    struct Case {
        const char* group;
        const char* item;
        const char* line;
    };
    const Case cases[] = {
        {"Option", "Mode", "Invalid setting 'option' (tried to set Mode=7)\n"},
        {"option", "OptionMode", "Invalid setting 'option' (tried to set OptionMode=7)\n"},
        {"option", "99", "Invalid setting 'option' (tried to set 99=7)\n"},
        {"option", "none", "Invalid setting 'option' (tried to set none=7)\n"},
        {"option", "timesynced", "Invalid setting 'option' (tried to set timesynced=7)\n"},
        {"gadget", "mode", "Invalid setting 'gadget' (tried to set mode=7)\n"},
        {"flag", "notaflag", "Invalid setting 'flag' (tried to set notaflag=7)\n"},
    };
    for (const Case& c : cases) {
        S settings;
        const std::string before = textOf(settings);
        EXPECT_EQ(stderrOf([&] { setEntry(settings, c.group, c.item, "7"); }), c.line);
        // A failed lookup must not grow the table the way a read through getOption does.
        EXPECT_EQ(settings.m_options.getCount(), 0) << c.item;
        EXPECT_EQ(settings.m_flags, 0u) << c.item;
        EXPECT_EQ(textOf(settings), before);
        EXPECT_FALSE(settings.isModified()) << c.item;
    }
}

TEST(SessionSettings, ValueKeysParametersAndFlags)
{
    S settings;
    EXPECT_EQ(stderrOf([&] {
                  settings.setValue(String("type"), String("4"));
                  settings.setValue(String("SkillMeans"), String("25.5"));
                  settings.setValue(String("skillsigma"), String("8.25"));
                  settings.setValue(String("NATTYPE"), String("2"));
                  setEntry(settings, "parameters", "host_address", "udp://10.0.0.1:3074");
                  setEntry(settings, "Flag", "stats", "1");
                  // A flag is on for a value other than zero, so 5 sets the bit just as 1 does;
                  // the later 0 for ranked clears its bit again.
                  setEntry(settings, "flags", "flag_is_host", "5");
                  setEntry(settings, "flag", "ranked", "1");
                  setEntry(settings, "flag", "ranked", "0");
              }),
              "");
    EXPECT_EQ(settings.m_type.value, 4);
    EXPECT_DOUBLE_EQ(settings.m_skillMean.value, 25.5);
    EXPECT_DOUBLE_EQ(settings.m_skillSigma.value, 8.25);
    EXPECT_EQ(settings.m_natType.value, 2);
    EXPECT_STREQ(settings.getParameter(S::ParameterHostAddress).getData(), "udp://10.0.0.1:3074");
    EXPECT_STREQ(settings.getParameter(S::ParameterListeningAddress).getData(), "");
    EXPECT_EQ(settings.m_flags, S::flagBit(S::FlagStats) | S::flagBit(S::FlagIsHost));
    // A group's name is no value key. setValue reports it in other words than setEntry does and
    // keeps the spelling it was given.
    EXPECT_EQ(stderrOf([&] { settings.setValue(String("Option"), String("1")); }),
              "Invalid setting type 'Option' (tried to set 1)\n");
}

TEST(SessionSettings, TextForms)
{
    S empty;
    EXPECT_EQ(textOf(empty), "Type: 0; SkillMean: 0; SkillSigma: 0; NATType: 0; Options: { }; Parameters: { }; "
                             "Flag: 0x0; ");
    S settings;
    settings.m_type.set(2);
    settings.m_skillMean.set(1.5);
    settings.setOption(S::OptionMaxNumPlayers, 6);
    settings.m_parameters.at(S::ParameterListeningAddress) = "udp://0.0.0.0:3074";
    settings.setFlag(S::FlagStats, true);
    settings.setFlag(S::FlagTimeSynced, true);
    // The nested game part is not printed with the session.
    settings.m_game.m_numTracks.set(3);
    // The options are printed from index 0 to the highest one written, so OptionMode and
    // OptionNumModes appear as 0 though nothing set them. The flag word 0x2010 has two bits,
    // 0x2000 and 0x10, one for each flag set above.
    EXPECT_EQ(textOf(settings),
              "Type: 2; SkillMean: 1.5; SkillSigma: 0; NATType: 0; Options: { OptionMode=0 OptionNumModes=0 "
              "OptionMaxNumPlayers=6 }; Parameters: { ParameterListeningAddress=udp://0.0.0.0:3074 }; "
              "Flag: 0x2010; ");

    GameSearchSettings search;
    EXPECT_EQ(textOf(search), "Options: { }; ");
    setEntry(search, "option", "join_window_length", "30000");
    // Set to show that the nested session stays out of the search's text.
    search.m_gameSession.m_type.set(2);
    EXPECT_EQ(textOf(search), "Options: { OptionMaxNumResults=0 OptionJoinWindowLength=30000 }; ");
}

// A plain read has a side effect: getOption grows the table up to the index asked for. The count
// therefore does not tell what was set; isOptionSet does.
TEST(SessionSettings, ReadingAnOptionExtendsTheTableUnsetWritingMarksIt)
{
    S settings;
    EXPECT_EQ(settings.getOption(S::OptionStatisticTypes), 0);
    EXPECT_EQ(settings.m_options.getCount(), S::OptionStatisticTypes + 1);
    EXPECT_FALSE(settings.isOptionSet(S::OptionStatisticTypes));
    EXPECT_FALSE(settings.isModified());
    settings.setOption(S::OptionStatisticTypes, 3);
    EXPECT_TRUE(settings.isOptionSet(S::OptionStatisticTypes));
    EXPECT_TRUE(settings.isModified());
}

// A session whose values, tables and nested game part (with two tracks) are all set.
S filledSession()
{
    S settings;
    settings.m_type.set(3);
    settings.setOption(S::OptionMode, 3);
    settings.setOption(S::OptionTrackVote, 1);
    settings.m_parameters.at(S::ParameterHostAddress) = "udp://10.1.2.3:1000";
    settings.setFlag(S::FlagIsHost, true);
    settings.m_game.m_numTracks.set(2);
    settings.m_game.m_options.at(0).set(1);
    for (int id : {11, 12}) {
        TrackSettings& track = settings.m_game.m_tracks.append();
        track.m_id.set(id);
        track.m_name = "track";
    }
    return settings;
}

TEST(SessionSettings, CopiesKeepFlagWordsAndTheChangedStateOfTheSource)
{
    for (bool changed : {true, false}) {
        S source = filledSession();
        // Filling the settings marks them as modified, so the unchanged source has to be cleared
        // first.
        if (!changed)
            source.clearModified();
        const S copied(source);
        S assigned;
        // Gives the target a value the source does not set, so an assignment that merged instead
        // of replacing would show in the text or the count.
        assigned.setOption(S::OptionNumPrivateSlots, 9);
        assigned = source;
        const S* copies[] = {&copied, &assigned};
        for (const S* copy : copies) {
            EXPECT_EQ(copy->isModified(), changed);
            EXPECT_EQ(textOf(*copy), textOf(source));
            EXPECT_EQ(copy->m_options.getCount(), source.m_options.getCount());
            // The marks are not part of the text form, so equal texts would not reveal a lost one.
            for (int i = 0; i < source.m_options.getCount(); ++i)
                EXPECT_EQ(copy->m_options[i].flags, source.m_options[i].flags) << i;
            EXPECT_EQ(copy->m_parameters[S::ParameterHostAddress].flags, source.m_parameters[S::ParameterHostAddress].flags);
            EXPECT_EQ(copy->m_type.flags, source.m_type.flags);
            // The session's text leaves out the nested game, so its tracks need checks of their
            // own.
            ASSERT_EQ(copy->m_game.m_tracks.getCount(), 2);
            EXPECT_EQ(copy->m_game.m_tracks[1].m_id.value, 12);
            EXPECT_EQ(copy->m_game.m_tracks[1].m_id.flags, source.m_game.m_tracks[1].m_id.flags);
        }
    }

    GameSearchSettings search;
    setEntry(search, "option", "maxnumresults", "8");
    search.m_gameSession = filledSession();
    const GameSearchSettings copy(search);
    EXPECT_EQ(copy.m_options[GameSearchSettings::OptionMaxNumResults].value, 8);
    EXPECT_EQ(textOf(copy.m_gameSession), textOf(search.m_gameSession));
    EXPECT_TRUE(copy.isModified());
}

// Each case changes one place and nothing else, so a level that isModified or clearModified left
// out would fail under its own name. The lambdas capture nothing, which lets them convert to the
// plain function pointer.
TEST(SessionSettings, ChangedAndClearReachIntoTheNestedGameAndItsTracks)
{
    struct Case {
        const char* what;
        void (*change)(S&);
    };
    const Case cases[] = {
        {"type", [](S& s) { s.m_type.set(1); }},
        {"option", [](S& s) { s.setOption(S::OptionMode, 2); }},
        {"parameter", [](S& s) { s.m_parameters.at(S::ParameterHostAddress) = "x"; }},
        {"game value", [](S& s) { s.m_game.m_selectedTrack.set(1); }},
        {"game option", [](S& s) { s.m_game.m_options.at(0).set(1); }},
        {"track value", [](S& s) { s.m_game.m_tracks[1].m_numRounds.set(3); }},
        {"track data", [](S& s) { s.m_game.m_tracks[0].m_dataFlags |= kz::kSettingModified; }},
        {"whole game", [](S& s) { s.m_game.m_modified = true; }},
        {"whole session", [](S& s) { s.m_modified = true; }},
    };
    for (const Case& c : cases) {
        S settings = filledSession();
        // Without this the check after the change would pass by itself, as filling already marks
        // the settings.
        settings.clearModified();
        EXPECT_FALSE(settings.isModified()) << c.what;
        c.change(settings);
        EXPECT_TRUE(settings.isModified()) << c.what;
        settings.clearModified();
        EXPECT_FALSE(settings.isModified()) << c.what;
        EXPECT_FALSE(settings.m_game.isModified()) << c.what;
        // Clearing keeps the set marks.
        EXPECT_TRUE(settings.m_game.m_tracks[1].m_id.isSet()) << c.what;
        EXPECT_TRUE(settings.m_options[S::OptionMode].isSet()) << c.what;
    }

    GameSearchSettings search;
    // The change lies three levels below the search, in a track of the game of its session.
    search.m_gameSession.m_game.m_tracks.append().m_id.set(1);
    EXPECT_TRUE(search.isModified());
    search.clearModified();
    EXPECT_FALSE(search.isModified());
}

// getSubsection returns the nested member itself, so what is written through it lands in the
// owner. Unlike a group or a list, the section Game takes no plural s, and a search does not look
// for it inside its session.
TEST(SessionSettings, SectionsAreFoundInAnyCase)
{
    S session;
    for (const char* name : {"Game", "game", "GAME"})
        EXPECT_EQ(session.getSubsection(String(name)), &session.m_game) << name;
    EXPECT_EQ(session.getSubsection(String("Games")), nullptr);
    GameSearchSettings search;
    for (const char* name : {"GameSession", "gamesession"})
        EXPECT_EQ(search.getSubsection(String(name)), &search.m_gameSession) << name;
    EXPECT_EQ(search.getSubsection(String("Game")), nullptr);

    GameSettings game;
    for (const char* list : {"Track", "tracks", "TRACKS"}) {
        EXPECT_TRUE(game.isMultiSubsection(String(list))) << list;
        // Each call appends a track, whatever the spelling of the list, which makes three after
        // the loop.
        EXPECT_NE(game.createMultiSubsection(String(list)), nullptr) << list;
    }
    EXPECT_EQ(game.m_tracks.getCount(), 3);
    game.setValue(String("numtracks"), String("3"));
    game.setValue(String("SelectedTracks"), String("2"));
    EXPECT_EQ(game.m_numTracks.value, 3);
    EXPECT_EQ(game.m_selectedTrack.value, 2);
    EXPECT_STREQ(GameSettings::getSettingName(GameSettings::SettingSelectedTrack), "SelectedTrack");
    // A number that names no setting gives this text, not a null pointer.
    EXPECT_STREQ(GameSettings::getSettingName(4), "<invalid>");
}

} // namespace
