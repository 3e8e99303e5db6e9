/*
 * Plays the game through its menus without a person, by sending keys, riding with a scripted pad
 * and reading what the menu movie shows. onFrameEnd drives it: it lets go of a held key, deals
 * with load errors, dialogs and pauses, and then lets act run the current step, passing LAN and
 * editor steps to their own methods. A step typically waits in reach for its screen, moves the
 * focus with choose and enters the next step through goTo, which clears the per-step state. The
 * riding steps call race instead until the finish is seen. A failure goes through fail, which
 * prints the reason, sets the exit status and stops the program.
 */
#include "Source/tMenuRobot.h"

#include "Source/GameStates/tGameStatePlay.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "Source/tRaceResultLine.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/online/kzGameSession.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {

// One row per screen, found by using the Screen value as the index, so the order of kScreens must
// follow that enum. The name is compared with the movie's currentMenuName and has to match it
// exactly.
struct ScreenEntry {
    const char* name;
    uint32_t bound; // frames
};

// Start-up with the loading screen and a track load may take a while on a slow machine; the
// menu screens themselves come within a few frames.
constexpr ScreenEntry kScreens[MenuRobot::kScreenCount] = {
    {"Title", 7200},
    {"Main", 1200},
    {"TrackList", 1200},
    {"RaceDisplay", 7200},
    {"Results", 1200},
    {"EditorHud", 7200},
    {"EditorMenu", 1200},
    {"EditorTracks", 1200},
    {"EditorTestDrive", 1200},
    {"EditorTestDriveDone", 1200},
    {"EditorTrackSettings", 1200},
    {"EditorCatalogue", 1200},
    {"EditorCatalogueObjects", 1200},
    {"EditorProperties", 1200},
    {"EditorPropertiesColour", 1200},
    {"Multiplayer", 1200},
    {"MPLan", 1200},
    {"MPLobby", 1200},
    {"MPGameRoom", MenuRobot::kLanWaitBound},
    {"MPPreRace", MenuRobot::kLanWaitBound},
    {"MPResults", MenuRobot::kLanWaitBound},
};
// A load or a save in the editor that has not ended within this many frames fails the run.
constexpr uint32_t kEditorWorkBound = 3600;

// Brings the pilot's lean to the range of a pad's stick: a lean of 100 gives 25600, and 128 would
// give 32768, which race clamps to 32767.
constexpr int32_t kStickScale = 256;
constexpr const char* kPauseScreen = "Pause";

// The library entry an object was made from; 0 for one made otherwise.
uint32_t libraryEntryOf(const kz::BaseObject& object)
{
    const TrackObjectData* data = TrackObjectData::of(&object);
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0u;
}

bool readMember(const GameBase& game, const char* member, kz::String& text)
{
    return readMenuManagerMember(game.getMenuMovie(), member, text);
}

// The first colour of the object's first coloured mesh as 0..255 channels; false without one.
bool firstColourOf(kz::BaseObject* object, int32_t (&rgb)[3])
{
    ObjectColorList colours;
    if (object == nullptr || !GameUtils::collectObjectColors(object, colours, true) || colours.getCount() < 1 ||
        colours[0].count < 1)
        return false;
    const ColorSlot& slot = colours[0].slots[0];
    // Rounds to the nearest step instead of cutting off, so a channel of 0.5 is 127.5 and becomes
    // 128. The array is written only on success; a caller that prints it after a failure must have
    // set it beforehand.
    rgb[0] = static_cast<int32_t>(std::lround(slot.r * 255.0f));
    rgb[1] = static_cast<int32_t>(std::lround(slot.g * 255.0f));
    rgb[2] = static_cast<int32_t>(std::lround(slot.b * 255.0f));
    return true;
}

bool isCrateColour(const int32_t (&rgb)[3])
{
    // Each channel is judged by itself and a difference equal to the tolerance still passes; one
    // channel outside it is enough to refuse the colour.
    for (int32_t c = 0; c < 3; ++c)
        if (std::abs(rgb[c] - MenuRobot::kCrateColour[c]) > MenuRobot::kColourTolerance)
            return false;
    return true;
}

} // namespace

const char* MenuRobot::getScreenName(Screen screen)
{
    return kScreens[static_cast<int32_t>(screen)].name;
}

uint32_t MenuRobot::getScreenBound(Screen screen)
{
    return kScreens[static_cast<int32_t>(screen)].bound;
}

// An explicit setting wins over the display: "0" turns the robot off even without one, and "1",
// "lan" and "lanstay" turn it on even with one. A missing or unknown setting leaves the choice to
// the display, so "yes" on a machine with a display gives false.
bool MenuRobot::isWanted(const char* setting, bool hasDisplay)
{
    if (setting != nullptr && std::strcmp(setting, "0") == 0)
        return false;
    if (setting != nullptr && (std::strcmp(setting, "1") == 0 || std::strcmp(setting, "lan") == 0 ||
                               std::strcmp(setting, "lanstay") == 0))
        return true;
    return !hasDisplay;
}

// Gives the race flow for a null or unknown setting. The editor flow never comes from here, so
// whoever wants it passes it to the constructor.
MenuRobot::Flow MenuRobot::flowFor(const char* setting)
{
    if (setting != nullptr && std::strcmp(setting, "lanstay") == 0)
        return Flow::LanStay;
    return setting != nullptr && std::strcmp(setting, "lan") == 0 ? Flow::Lan : Flow::Race;
}

MenuRobot::MenuRobot(uint32_t trackId, Flow flow) : m_trackId(trackId), m_flow(flow)
{
}

void MenuRobot::onFrameEnd(Program& program, uint32_t frameIndex)
{
    // The other methods measure their waits as differences from this number, so it is taken before
    // any early return.
    m_frame = frameIndex;
    GameBase* game = GameBase::getInstance();
    if (m_step == Step::Done || game == nullptr)
        return;
    // A key is held for one frame, so that the menus see its press and its release.
    if (m_heldKey != 0) {
        // The frame ends here so that the next decision is made on menus that have seen the whole
        // key stroke. A key pressed at frame 100 is let go at frame 101, and the step runs again
        // at frame 102 at the earliest.
        game->sendKey(m_heldKey, false);
        m_heldKey = 0;
        return;
    }
    const auto* play = dynamic_cast<const GameStatePlay*>(game->m_pGameState);
    // Checked ahead of the screens, as a track that failed to load would otherwise show up only
    // when the race display's bound of 7200 frames has run out.
    if (play != nullptr && play->getLoadError() != 0) {
        std::snprintf(m_reason, sizeof(m_reason), "track %u did not load (error %d)", m_trackId, play->getLoadError());
        fail(program, m_reason);
        return;
    }
    kz::String current;
    readMember(*game, "currentMenuName", current);
    // A dialog is answered before anything else, whatever screen it shows over.
    kz::String dialog;
    if (readMember(*game, "dialogOpen", dialog) && dialog.equals("true")) {
        // The step neither advances nor restarts its clock, so the frames spent on dialogs count
        // towards the step's own bound.
        KZ_LOG_INFO("Menu robot: answering a dialog on '%s' with its first button\n", current.getData());
        press(*game, kKeyEnter);
        return;
    }
    // The robot never pauses: a pause panel during a race is closed again (Escape resumes).
    if ((m_step == Step::Ride || m_step == Step::Replay || m_step == Step::LanRace) && current.equals(kPauseScreen)) {
        KZ_LOG_INFO("Menu robot: resuming a paused race\n");
        // m_race stays as it is, so the ride or replay goes on from where it stood once the panel
        // has closed.
        press(*game, kKeyEscape);
        return;
    }
    act(*game, program, current);
}

// Runs one frame of the current step. A step that needs several frames is entered again from its
// top each time, so whatever must happen once is guarded by a member, such as m_rideLine or
// m_focusMoves.
void MenuRobot::act(GameBase& game, Program& program, const kz::String& current)
{
    switch (m_step) {
    case Step::Title:
        if (reach(program, Screen::Title, current)) {
            press(game, kKeyEnter);
            goTo(m_flow == Flow::Editor ? Step::EditorStart : isLanFlow() ? Step::LanMain : Step::Main);
        }
        return;
    case Step::Main:
        if (reach(program, Screen::Main, current))
            choose(game, program, "focusedItem", kz::String("Career"), Step::TrackList);
        return;
    case Step::TrackList:
        if (reach(program, Screen::TrackList, current)) {
            char id[16];
            // The movie gives its members as text, so the track's id is written out as decimal
            // digits for choose to compare.
            std::snprintf(id, sizeof(id), "%u", m_trackId);
            choose(game, program, "focusedTrackId", kz::String(id), Step::Ride);
        }
        return;
    case Step::Ride:
        // The screen matters only until the race has begun. After that the test is skipped, so
        // that another screen coming up during the ride cannot run reach into its bound and fail
        // the step.
        if (m_race != Race::Waiting || reach(program, Screen::RaceDisplay, current))
            race(game, program, true);
        // A failure inside race leaves m_race short of Finished, so this cannot replace the Done
        // that fail has set.
        if (m_race == Race::Finished)
            goTo(Step::RideResults);
        return;
    case Step::RideResults:
        if (!reach(program, Screen::Results, current))
            return;
        // choose may need many frames to bring the focus to Replay. The filled line shows that the
        // result has been printed already, and it is kept for comparison with the replay's.
        if (m_rideLine.isEmpty()) {
            if (!RaceResultLine::format(game, m_trackId, m_rideLine)) {
                fail(program, "no game mode at the results");
                return;
            }
            RaceResultLine::print(m_rideLine);
        }
        // Ends the run as a success: the exit status is not touched, and Done keeps onFrameEnd
        // from acting again should another frame still come.
        if (m_endAfterRide) {
            KZ_LOG_INFO("Menu robot: the run ends after the ride\n");
            releasePad();
            m_step = Step::Done;
            program.stop();
            return;
        }
        choose(game, program, "focusedItem", kz::String("Replay"), Step::Replay);
        return;
    case Step::Replay:
        // Passing false makes race watch for the finish without touching the pad's controls, since
        // the replay moves the bike.
        if (m_race != Race::Waiting || reach(program, Screen::RaceDisplay, current))
            race(game, program, false);
        if (m_race == Race::Finished)
            goTo(Step::ReplayResults);
        return;
    case Step::ReplayResults:
        if (!reach(program, Screen::Results, current))
            return;
        // The count is zero until choose presses Down for the first time, so the comparison and
        // the printing happen once. If Menu has the focus from the start, choose leaves the step
        // in this same frame.
        if (m_focusMoves == 0) {
            kz::String line;
            if (!RaceResultLine::format(game, m_trackId, line)) {
                fail(program, "no game mode at the replay's results");
                return;
            }
            if (!line.equals(m_rideLine)) {
                KZ_LOG_ERROR("Menu robot: the replay gave %s", line.getData());
                fail(program, "the replay's result differs from the ride's");
                return;
            }
            RaceResultLine::print(line);
        }
        choose(game, program, "focusedItem", kz::String("Menu"), Step::Back);
        return;
    case Step::Back:
        // The menus come back to the track list (Escape goes on to Main) or to Main itself.
        if (current.equals(getScreenName(Screen::TrackList))) {
            // On the track list the usual dwell applies before Escape. Any other screen falls to
            // the branch below, where Main's bound decides when waiting has lasted too long.
            if (reach(program, Screen::TrackList, current)) {
                press(game, kKeyEscape);
                goTo(Step::Quit);
            }
        } else if (reach(program, Screen::Main, current)) {
            // No key is sent, because Main already shows; Quit then waits for that same screen
            // with a fresh clock and dwell.
            goTo(Step::Quit);
        }
        return;
    case Step::Quit:
        if (reach(program, Screen::Main, current))
            choose(game, program, "focusedItem", kz::String("Quit"), Step::Quitting);
        return;
    case Step::Quitting:
        // "shutdownGame" stops the program at the end of the frame; the robot is not called again.
        if (m_frame - m_stepStart > kQuitBound)
            fail(program, "the game did not quit");
        return;
    case Step::Done:
        return;
    // The two groups are told apart by the order of the Step enum: a LAN step must be declared
    // from LanMain on and an editor step before it, or it would land in the wrong method and do
    // nothing there.
    default:
        if (m_step >= Step::LanMain)
            actInLan(game, program, current);
        else
            actInEditor(game, program, current);
        return;
    }
}

void MenuRobot::actInLan(GameBase& game, Program& program, const kz::String& current)
{
    // Asked for again on each call and possibly null, so every use below tests it first or follows
    // a test.
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    switch (m_step) {
    case Step::LanMain:
        if (reach(program, Screen::Main, current))
            choose(game, program, "focusedItem", kz::String("Multiplayer"), Step::LanMultiplayer);
        return;
    case Step::LanMultiplayer:
        if (reach(program, Screen::Multiplayer, current))
            choose(game, program, "focusedItem", kz::String("LAN"), Step::LanModes);
        return;
    case Step::LanModes:
        if (reach(program, Screen::LanModes, current))
            choose(game, program, "focusedItem", kz::String("LANMotocross"), Step::LanLobby);
        return;
    case Step::LanLobby: {
        // The lobby is awaited under the LAN bound instead of the 1200 frames of its table entry.
        // The later waits of this step measure from the same m_stepStart, so the time taken to get
        // to the lobby counts in them too.
        if (!reachWithin(program, Screen::Lobby, current, kLanWaitBound))
            return;
        // The search has found a race and joined it, or hosts one, once the session is joined.
        if (session == nullptr || !session->isStateSet(kz::online::GameSession::StateJoined)) {
            if (m_frame - m_stepStart > kLanWaitBound)
                fail(program, "the LAN search neither joined nor hosted a race");
            return;
        }
        if (!m_lanJoinedLogged) {
            // The step runs over many frames while it waits for players; the flag keeps this to
            // one line in the log.
            m_lanJoinedLogged = true;
            logLine(program, session->isHost() ? "hosting the race" : "joined the race found on the network");
        }
        // A joined player waits in the lobby for the host's start, which opens the track vote.
        if (!session->isHost()) {
            // The joiner presses nothing here. Its next step simply waits for the track vote under
            // that screen's own bound.
            goTo(Step::LanTrackVote);
            return;
        }
        // The host starts once the second player shows in its lobby, and has shown a while.
        if (session->countJoinedMembers() < 2 || !session->hasMinNumPlayers()) {
            if (m_frame - m_stepStart > kLanWaitBound)
                fail(program, "no second player joined the hosted LAN race");
            return;
        }
        // The dwell counts from the frame the second player was first seen, which shownFor stores
        // in m_lanJoinedFrame, and not from when the lobby came up.
        if (!shownFor(program, m_lanJoinedFrame, "a second player joined the hosted race", kLanLobbyDwellFrames))
            return;
        choose(game, program, "focusedItem", kz::String("Start"), Step::LanTrackVote);
        return;
    }
    case Step::LanTrackVote:
        // Enter votes the focused track.
        if (reach(program, Screen::TrackVote, current)) {
            press(game, kKeyEnter);
            goTo(Step::LanBikeChoice);
        }
        return;
    case Step::LanBikeChoice:
        if (reach(program, Screen::BikeChoice, current)) {
            // The pad has to be there before Enter leads on towards the race. A refusal is
            // reported here, while no race has started yet; race asks again on each frame it
            // rides.
            if (!m_pad.installWhenMissing()) {
                fail(program, "pad 0 is a real pad: the robot rides only a scripted one");
                return;
            }
            press(game, kKeyEnter);
            goTo(Step::LanRace);
        }
        return;
    case Step::LanRace:
        if (m_race != Race::Waiting || reach(program, Screen::RaceDisplay, current))
            race(game, program, true);
        if (m_race == Race::Finished)
            goTo(Step::LanResults);
        return;
    case Step::LanResults: {
        // The screen is compared by name first, so that the table below is printed on its first
        // frame and not after the dwell reach imposes. On any other screen reach is called just
        // for its bound.
        if (!current.equals(getScreenName(Screen::MultiplayerResults))) {
            reach(program, Screen::MultiplayerResults, current);
            return;
        }
        // The table as the results come, before anything can end the race on either machine.
        if (!m_lanTablePrinted) {
            // The session's current track names the heat in the table. Without one the track the
            // robot was given stands in for it.
            const kz::online::TrackSettings* heat = session != nullptr ? session->getCurrentTrack() : nullptr;
            if (session == nullptr) {
                fail(program, "no race session at the results");
                return;
            }
            const uint32_t track = heat != nullptr ? static_cast<uint32_t>(heat->m_id.value) : m_trackId;
            const std::string table = RaceResultLine::formatTable(*session, track, "LAN");
            KZ_LOG_INFO("%s", table.c_str());
            std::fputs(table.c_str(), stdout);
            // Flushed at once, so the table is out even if the process ends abruptly while the
            // robot is still waiting to leave.
            std::fflush(stdout);
            m_lanTablePrinted = true;
            m_lanResultsFrame = m_frame;
        }
        // The result is ignored on purpose: the call is made for its log lines, and it cannot fail
        // the run while this screen is showing.
        reach(program, Screen::MultiplayerResults, current);
        const bool host = session != nullptr && session->isHost();
        // Only the host stays on in this flow. A joiner goes on to the timed leave below, and its
        // leaving is what the host's next step waits for.
        if (m_flow == Flow::LanStay && host) {
            goTo(Step::LanFinalResults);
            return;
        }
        // Counted from the frame the table was printed, with separate delays for host and joiner,
        // so the two machines need not leave together.
        if (m_frame - m_lanResultsFrame < (host ? kLanLeaveFrames : kLanJoinerLeaveFrames))
            return;
        KZ_LOG_INFO("Menu robot: the LAN run ends at the results\n");
        releasePad();
        m_step = Step::Done;
        program.stop();
        return;
    }
    case Step::LanFinalResults: {
        // The host stays at the heat's results until the other player has left and the race has
        // ended with the final results; then Leave.
        kz::String last;
        // The heat's results and the final ones share a screen name, so the name alone is not
        // enough; mpResultsLast tells them apart.
        const bool final = current.equals(getScreenName(Screen::MultiplayerResults)) &&
                           readMember(game, "mpResultsLast", last) && last.equals("true");
        if (!final) {
            if (m_frame - m_stepStart > kLanWaitBound)
                fail(program, "the final results did not come after the other player left");
            return;
        }
        if (!shownFor(program, m_lanFinalFrame, "the final results show after the other player left", m_dwellFrames))
            return;
        choose(game, program, "focusedItem", kz::String("Leave"), Step::LanHome);
        return;
    }
    case Step::LanHome:
        // Compared directly so that the run ends on the first frame this screen shows, without a
        // dwell; reach merely keeps the bound while another screen is up.
        if (!current.equals(getScreenName(Screen::LanModes))) {
            reach(program, Screen::LanModes, current);
            return;
        }
        logLine(program, "back on the LAN screen after the final results");
        KZ_LOG_INFO("Menu robot: the LAN run ends at the results\n");
        releasePad();
        m_step = Step::Done;
        program.stop();
        return;
    default:
        return;
    }
}

// Follows one path through the editor: open an example track, change its time of day, add and
// recolour a crate, save the result as a new track, and test drive it until kEditorRides drives
// are counted. Steps that begin on the editor's menu go through chooseWhenIdle, so they do not act
// while a load or save is running.
void MenuRobot::actInEditor(GameBase& game, Program& program, const kz::String& current)
{
    switch (m_step) {
    case Step::EditorStart:
        if (reach(program, Screen::Main, current))
            choose(game, program, "focusedItem", kz::String("Editor"), Step::EditorHud);
        return;
    case Step::EditorHud:
        if (reach(program, Screen::EditorHud, current)) {
            // The next step waits for the editor's menu, which this Escape is meant to open over
            // the strip.
            press(game, kKeyEscape);
            goTo(Step::EditorExamples);
        }
        return;
    case Step::EditorExamples:
        chooseWhenIdle(game, program, "ExampleTracks", Step::EditorExample);
        return;
    case Step::EditorExample:
        if (reach(program, Screen::EditorTracks, current)) {
            char id[16];
            std::snprintf(id, sizeof(id), "%u", m_trackId);
            choose(game, program, "focusedTrackId", kz::String(id), Step::EditorSettings);
        }
        return;
    case Step::EditorSettings:
        chooseWhenIdle(game, program, "TrackSettings", Step::EditorTimeOfDay);
        return;
    case Step::EditorTimeOfDay:
        // Enter on the focused row moves it to its next choice, as right does.
        if (reach(program, Screen::EditorTrackSettings, current))
            choose(game, program, "focusedItem", kz::String("TimeOfDay"), Step::EditorSettingsShown);
        return;
    case Step::EditorSettingsShown: {
        // Zero means the change has not been noted yet, so the value is read and logged on the
        // step's first frame alone; the later frames just wait out the dwell.
        if (m_changedFrame == 0) {
            m_changedFrame = m_frame;
            kz::String value;
            readMember(game, "focusedValue", value);
            char text[160];
            std::snprintf(text, sizeof(text), "the time of day changed to %s at frame %u", value.getData(), m_frame);
            logLine(program, text);
        }
        // The changed sky shows behind the page a while before the robot goes back.
        if (m_frame - m_changedFrame < m_dwellFrames)
            return;
        press(game, kKeyEscape);
        goTo(Step::EditorAddObject);
        return;
    }
    case Step::EditorAddObject:
        chooseWhenIdle(game, program, "AddObject", Step::EditorCategory);
        return;
    case Step::EditorCategory:
        if (reach(program, Screen::EditorCatalogue, current))
            choose(game, program, "focusedItem", kz::String(kCrateCategory), Step::EditorCrate);
        return;
    case Step::EditorCrate:
        if (reach(program, Screen::EditorCatalogueObjects, current))
            choose(game, program, "focusedItem", kz::String(kCrateObject), Step::EditorCrateAdded);
        return;
    case Step::EditorCrateAdded: {
        if (!reach(program, Screen::EditorHud, current))
            return;
        // The added crate is the editor's selection, where the editor put it.
        if (m_addedFrame == 0) {
            // The checks lean on one another: without an editor the count is 0, and with any count
            // but 1 there is no member to look at, so libraryEntryOf never gets a null. Two
            // selected objects therefore fail the run with a count of 2 in the message.
            Editor* editor = game.m_pEditor;
            const int32_t selected = editor != nullptr ? editor->getSelection().getCount() : 0;
            const kz::BaseObject* first = selected == 1 ? editor->getSelection().getFirstMember() : nullptr;
            if (first == nullptr || libraryEntryOf(*first) != kCrateEntry) {
                std::snprintf(m_reason, sizeof(m_reason), "the crate was not added (%d objects selected)", selected);
                fail(program, m_reason);
                return;
            }
            m_addedFrame = m_frame;
            char text[64];
            std::snprintf(text, sizeof(text), "the crate was added at frame %u", m_frame);
            logLine(program, text);
        }
        // Measured from the frame the crate was confirmed. m_dwellFrames of 0 goes on in that same
        // frame.
        if (m_frame - m_addedFrame < m_dwellFrames)
            return;
        // Enter on the strip opens the selection's properties.
        press(game, kKeyEnter);
        goTo(Step::EditorProperties);
        return;
    }
    case Step::EditorProperties:
        if (reach(program, Screen::EditorProperties, current))
            choose(game, program, "focusedItem", kz::String("Color"), Step::EditorColourRed);
        return;
    case Step::EditorColourRed:
        if (reach(program, Screen::EditorPropertiesColour, current))
            setChannel(game, program, 0, Step::EditorColourGreen);
        return;
    case Step::EditorColourGreen:
        // Green and blue skip reach because the channels share one screen, which red has already
        // waited for. For the same reason setChannel changes m_step directly and not through goTo,
        // which would clear the reached state.
        setChannel(game, program, 1, Step::EditorColourBlue);
        return;
    case Step::EditorColourBlue:
        setChannel(game, program, 2, Step::EditorColourSet);
        return;
    case Step::EditorColourSet: {
        if (m_colourFrame == 0) {
            m_colourFrame = m_frame;
            kz::String colour;
            readMember(game, "focusedColour", colour);
            char text[160];
            std::snprintf(text, sizeof(text), "the crate's colour set to %s at frame %u", colour.getData(), m_frame);
            logLine(program, text);
        }
        // The recoloured crate shows behind the channels a while before the robot goes back.
        if (m_frame - m_colourFrame < m_dwellFrames)
            return;
        press(game, kKeyEscape);
        goTo(Step::EditorApply);
        return;
    }
    case Step::EditorApply:
        if (reach(program, Screen::EditorProperties, current))
            choose(game, program, "focusedItem", kz::String("Apply"), Step::EditorRecoloured);
        return;
    case Step::EditorRecoloured: {
        if (!reach(program, Screen::EditorHud, current))
            return;
        if (m_recolouredFrame == 0) {
            Editor* editor = game.m_pEditor;
            kz::BaseObject* crate = editor != nullptr && editor->getSelection().getCount() == 1
                                        ? editor->getSelection().getFirstMember()
                                        : nullptr;
            // The selection's highlight lights the crate: its own colours are read without it.
            int32_t rgb[3] = {};
            // Stays false without a single selected crate, and the zeros in rgb are then what the
            // failure message shows.
            bool read = false;
            if (crate != nullptr) {
                editor->hideHighlightColors();
                read = firstColourOf(crate, rgb);
                // Comes right after the read whatever its outcome, so that a failed read does not
                // leave the selection without its highlight.
                editor->showHighlightColors();
            }
            if (!read || !isCrateColour(rgb)) {
                std::snprintf(m_reason, sizeof(m_reason), "the crate was not recoloured (%d %d %d)", rgb[0], rgb[1],
                              rgb[2]);
                fail(program, m_reason);
                return;
            }
            m_recolouredFrame = m_frame;
            char text[96];
            std::snprintf(text, sizeof(text), "the crate was recoloured to %d %d %d at frame %u", rgb[0], rgb[1],
                          rgb[2], m_frame);
            logLine(program, text);
        }
        if (m_frame - m_recolouredFrame < m_dwellFrames)
            return;
        press(game, kKeyEscape);
        goTo(Step::EditorSaveAsNew);
        return;
    }
    case Step::EditorSaveAsNew:
        chooseWhenIdle(game, program, "SaveAsNew", Step::EditorSaved);
        return;
    case Step::EditorSaved: {
        // The name screen proposes a name; Enter takes it.
        if (current.equals("EditorTrackName")) {
            // Enter is repeated at each full dwell after the step began, in case one press was not
            // taken: with a dwell of 30 it falls on frames 30, 60 and 90 of the step. The floor of
            // 1 keeps the remainder below from dividing by zero.
            const uint32_t every = m_dwellFrames > 0 ? m_dwellFrames : 1;
            if (m_frame - m_stepStart >= every && (m_frame - m_stepStart) % every == 0)
                press(game, kKeyEnter);
            return;
        }
        kz::String result;
        readMember(game, "editorSaveResult", result);
        if (result.equals("failed")) {
            fail(program, "the editor's save failed");
            return;
        }
        // A text that is neither "failed" nor "saved" means the save is still under way, so the
        // robot waits until the editor's work bound has passed.
        if (!result.equals("saved")) {
            if (m_frame - m_stepStart > kEditorWorkBound)
                fail(program, "the editor's save gave no result");
            return;
        }
        if (m_savedFrame == 0) {
            m_savedFrame = m_frame;
            char text[64];
            std::snprintf(text, sizeof(text), "the track was saved at frame %u", m_frame);
            logLine(program, text);
        }
        // The saved toast shows a while before the robot goes on.
        if (m_frame - m_savedFrame < kDwellFrames)
            return;
        // m_acting makes chooseWhenIdle skip its own reach. Without it the menu would be logged as
        // newly reached and dwelt on a second time, after the toast has already been waited for.
        m_reached = true;
        m_acting = true;
        chooseWhenIdle(game, program, "TestDrive", Step::EditorRide);
        return;
    }
    case Step::EditorRide:
        if (m_race != Race::Waiting || reach(program, Screen::EditorTestDrive, current))
            race(game, program, true);
        // The track ridden holds what the editor added.
        if (m_race == Race::Running && !m_cratesLogged && game.m_pTrack != nullptr) {
            // goTo clears the flag, so this is logged once per drive. m_rides counts the drives
            // already over, hence the 1 added for the one starting.
            m_cratesLogged = true;
            uint32_t crates = 0;
            for (const kz::BaseObject* object : game.m_pTrack->getObjects())
                if (object != nullptr && libraryEntryOf(*object) == kCrateEntry)
                    ++crates;
            KZ_LOG_INFO("Menu robot: test drive %u starts, crates on the track: %u, recoloured: %u\n", m_rides + 1,
                        crates, countRecoloured(*game.m_pTrack));
        }
        // A drive past the finished ones is left once it runs, as a person leaves it by Escape.
        if (m_race == Race::Running && m_rides >= m_finishedRides && game.m_pTrack != nullptr &&
            game.m_pTrack->getRaceTicks() >= kLeftRideTicks) {
            // With m_finishedRides at 1, the first drive has m_rides at 0 and is ridden to its
            // finish, while the second has it at 1 and is left here. The count goes up before the
            // next step is chosen, so the last drive leads to EditorExit.
            ++m_rides;
            KZ_LOG_INFO("Menu robot: test drive %u left at race tick %u\n", m_rides, game.m_pTrack->getRaceTicks());
            releasePad();
            press(game, kKeyEscape);
            goTo(m_rides < kEditorRides ? Step::EditorMine : Step::EditorExit);
            return;
        }
        if (m_race == Race::Finished) {
            // A finished drive counts towards kEditorRides just as one left early does, but goes
            // through the done screen before the next is chosen.
            ++m_rides;
            KZ_LOG_INFO("Menu robot: test drive %u finished\n", m_rides);
            goTo(Step::EditorRideDone);
        }
        return;
    case Step::EditorRideDone:
        if (reach(program, Screen::EditorTestDriveDone, current))
            choose(game, program, "focusedItem", kz::String("EditorMenu"),
                   m_rides < kEditorRides ? Step::EditorMine : Step::EditorExit);
        return;
    case Step::EditorMine:
        chooseWhenIdle(game, program, "MyTracks", Step::EditorSavedTrack);
        return;
    case Step::EditorSavedTrack:
        // The robot was given the example's id, not that of the saved copy, so it looks for the
        // row the menu marks as loaded.
        if (reach(program, Screen::EditorTracks, current))
            choose(game, program, "focusedTrackLoaded", kz::String("true"), Step::EditorTestAgain);
        return;
    case Step::EditorTestAgain:
        chooseWhenIdle(game, program, "TestDrive", Step::EditorRide);
        return;
    case Step::EditorExit:
        // Leaving the editor joins the race flow's ending: Quit waits for Main and chooses its
        // Quit item.
        chooseWhenIdle(game, program, "ExitEditor", Step::Quit);
        return;
    default:
        return;
    }
}

// Brings one colour channel to the crate's value with at most one key per call: first Down until
// the channel's row has the focus, then Left or Right until the value is close enough. It has to
// be called again each frame until it moves to next.
void MenuRobot::setChannel(GameBase& game, Program& program, int32_t channel, Step next)
{
    static const char* const kChannels[3] = {"Red", "Green", "Blue"};
    kz::String focused;
    readMember(game, "focusedItem", focused);
    // Moves of the focus and changes of the value share this count, so kMaxFocusMoves must cover
    // the longest walk of a single channel. It also ends a walk that never arrives.
    if (++m_focusMoves > kMaxFocusMoves) {
        std::snprintf(m_reason, sizeof(m_reason), "the colour's %s did not reach %d (the focus on '%s')",
                      kChannels[channel], kCrateColour[channel], focused.getData());
        fail(program, m_reason);
        return;
    }
    if (!focused.equals(kChannels[channel])) {
        press(game, kKeyDown);
        return;
    }
    // The row's value reads "< n >".
    kz::String value;
    readMember(game, "focusedValue", value);
    // A row showing "< 40 >" is read as 40. A text without a number in that form makes sscanf
    // return something other than 1 and fails the run.
    int32_t now = -1;
    if (value.getData() == nullptr || std::sscanf(value.getData(), "< %d >", &now) != 1) {
        fail(program, "the colour's channel shows no value");
        return;
    }
    // The same tolerance is used by isCrateColour, so a value accepted here passes the later check
    // if it reaches the crate unchanged. It also lets the walk end when the row's steps jump over
    // the exact value.
    if (std::abs(now - kCrateColour[channel]) <= kColourTolerance) {
        // The next channel's moves are counted afresh on the same screen.
        m_step = next;
        m_focusMoves = 0;
        return;
    }
    press(game, now > kCrateColour[channel] ? kKeyLeft : kKeyRight);
}

// A crate counts when it comes from the crate's library entry and its first coloured mesh has the
// wanted colour. A crate without such a mesh is left out, so the number can be lower than the
// count of crates.
uint32_t MenuRobot::countRecoloured(const Track& track)
{
    uint32_t count = 0;
    for (kz::BaseObject* object : track.getObjects()) {
        int32_t rgb[3] = {};
        if (object != nullptr && libraryEntryOf(*object) == kCrateEntry && firstColourOf(object, rgb) &&
            isCrateColour(rgb))
            ++count;
    }
    return count;
}

// A member that cannot be read counts as false, so for chooseWhenIdle the editor is then not busy.
bool MenuRobot::readMenuFlag(const GameBase& game, const char* member) const
{
    kz::String text;
    return readMember(game, member, text) && text.equals("true");
}

// Lets a choice on the editor's menu through in a fixed order: the screen with its dwell, then the
// end of any load or save, then the pad for a test drive, and at last the focus. Once reach has
// said yes, m_acting skips it for the rest of the step, so the focus moves are not held up by a
// second wait.
void MenuRobot::chooseWhenIdle(GameBase& game, Program& program, const char* item, Step next)
{
    kz::String current;
    readMember(game, "currentMenuName", current);
    // The save step has waited for its own result on the editor menu already.
    if (!m_acting && !reach(program, Screen::EditorMenu, current))
        return;
    if (readMenuFlag(game, "editorBusy")) {
        // The clock is the step's own, so the wait for the menu and its dwell are part of this
        // bound.
        if (m_frame - m_stepStart > kEditorWorkBound)
            fail(program, "the editor's load or save did not end");
        return;
    }
    // The riding controls are mapped for the pads there are when the test drive starts.
    if (next == Step::EditorRide && !m_pad.installWhenMissing()) {
        fail(program, "pad 0 is a real pad: the robot rides only a scripted one");
        return;
    }
    choose(game, program, "focusedItem", kz::String(item), next);
}

bool MenuRobot::reach(Program& program, Screen screen, const kz::String& current)
{
    return reachWithin(program, screen, current, getScreenBound(screen));
}

// Gives true when the step may act on the screen. False can mean that it is not there yet, that it
// is still dwelling, or that the bound has passed and fail has ended the run; callers return in
// all three cases.
bool MenuRobot::reachWithin(Program& program, Screen screen, const kz::String& current, uint32_t bound)
{
    if (current.equals(getScreenName(screen))) {
        if (!m_reached) {
            logScreen(program, screen, false);
            m_reached = true;
            m_reachedFrame = m_frame;
        }
        // Counted from the first sight of the screen in this step: reached at frame 500 with a
        // dwell of 30, it may be acted on from frame 530.
        if (m_frame - m_reachedFrame < m_dwellFrames)
            return false;
        if (!m_acting) {
            logScreen(program, screen, true);
            m_acting = true;
        }
        return true;
    }
    // Looked at only while another screen shows, so a dwell longer than the bound does no harm. A
    // step begun at frame 100 with a bound of 1200 fails at frame 1301.
    if (m_frame - m_stepStart > bound) {
        std::snprintf(m_reason, sizeof(m_reason), "screen %s not reached within %u frames (showing '%s')",
                      getScreenName(screen), bound, current.getData());
        fail(program, m_reason);
    }
    return false;
}

void MenuRobot::logScreen(const Program& program, Screen screen, bool acting) const
{
    char text[96];
    if (acting)
        std::snprintf(text, sizeof(text), "acting on screen %s at frame %u", getScreenName(screen), m_frame);
    else
        std::snprintf(text, sizeof(text), "screen %s reached at frame %u", getScreenName(screen), m_frame);
    logLine(program, text);
}

// Starts a wait the first time it is called and tells when it is over. The caller's since must
// begin at 0, which stands for not started: set to 800 with 60 frames to wait, it gives true from
// frame 860.
bool MenuRobot::shownFor(const Program& program, uint32_t& since, const char* line, uint32_t frames)
{
    if (since == 0) {
        since = m_frame;
        logLine(program, line);
    }
    return m_frame - since >= frames;
}

void MenuRobot::logLine(const Program& program, const char* text) const
{
    // Where frames are dumped, the number of the frame just shown names its picture.
    const kz::graphics::FrameDumper* dumper = program.getFrameDumper();
    // Pictures are numbered from 0, so after one shown frame the number is 0. The test for more
    // than none keeps the subtraction from going below zero.
    if (dumper != nullptr && dumper->getShownFrames() > 0)
        KZ_LOG_INFO("Menu robot: %s (shown frame %u)\n", text, dumper->getShownFrames() - 1);
    else
        KZ_LOG_INFO("Menu robot: %s\n", text);
}

// Moves the focus by one press of Down per call and presses Enter once the wanted text has it.
// With the wanted item two rows down, two calls press Down and the third presses Enter and enters
// next. The screen must already be showing, since it is not checked here.
void MenuRobot::choose(GameBase& game, Program& program, const char* member, const kz::String& wanted, Step next)
{
    kz::String focused;
    readMember(game, member, focused);
    if (focused.equals(wanted)) {
        press(game, kKeyEnter);
        goTo(next);
        return;
    }
    // The limit ends the search when the item is not on the screen, where Down would otherwise be
    // pressed for ever.
    if (++m_focusMoves > kMaxFocusMoves) {
        std::snprintf(m_reason, sizeof(m_reason), "no %s '%s' on the screen (the focus stayed on '%s')", member,
                      wanted.getData(), focused.getData());
        fail(program, m_reason);
        return;
    }
    press(game, kKeyDown);
}

// Follows the race on the track for one frame, and rides it when riding is set. The bound comes
// first so that it also covers frames without a track or bike, then the finish, and the pad last.
// Callers read the outcome from m_race.
void MenuRobot::race(GameBase& game, Program& program, bool riding)
{
    Track* track = game.m_pTrack;
    Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    const bool overTicks = track != nullptr && track->getRaceTicks() > kRaceTickLimit;
    // A race that never ticks (a load that hangs) is bounded by frames as well.
    if (overTicks || m_frame - m_stepStart > kRaceTickLimit + getScreenBound(Screen::RaceDisplay)) {
        // The bike may be missing when the frame bound ended the wait; the distance is then given
        // as 0.0.
        std::snprintf(m_reason, sizeof(m_reason), "no finish within %u race ticks, the bike at %.1f m of the line",
                      kRaceTickLimit, bike != nullptr ? static_cast<double>(bike->getLinePosition()) : 0.0);
        fail(program, m_reason);
        return;
    }
    if (track == nullptr || bike == nullptr)
        return;
    // In a LAN race the rider's own finish ends the ride; the race goes on for the others.
    const bool finished = track->getState() == Track::StateRaceFinished ||
                          (isLanFlow() && bike->hasFlag(Bike::FlagFinishReached));
    // The race display may come while the previous race still stands finished: the race counts
    // from the first tick it is not.
    if (m_race == Race::Waiting) {
        if (finished)
            return;
        // There is no return here, so the first frame that counts as running is already ridden.
        m_race = Race::Running;
    }
    if (finished) {
        // Lets go of the throttle and the buttons before the results come up, so that nothing held
        // in the race carries over into the menus.
        releasePad();
        m_race = Race::Finished;
        if (isLanFlow()) {
            char text[64];
            std::snprintf(text, sizeof(text), "the ride finished at race tick %u", track->getRaceTicks());
            logLine(program, text);
        }
        return;
    }
    // A replay stops here, after its finish has been looked for but before anything is sent to the
    // pad.
    if (!riding)
        return;
    // Zero means no early end. The finish is tested above, so a race finished by this tick counts
    // as finished and not as cut short.
    if (m_endAtRaceTick != 0 && track->getRaceTicks() >= m_endAtRaceTick) {
        KZ_LOG_INFO("Menu robot: the run ends at race tick %u\n", track->getRaceTicks());
        releasePad();
        m_step = Step::Done;
        program.stop();
        return;
    }
    if (!m_pad.installWhenMissing()) {
        fail(program, "pad 0 is a real pad: the robot rides only a scripted one");
        return;
    }
    const AutoPilotRule::Controls controls = m_pilot.decide(*track, *bike);
    platform::pad::PadState state;
    // Clamped before the cast, since a throttle of 300 cut down to 8 bits would become 44 instead
    // of full throttle.
    state.rightTrigger = static_cast<uint8_t>(std::clamp(controls.throttle, 0, 255));
    state.thumbLX = static_cast<int16_t>(std::clamp(controls.leanX * kStickScale, -32768, 32767));
    state.buttons = controls.respawn ? platform::pad::button::B : 0;
    // Bailing out replaces the buttons and does not add to them, so a respawn asked for in the
    // same frame is not sent along.
    if (bailingOut(*track, *bike))
        state.buttons = platform::pad::button::Y;
    m_pad.setState(state);
}

// Tells whether the bail-out control is held this frame, and counts the frames it has been, so it
// must be asked once per ridden frame. A tick of 0 turns it off, and m_bailedOut keeps it from
// happening twice in a run.
bool MenuRobot::bailingOut(const Track& track, const Bike& bike)
{
    if (m_bailOutTick == 0 || m_bailedOut || track.getRaceTicks() < m_bailOutTick)
        return false;
    // The rider lets go once the control is released after at least one held tick.
    if (bike.hasFlag(Bike::FlagBailedOut) || ++m_bailOutFrames > kBailOutHoldFrames) {
        KZ_LOG_INFO("Menu robot: bailing out at race tick %u\n", track.getRaceTicks());
        m_bailedOut = true;
        return false;
    }
    return true;
}

// Remembers a single key for onFrameEnd to let go on its next call. A second press in the same
// frame would overwrite the first, which would then never be released, so a step sends at most
// one.
void MenuRobot::press(GameBase& game, uint32_t key)
{
    game.sendKey(key, true);
    m_heldKey = key;
}

// Enters a step with a new clock and nothing reached, also when it is the step just left. The
// frame marks such as m_addedFrame and m_savedFrame are not cleared, as their steps are entered
// once in a run; a step that could come round again would have to reset its own.
void MenuRobot::goTo(Step step)
{
    m_step = step;
    m_stepStart = m_frame;
    m_focusMoves = 0;
    m_reached = false;
    m_acting = false;
    m_race = Race::Waiting;
    m_cratesLogged = false;
}

void MenuRobot::releasePad()
{
    // A default state holds no button, trigger or stick, so whatever race set last is let go.
    m_pad.setState(platform::pad::PadState());
}

// Ends the run as failed. It returns to its caller, which must leave its step at once and not call
// goTo, because that would replace Done and set the robot going again.
void MenuRobot::fail(Program& program, const char* reason)
{
    KZ_LOG_ERROR("Menu robot stopped: %s\n", reason);
    releasePad();
    // The reason also goes to standard output as a result line, flushed before the stop, so a
    // reader of the output gets a line for a failed run too.
    std::fputs(RaceResultLine::formatNone(reason).getData(), stdout);
    std::fflush(stdout);
    m_step = Step::Done;
    program.setExitStatus(1);
    program.stop();
}
