#pragma once

#include "Source/gameplay/race/tAutoPilotRule.h"
#include "Source/tPadStandIn.h"
#include "kz/base/kzString.h"

#include <cstdint>

class Bike;
class GameBase;
class Program;
class Track;

// The headless player of the menus: it plays the user through the real input path, waiting for
// "MenuManager.currentMenuName" to reach each screen, pressing keys through GameBase::sendKey and
// riding through pad 0 of a scripted pad source by the autopilot rule. Its race flow: Title
// (Enter), Main (Career), the track list (the sample track), the race to its finish, Results (the
// result line), Replay and its Results (the same line, else an error), Menu, back to Main, Quit.
// Its editor flow: Title, Main (Track editor), the new track's EditorHud (Escape), EditorMenu
// (Example tracks), EditorTracks (the example track), EditorMenu once the load is done (Track
// settings), EditorTrackSettings (the time of day's row moved to its next choice, logged "Menu robot:
// the time of day changed to <value> at frame <n>", shown a while, then Escape), EditorMenu (Add
// object), EditorCatalogue (the crate's subcategory, kCrateCategory), EditorCatalogueObjects (the
// crate, kCrateObject, previewed while focused), EditorHud with the crate added and selected (logged
// "Menu robot: the crate was added at frame <n>", shown a while, then Enter), EditorProperties (the
// crate's colour), EditorPropertiesColour (red, green and blue moved by Left and Right to
// kCrateColour, logged "Menu robot: the crate's colour set to <r g b> at frame <n>", shown a while,
// then Escape), EditorProperties (Apply), EditorHud with the crate drawn in the colour (logged
// "Menu robot: the crate was recoloured to <r g b> at frame <n>", shown a while, then Escape),
// EditorMenu (Save as new, the text input's name, until the save's result), a test drive ridden to
// its finish (EditorTestDrive, then EditorTestDriveDone: Editor menu; each drive logs "Menu robot:
// test drive <n> starts, crates on the track: <c>, recoloured: <k>" as it starts), EditorMenu (My
// tracks), EditorTracks (the saved track, the loaded one), EditorMenu (Test drive again to its finish, or left early by
// Escape: setFinishedRides), EditorMenu (Exit editor), Main, Quit. A screen not reached within its
// bound, a load error, a failed save or a race without a finish within kRaceTickLimit ticks
// prints "Race result: none (<reason>)" and ends the program with status 1. Any dialog the menus
// show is answered with its first button, a pause panel during a race with Escape (resume). Main
// thread, at the end of every frame.
//
// Its LAN flow, the same on every machine of the race: Title, Main (Multiplayer), Multiplayer
// (LAN), MPLan (Motocross: the search joins the game it finds on the network, or hosts one; a
// motocross room draws its two vote tracks from the normal tracks, of which the sample data has
// two, where a Zorvan room draws from hard ones, which it has none of),
// MPLobby (the host chooses Start once a second player has joined; a joined player waits), the
// track vote MPGameRoom (the focused track), the bike choice MPPreRace (the focused bike), the
// race ridden to its finish, MPResults (the result table "LAN result: track <id>, <n> players"
// and a line per member, printed as the results show); then the run ends (status 0), a joined
// machine's kLanJoinerLeaveFrames later, the host's kLanLeaveFrames later. The "lanstay" LAN
// flow is the same but for the host, which stays at the heat's results when the other machine's
// run ends there: it waits for the final results (logged "Menu robot: the final results show
// after the other player left"), chooses Leave and ends once the LAN screen is back ("Menu
// robot: back on the LAN screen after the final results").
//
// What it relies on in the menus: Enter (13) chooses the focused item, Escape (27) goes back,
// Down (40) moves the focus, Left (37) and Right (39) change the focused value;
// "MenuManager.mpResultsLast" is true while the multiplayer results shown are the final ones;
// "MenuManager.focusedItem" names the focused button, "MenuManager.focusedTrackId" the focused
// track and "MenuManager.dialogOpen" is true while a dialog shows with the focus on its first
// button; "MenuManager.focusedValue" is the focused settings or properties row's value. In the
// editor: "MenuManager.focusedTrackLoaded" is true on the loaded track's row,
// "MenuManager.editorBusy" while a load or save runs and "MenuManager.editorSaveResult" says
// "saved" or "failed" after a save.
class MenuRobot {
public:
    enum class Screen {
        Title,
        Main,
        TrackList,
        RaceDisplay,
        Results,
        EditorHud,
        EditorMenu,
        EditorTracks,
        EditorTestDrive,
        EditorTestDriveDone,
        EditorTrackSettings,
        EditorCatalogue,
        EditorCatalogueObjects,
        EditorProperties,
        EditorPropertiesColour,
        Multiplayer,
        LanModes,
        Lobby,
        TrackVote,
        BikeChoice,
        MultiplayerResults,
    };
    static constexpr int32_t kScreenCount = 21;
    enum class Flow { Race, Editor, Lan, LanStay };
    // The test drives of the editor flow.
    static constexpr uint32_t kEditorRides = 2;
    // What the editor flow adds from the catalogue: the sample library's crate under Obstacles:
    // Crates (the ids as the catalogue's rows name them).
    static constexpr const char* kCrateCategory = "2002";
    static constexpr const char* kCrateObject = "1012";
    static constexpr uint32_t kCrateEntry = 1012;
    // The colour the flow gives the crate on its properties page (red, green, blue, 0..255); the
    // page moves a channel 15 at a time, so the crate takes the nearest it reaches.
    static constexpr int32_t kCrateColour[3] = {30, 90, 240};
    static constexpr int32_t kColourTolerance = 8;
    // Race ticks a race may run before the run is given up: three minutes, far over any bundled
    // track's ride (under half a minute), so that a rider who cannot finish (put back at a
    // checkpoint again and again) ends the run with its reason well before a test's wall limit.
    static constexpr uint32_t kRaceTickLimit = 3 * 60 * 60;
    // Focus moves on one screen before the item looked for counts as missing.
    static constexpr uint32_t kMaxFocusMoves = 64;
    // Frames a screen shows before the robot acts on it, as a person looks before pressing: every
    // screen is on the display (and in dumped frames) for a while.
    static constexpr uint32_t kDwellFrames = 15;
    // Frames the program may take to stop once Quit was chosen.
    static constexpr uint32_t kQuitBound = 600;
    // The menus' key codes.
    static constexpr uint32_t kKeyEnter = 13;
    static constexpr uint32_t kKeyEscape = 27;
    static constexpr uint32_t kKeyDown = 40;
    static constexpr uint32_t kKeyLeft = 37;
    static constexpr uint32_t kKeyRight = 39;

    // `MenuManager.currentMenuName` of each screen.
    static const char* getScreenName(Screen screen);
    // Frames a screen may take to come once the robot waits for it.
    static uint32_t getScreenBound(Screen screen);
    // Whether the program makes the robot: never for "0", always for "1", "lan" and "lanstay", else when there
    // is no display to show the menus on.
    static bool isWanted(const char* setting, bool hasDisplay);
    bool isLanFlow() const { return m_flow == Flow::Lan || m_flow == Flow::LanStay; }
    // The flow the setting asks for: the LAN race for "lan", the LAN race whose host stays for
    // "lanstay", else the race flow.
    static Flow flowFor(const char* setting);
    // Frames the LAN flow waits for the other machine at a step: the host for its second player,
    // the players for the vote, the race's end and the results the slower rider holds up.
    static constexpr uint32_t kLanWaitBound = 7200;
    // Frames the results show on the host before it quits, so that the other machine reaches its
    // own results before the host leaves the race.
    static constexpr uint32_t kLanLeaveFrames = 300;
    // Frames the results show on a joined machine before it quits: a player who leaves while the
    // game goes on is out of it, so the host, whose own results may come later on a loaded
    // machine, shows and prints its table before that leave reaches it.
    static constexpr uint32_t kLanJoinerLeaveFrames = 120;
    static_assert(kLanJoinerLeaveFrames < kLanLeaveFrames, "the joined player leaves first");
    // Frames the host's lobby shows the second player before the host starts: that player's own
    // machine finishes its join on the messages that follow the host's admission.
    static constexpr uint32_t kLanLobbyDwellFrames = 120;

    // The race flow rides the track; the editor flow loads it as an example track.
    explicit MenuRobot(uint32_t trackId, Flow flow = Flow::Race);

    // The ride bails out once, when its race has run this many ticks (0: never): the bail-out
    // control (pad Y) is held until the rider has let go, for at most kBailOutHoldFrames frames,
    // and the autopilot rides on after its respawn. The run then shows the crash overlays too.
    void setBailOutTick(uint32_t raceTick) { m_bailOutTick = raceTick; }
    static constexpr uint32_t kBailOutHoldFrames = 30;

    // The run ends at the ride's Results, once the result line is printed (status 0), instead of
    // going on to the replay, the menus and Quit: a run that only has to show the ride and what
    // the menus say about it.
    void setEndAfterRide(bool end) { m_endAfterRide = end; }
    // The run ends (status 0) once the ride's race has run this many ticks (0: never): a run that
    // only has to show the race's start and its first moments.
    void setEndAtRaceTick(uint32_t raceTick) { m_endAtRaceTick = raceTick; }
    // Frames each screen shows before the robot acts on it (kDwellFrames unless set): a run that
    // listens to the menus stays on each for longer.
    void setDwellFrames(uint32_t frames) { m_dwellFrames = frames; }
    // The editor flow's test drives ridden to their finish (kEditorRides unless set); each later one
    // is left once its race has run kLeftRideTicks ticks, through the test drive's Escape (to the
    // editor menu, logged "Menu robot: test drive <n> left at race tick <t>"): a run that checks
    // the later drive's start and way back without riding it whole.
    void setFinishedRides(uint32_t rides) { m_finishedRides = rides; }
    static constexpr uint32_t kLeftRideTicks = 30;

    MenuRobot(const MenuRobot&) = delete;
    MenuRobot& operator=(const MenuRobot&) = delete;

    // Called by the program at the end of every frame.
    void onFrameEnd(Program& program, uint32_t frameIndex);
    bool isDone() const { return m_step == Step::Done; }

private:
    enum class Step {
        Title,               // wait for Title, press Enter
        Main,                // wait for Main, choose Career
        TrackList,           // wait for the track list, choose the track
        Ride,                // wait for the race display, ride to the finish
        RideResults,         // wait for Results, print the line, choose Replay
        Replay,              // wait for the race display, watch the replay to its finish
        ReplayResults,       // wait for Results, compare the line, choose Menu
        Back,                // wait for the track list (Escape) or Main
        Quit,                // wait for Main, choose Quit
        EditorStart,         // wait for Main, choose Track editor
        EditorHud,           // wait for the new track's strip, Escape
        EditorExamples,      // wait for the editor menu, choose Example tracks
        EditorExample,       // wait for the list, choose the track
        EditorSettings,      // wait for the editor menu and the load's end, choose Track settings
        EditorTimeOfDay,     // wait for the settings page, change the time of day
        EditorSettingsShown, // the changed page shows a while, Escape
        EditorAddObject,     // wait for the editor menu, choose Add object
        EditorCategory,      // wait for the catalogue, choose the crate's subcategory
        EditorCrate,         // wait for its entries, choose the crate
        EditorCrateAdded,    // wait for editing with the crate selected, a while, Enter
        EditorProperties,    // wait for the properties page, choose the colour
        EditorColourRed,     // wait for the channels, move red to the colour's
        EditorColourGreen,   // the same for green
        EditorColourBlue,    // the same for blue
        EditorColourSet,     // the channels show a while, Escape
        EditorApply,         // wait for the properties page, choose Apply
        EditorRecoloured,    // wait for editing with the crate in the colour, a while, Escape
        EditorSaveAsNew,     // wait for the editor menu and the load's end, choose Save as new
        EditorSaved,         // wait for the save's result, choose Test drive
        EditorRide,          // wait for the test drive, ride it to its finish
        EditorRideDone,      // wait for the finish panel, choose Editor menu
        EditorMine,          // wait for the editor menu, choose My tracks
        EditorSavedTrack,    // wait for the list, choose the loaded (the saved) track
        EditorTestAgain,     // wait for the editor menu and the load's end, choose Test drive
        EditorExit,          // wait for the editor menu, choose Exit editor
        LanMain,             // wait for Main, choose Multiplayer
        LanMultiplayer,      // wait for the multiplayer menu, choose LAN
        LanModes,            // wait for the LAN screen, choose the motocross race
        LanLobby,            // wait for the lobby: the host for its second player, then Start
        LanTrackVote,        // wait for the track vote, vote the focused track
        LanBikeChoice,       // wait for the bike choice, choose the focused bike
        LanRace,             // wait for the race display, ride to the finish
        LanResults,          // wait for the results, print the table, end the run
        LanFinalResults,     // the staying host: wait for the final results, choose Leave
        LanHome,             // the staying host: wait for the LAN screen, end the run
        Quitting,            // the program stops
        Done,
    };
    enum class Race { Waiting, Running, Finished };

    void act(GameBase& game, Program& program, const kz::String& current);
    // True once the screen has been current for kDwellFrames frames (logged with the frame it
    // came at and the frame the robot acts at); fails the run when its bound has passed before it
    // came.
    bool reach(Program& program, Screen screen, const kz::String& current);
    // "Menu robot: screen <name> reached at frame <n>" or "Menu robot: acting on screen <name> at
    // frame <n>", with " (shown frame <s>)" when the program dumps frames: the pictures from the one
    // at which the screen came to the one at which the robot acts show the screen.
    void logScreen(const Program& program, Screen screen, bool acting) const;
    // "Menu robot: <text>", with " (shown frame <s>)" when the program dumps frames.
    void logLine(const Program& program, const char* text) const;
    // What the robot waits on has come: the first time (`since` 0) the frame is kept in `since` and
    // the line logged; true once `frames` frames have passed since.
    bool shownFor(const Program& program, uint32_t& since, const char* line, uint32_t frames);
    // Moves the focus down until the member names `wanted`, then presses Enter and goes to `next`.
    void choose(GameBase& game, Program& program, const char* member, const kz::String& wanted, Step next);
    // The race under way: rides it (riding) or watches it, until its finish.
    void race(GameBase& game, Program& program, bool riding);
    void actInEditor(GameBase& game, Program& program, const kz::String& current);
    void actInLan(GameBase& game, Program& program, const kz::String& current);
    // As reach, within `bound` frames: a screen that comes when the other machine is ready.
    bool reachWithin(Program& program, Screen screen, const kz::String& current, uint32_t bound);
    // The editor menu once its load or save has ended: the item chosen (the scripted pad put in
    // place first when it is the test drive).
    void chooseWhenIdle(GameBase& game, Program& program, const char* item, Step next);
    bool readMenuFlag(const GameBase& game, const char* member) const;
    // On the colour's channels: the focus moved down to the channel's row, then its value moved
    // by Left and Right to within kColourTolerance of the target, then `next`.
    void setChannel(GameBase& game, Program& program, int32_t channel, Step next);
    // Crates of the track whose first colour is kCrateColour (within kColourTolerance).
    static uint32_t countRecoloured(const Track& track);
    // Whether the ride is bailing out now (the bail-out control held this frame).
    bool bailingOut(const Track& track, const Bike& bike);
    void press(GameBase& game, uint32_t key);
    void goTo(Step step);
    void releasePad();
    void fail(Program& program, const char* reason);

    uint32_t m_trackId;
    Flow m_flow;
    Step m_step = Step::Title;
    uint32_t m_rides = 0;
    uint32_t m_savedFrame = 0;
    uint32_t m_changedFrame = 0;
    uint32_t m_addedFrame = 0;
    uint32_t m_colourFrame = 0;
    uint32_t m_recolouredFrame = 0;
    bool m_cratesLogged = false;
    bool m_lanJoinedLogged = false;
    uint32_t m_lanJoinedFrame = 0;
    bool m_lanTablePrinted = false;
    uint32_t m_lanResultsFrame = 0;
    uint32_t m_lanFinalFrame = 0;
    Race m_race = Race::Waiting;
    uint32_t m_frame = 0;
    uint32_t m_stepStart = 0;
    uint32_t m_focusMoves = 0;
    uint32_t m_heldKey = 0;
    bool m_reached = false;
    uint32_t m_reachedFrame = 0;
    bool m_acting = false;
    kz::String m_rideLine;
    uint32_t m_bailOutTick = 0;
    uint32_t m_bailOutFrames = 0;
    bool m_bailedOut = false;
    bool m_endAfterRide = false;
    uint32_t m_endAtRaceTick = 0;
    uint32_t m_dwellFrames = kDwellFrames;
    uint32_t m_finishedRides = kEditorRides;
    AutoPilotRule m_pilot;
    PadStandIn m_pad;
    char m_reason[200] = {};
};
