#pragma once

// Values of the shapes the multiplayer bridge builds for the menus (players, a cup, a heat's plate,
// results), and the calls that fill a race's lobby and its race display overlay with them: what the
// window tests send where no second game takes part. Made just before each call: the player frees
// what no movie holds at its next frame.
#include "Source/UserInterface/tMenuValues.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace multiplayermenuswindow {

constexpr uint32_t kBad = 0xF06050;

using Member = std::pair<const char*, gameswf::as_value>;

inline gameswf::as_value menuObject(std::initializer_list<Member> members)
{
    gameswf::as_object* object = newMenuObject();
    for (const Member& member : members)
        object->set_member(member.first, member.second);
    return gameswf::as_value(object);
}

inline gameswf::as_array* menuList(std::initializer_list<gameswf::as_value> values)
{
    gameswf::as_array* list = newMenuArray();
    for (const gameswf::as_value& value : values)
        list->push(value);
    return list;
}

// A player object as the bridge fills it (the keys the lobby reads).
inline gameswf::as_value player(int id, const char* name, int xp, int connection, bool local, bool host)
{
    return menuObject({{"uid", gameswf::as_value("0")},
                       {"id", gameswf::as_value(id)},
                       {"identifier", gameswf::as_value(id)},
                       {"name", gameswf::as_value(name)},
                       {"xp", gameswf::as_value(xp)},
                       {"connection", gameswf::as_value(connection)},
                       {"status", gameswf::as_value(false)},
                       {"islocal", gameswf::as_value(local)},
                       {"ishost", gameswf::as_value(host)}});
}

// alice hosting on this machine, bob joined.
inline gameswf::as_value twoPlayers()
{
    return gameswf::as_value(menuList({player(0, "alice", 12, 5, true, true), player(1, "bob", 3, 3, false, false)}));
}

// The friend list's rows as the platform's list gives them: one online, one offline.
inline gameswf::as_value friendRows()
{
    return gameswf::as_value(menuList({menuObject({{"text", gameswf::as_value("Rook")},
                                                   {"detail", gameswf::as_value("Online")},
                                                   {"source", gameswf::as_value(0)}}),
                                       menuObject({{"text", gameswf::as_value("Wren")},
                                                   {"detail", gameswf::as_value("Offline")},
                                                   {"locked", gameswf::as_value(true)},
                                                   {"source", gameswf::as_value(0)}})}));
}

// A result entry: the player's name, standing, time text and points.
inline gameswf::as_value resultEntry(const char* name, int standing, const char* time, int points, int total,
                                     bool local)
{
    return menuObject({{"name", gameswf::as_value(name)},
                       {"order", gameswf::as_value(standing)},
                       {"standing", gameswf::as_value(standing)},
                       {"time", gameswf::as_value(time)},
                       {"score_curr", gameswf::as_value(points)},
                       {"score_total", gameswf::as_value(total)},
                       {"islocal", gameswf::as_value(local ? 1 : 0)},
                       {"xpnotification", gameswf::as_value(local ? "Zorvan races are open to you now" : "")}});
}

inline gameswf::as_value resultsObject(bool last)
{
    gameswf::as_value heat = menuObject(
        {{"heat_curr", gameswf::as_value(last ? 2 : 1)},
         {"heat_total", gameswf::as_value(2)},
         {"results", gameswf::as_value(menuList({resultEntry("alice", 1, "01:02.345", 10, last ? 19 : 10, true),
                                                 resultEntry("bob", 2, "01:04.020", 9, last ? 19 : 9, false)}))}});
    gameswf::as_value total = menuObject(
        {{"results", gameswf::as_value(menuList({resultEntry("alice", 1, "01:02.345", 10, last ? 20 : 10, true),
                                                 resultEntry("bob", 2, "01:04.020", 9, last ? 18 : 9, false)}))}});
    return menuObject({{"heat_results", heat},
                       {"total_results", total},
                       {"curr_track", gameswf::as_value(1)},
                       {"total_tracks", gameswf::as_value(2)}});
}

// The cup of two tracks of two heats each, at its first track.
inline gameswf::as_value twoTrackCup()
{
    gameswf::as_array* cup = menuList(
        {menuObject(
             {{"id", gameswf::as_value(1)}, {"name", gameswf::as_value("Meadow")}, {"heats", gameswf::as_value(2)}}),
         menuObject(
             {{"id", gameswf::as_value(2)}, {"name", gameswf::as_value("Quarry")}, {"heats", gameswf::as_value(2)}})});
    cup->set_member("curr_track", gameswf::as_value(1));
    cup->set_member("num_tracks", gameswf::as_value(2));
    return gameswf::as_value(cup);
}

// The heat plate of the cup's first heat on Quarry.
inline gameswf::as_value heatInfo()
{
    return menuObject({{"players", twoPlayers()},
                       {"track_name", gameswf::as_value("Quarry")},
                       {"track_id", gameswf::as_value(2)},
                       {"heat_curr", gameswf::as_value(1)},
                       {"heat_total", gameswf::as_value(2)},
                       {"num_tracks", gameswf::as_value(2)},
                       {"curr_track", gameswf::as_value(1)}});
}

// The lobby of a private race hosted by alice as the search and the players' calls fill it: bob
// joined, ready and talking, enough players, the connection and the search's progress at 60 %, the
// cup, the party and an invitation sent.
inline void fillLobby(kz::FlashMovie& movie)
{
    movie.callFunction("MenuManager.execute.updateActivePlayers", twoPlayers());
    movie.callFunction("MenuManager.execute.showNewPlayer", gameswf::as_value("bob"));
    movie.callFunction("MenuManager.execute.playerReady", gameswf::as_value(1));
    movie.callFunction("MenuManager.execute.playerTalking", gameswf::as_value(1), gameswf::as_value(1));
    movie.callFunction("MenuManager.execute.minPlayersJoined");
    movie.callFunction("MenuManager.execute.showMatchmakingConnectivity", gameswf::as_value("Open"),
                       gameswf::as_value(4), gameswf::as_value(1));
    movie.callFunction("MenuManager.execute.updateMatchmakingProgress", gameswf::as_value(600));
    movie.callFunction("MenuManager.execute.updateCupSettings",
                       gameswf::as_value(menuList(
                           {menuObject({{"name", gameswf::as_value("Meadow")}, {"heats", gameswf::as_value(2)}})})));
    movie.callFunction("MenuManager.execute.updatePartyButtons", gameswf::as_value(2), gameswf::as_value(1));
    movie.callFunction("MenuManager.execute.showInviteSent");
}

// The race display's multiplayer overlay: the live positions, bob finished first, the local
// rider's supercross label, a fault of -1 and the end-of-race countdown from ten seconds.
inline void sendRaceOverlay(kz::FlashMovie& movie)
{
    movie.callFunction("MenuManager.execute.showPositionLine",
                       gameswf::as_value(menuList(
                           {menuObject({{"name", gameswf::as_value("alice")}, {"pos", gameswf::as_value(700)}}),
                            menuObject({{"name", gameswf::as_value("bob")}, {"pos", gameswf::as_value(400)}})})));
    movie.callFunction("MenuManager.execute.showPlayerFinished", gameswf::as_value(1), gameswf::as_value(1));
    movie.callFunction(
        "MenuManager.execute.updateIngameOrder",
        gameswf::as_value(menuList({player(1, "bob", 3, 3, false, false), player(0, "alice", 12, 5, true, true)})));
    movie.callFunction("MenuManager.execute.updateSupercrossLabels",
                       gameswf::as_value(menuList({menuObject({{"name", gameswf::as_value("alice")},
                                                               {"me", gameswf::as_value(true)},
                                                               {"x", gameswf::as_value(640)},
                                                               {"y", gameswf::as_value(310)}})})));
    movie.callFunction("MenuManager.execute.showPartyFault", menuObject({{"reduction", gameswf::as_value(-1)},
                                                                         {"x", gameswf::as_value(500)},
                                                                         {"y", gameswf::as_value(420)},
                                                                         {"id", gameswf::as_value(0)}}));
    movie.callFunction("MenuManager.execute.startEndRaceCountdown", gameswf::as_value(10000));
}

} // namespace multiplayermenuswindow
