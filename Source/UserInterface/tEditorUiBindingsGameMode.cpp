// The game-mode page of the editor's track settings as the menus receive it: the modes the editor
// kind offers, the game character, the supercross gap, the medal limits, the difficulty and the
// description.
#include "Source/UserInterface/tEditorUiBindings.h"

#include "Source/UserInterface/tMenuRecords.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzMathDefs.h"
#include "kz/swf/as_object.h"

#include <iterator>
#include <string>
#include <vector>

namespace editor_ui_game_mode {

constexpr int32_t kModeStandard = 0;
constexpr int32_t kModeSupercross = 2;
constexpr int32_t kModeSkillGame = 3;
constexpr int32_t kMenuNumberLimit = 15000000;

const char* const kMedalNames[] = {"bronze", "silver", "gold", "platinum"};
const char* const kCharacterNames[] = {"EP_RIDER", "EP_BIKE", "EP_CUSTOM_OBJECT"};
const char* const kDifficultyNames[] = {"RACE_DIFFICULTY_BEGINNER", "RACE_DIFFICULTY_EASY", "RACE_DIFFICULTY_MEDIUM",
                                        "RACE_DIFFICULTY_HARD", "RACE_DIFFICULTY_REALHARD"};

std::vector<MenuOptionEntry> namedEntries(const char* const* names, size_t count)
{
    std::vector<MenuOptionEntry> entries;
    for (size_t i = 0; i < count; ++i)
        entries.push_back({static_cast<int32_t>(i), TrackSettings::localize(names[i])});
    return entries;
}

gameswf::as_value supercrossPage(const Track& track)
{
    gameswf::as_object* page = newMenuObject();
    gameswf::as_object* gap = newMenuObject();
    if (page == nullptr || gap == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(page);
    const gameswf::as_value heldGap(gap);
    gap->set_member("value", gameswf::as_value(kz::truncateToInt32(track.getDrivingLines().getLineGap() * 100.0f)));
    gap->set_member("min", gameswf::as_value(100));
    gap->set_member("max", gameswf::as_value(500));
    gap->set_member("step", gameswf::as_value(10));
    gap->set_member("unit", gameswf::as_value(7));
    page->set_member("drivingLineGap", heldGap);
    return held;
}

gameswf::as_value medalPage(const TrackSettings& settings)
{
    gameswf::as_object* page = newMenuObject();
    if (page == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(page);
    for (int32_t medal = 0; medal < static_cast<int32_t>(std::size(kMedalNames)); ++medal) {
        gameswf::as_object* scores = newMenuObject();
        if (scores == nullptr)
            return held;
        const gameswf::as_value heldScores(scores);
        scores->set_member("primaryScore",
                           gameswf::as_value(settings.getMedalLimit(medal, TrackSettings::ScorePrimary)));
        scores->set_member("secondaryScore",
                           gameswf::as_value(settings.getMedalLimit(medal, TrackSettings::ScoreSecondary)));
        page->set_member(kMedalNames[medal], heldScores);
    }
    page->set_member("min", gameswf::as_value(-kMenuNumberLimit));
    page->set_member("max", gameswf::as_value(kMenuNumberLimit));
    return held;
}

} // namespace editor_ui_game_mode

gameswf::as_value buildGameModePage(Track& track)
{
    namespace gm = editor_ui_game_mode;
    GameBase* game = GameBase::getInstance();
    const Editor* editor = game != nullptr ? game->m_pEditor : nullptr;
    const TrackSettings& settings = track.getSettings();
    std::vector<MenuOptionEntry> modes = {{gm::kModeStandard, TrackSettings::localize("TS_ZORVAN")}};
    if (editor != nullptr && editor->getEditorKind() >= 1) {
        modes.push_back({gm::kModeSkillGame, TrackSettings::localize("TS_SKILLGAME")});
        modes.push_back({gm::kModeSupercross, TrackSettings::localize("TS_SUPERCROSS")});
    }
    const gameswf::as_value page = makeMenuOptionList(modes, settings.getGameMode(), false, false);
    gameswf::as_object* object = page.to_object();
    gameswf::as_object* standard = newMenuObject();
    if (object == nullptr || standard == nullptr)
        return page;
    const gameswf::as_value heldStandard(standard);
    object->set_member("gameCharacter",
                       makeMenuOptionList(gm::namedEntries(gm::kCharacterNames, std::size(gm::kCharacterNames)),
                                          track.getGameCharacterType(), false, false));
    object->set_member("zorvan", heldStandard);
    object->set_member("supercross", gm::supercrossPage(track));
    object->set_member("medalTimes", gm::medalPage(settings));
    object->set_member("difficulty",
                       makeMenuOptionList(gm::namedEntries(gm::kDifficultyNames, std::size(gm::kDifficultyNames)),
                                          settings.getDifficulty(), false, false));
    object->set_member("description", gameswf::as_value(std::string(settings.getDescription().getData())));
    return page;
}
