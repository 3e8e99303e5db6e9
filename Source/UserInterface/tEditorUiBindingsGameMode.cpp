// The game-mode page of the editor's track settings: the modes the editor kind offers, the game
// character, the supercross gap, the skill game's five scores, the medal limits, the difficulty, the
// description and the allowed bikes as the menus receive them, and the edited page back into the
// track, entering or leaving supercross on the way.
#include "Source/UserInterface/tEditorUiBindings.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuRecords.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMathDefs.h"
#include "kz/base/kzString.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <iterator>
#include <string>
#include <vector>

namespace editor_ui_game_mode {

// Each mode number serves as the key in the menus' list and as the value stored in the settings,
// so the two need no translation. The number 1 is not offered by this page, and
// setGameModeSettings refuses it.
constexpr int32_t kModeStandard = 0;
constexpr int32_t kModeSupercross = 2;
constexpr int32_t kModeSkillGame = 3;
// The page's numbers are offered between minus and plus this limit, for the medal limits as well
// as for the minimum and maximum of a score.
constexpr int32_t kMenuNumberLimit = 15000000;
// The last keys are inclusive ends, for the lists that are sent and for the checks on what comes
// back. An enumerator added behind one of them stays unavailable until its constant is moved.
constexpr int32_t kLastScoreType = ScoreValueConfig::TypeDataSource;
constexpr int32_t kLastScoreFormat = ScoreValueConfig::FormatDistance;
constexpr int32_t kLastPlacement = 5;
// These two counts must equal the lengths of kCharacterNames and kDifficultyNames, because the
// lists are built from the arrays while the returned keys are checked against the counts.
constexpr int32_t kCharacterCount = 3;
constexpr int32_t kDifficultyCount = 5;
// The supercross gap in hundredths of a metre, as the page offers it.
constexpr int32_t kGapMin = 100;
// With the minimum above, the page offers gaps from 1.00 to 5.00 metres.
constexpr int32_t kGapMax = 500;
constexpr int32_t kSupercrossLineCount = 4;
// The reset a change to or from supercross asks of the track.
constexpr uint32_t kModeChangeReset = 32;
constexpr float kWarningSeconds = 3.0f;

// The position is the medal index given to getMedalLimit and setMedalLimit, and the text is the
// member name in the page. Reordering the array would attach the limits to other medals.
const char* const kMedalNames[] = {"bronze", "silver", "gold", "platinum"};
const char* const kCharacterNames[] = {"EP_RIDER", "EP_BIKE", "EP_CUSTOM_OBJECT"};
const char* const kDifficultyNames[] = {"RACE_DIFFICULTY_BEGINNER", "RACE_DIFFICULTY_EASY", "RACE_DIFFICULTY_MEDIUM",
                                        "RACE_DIFFICULTY_HARD", "RACE_DIFFICULTY_REALHARD"};
// Position 0 means ascending. scorePage and storeScore both rely on this when they translate to
// and from the sortAscending flag.
const char* const kSortNames[] = {"TS_ASCENDING", "TS_DESCENDING"};

// The key of each entry is its position in the array, and such keys are stored in the track. New
// names therefore belong at the end, since an insertion would change the meaning of stored
// numbers.
std::vector<MenuOptionEntry> namedEntries(const char* const* names, size_t count)
{
    std::vector<MenuOptionEntry> entries;
    for (size_t i = 0; i < count; ++i)
        entries.push_back({static_cast<int32_t>(i), TrackSettings::localize(names[i])});
    return entries;
}

// Keys first..last with the localised texts of their ids.
std::vector<MenuOptionEntry> textEntries(const char* (*text)(int32_t), int32_t first, int32_t last)
{
    std::vector<MenuOptionEntry> entries;
    // The last key is included, so 1 to 5 gives five entries. Starting at 1 leaves out key 0
    // without renumbering the others, which keeps every key equal to its stored value.
    for (int32_t key = first; key <= last; ++key)
        entries.push_back({key, TrackSettings::localize(text(key))});
    return entries;
}

// {"value", "min", "max", "step", "unit"}: a number the page edits, without looping.
gameswf::as_value numberRange(int32_t value, int32_t min, int32_t max, int32_t step, int32_t unit)
{
    gameswf::as_object* range = newMenuObject();
    if (range == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(range);
    range->set_member("value", gameswf::as_value(value));
    range->set_member("min", gameswf::as_value(min));
    range->set_member("max", gameswf::as_value(max));
    range->set_member("step", gameswf::as_value(step));
    range->set_member("unit", gameswf::as_value(unit));
    return held;
}

gameswf::as_value supercrossPage(const Track& track)
{
    gameswf::as_object* page = newMenuObject();
    if (page == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(page);
    // The track keeps the gap in metres and the page shows hundredths: 2.5 is sent as 250.
    // storeSupercross makes the opposite conversion.
    const int32_t gap = kz::truncateToInt32(track.getDrivingLines().getLineGap() * 100.0f);
    page->set_member("drivingLineGap", numberRange(gap, kGapMin, kGapMax, 10, 7));
    return held;
}

// One object per medal with its primary and secondary limit, plus a single "min" and "max" that
// apply to all of them. storeMedals reads the same member names back.
gameswf::as_value medalPage(const TrackSettings& settings)
{
    gameswf::as_object* page = newMenuObject();
    if (page == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(page);
    for (int32_t medal = 0; medal < static_cast<int32_t>(std::size(kMedalNames)); ++medal) {
        gameswf::as_object* scores = newMenuObject();
        // If an object cannot be made, the page goes out with the medals finished so far and
        // without the bounds.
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

// The skill game the track's scores belong to: the one the settings know, else the game's.
GameModeSkillGame* skillGameOf(const TrackSettings& settings)
{
    // The settings' own skill game is preferred. The fallback looks the mode up by number, and
    // dynamic_cast turns an object of another type into null, so callers must be ready for no
    // skill game at all.
    if (GameModeSkillGame* skill = settings.getSkillGame())
        return skill;
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pGameModeSupport == nullptr)
        return nullptr;
    return dynamic_cast<GameModeSkillGame*>(game->m_pGameModeSupport->getGameMode(kModeSkillGame));
}

// The first key of the type and placement lists: score 0 always scores something somewhere.
int32_t firstKeyOf(int32_t score)
{
    // Score 0 gets lists that begin at key 1, so key 0 cannot be chosen for it; the other scores
    // begin at 0. Building and storing must use the same first key, because the visualisation
    // groups are numbered relative to it.
    return score == 0 ? 1 : 0;
}

// Sends one group of visualisations per placement, so the menus can change the placement without
// asking again. The groups start at first: for score 0, placement 3 is found in group 2.
// storeVisualization subtracts first in the same way.
gameswf::as_value visualizationPage(const GameModeSkillGame& skill, const ScoreValueConfig& config, int32_t first)
{
    gameswf::as_object* page = newMenuObject();
    gameswf::as_array* groups = newMenuArray();
    if (page == nullptr || groups == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(page);
    const gameswf::as_value heldGroups(groups);
    for (int32_t placement = first; placement <= kLastPlacement; ++placement) {
        // Declared inside the loop so that each placement starts with empty arrays. The three run
        // in parallel: index i is the id, name and file of the same visualisation.
        kz::DynamicArray<uint32_t> ids;
        kz::DynamicArray<kz::String> names;
        kz::DynamicArray<kz::String> files;
        skill.listVisualizations(placement, ids, names, files);
        gameswf::as_array* group = newMenuArray();
        // A group that cannot be made ends the page early, before "items" and "selectedItem" are
        // set.
        if (group == nullptr)
            return held;
        const gameswf::as_value heldGroup(group);
        for (int32_t i = 0; i < ids.getCount(); ++i) {
            gameswf::as_object* entry = newMenuObject();
            if (entry == nullptr)
                return held;
            const gameswf::as_value heldEntry(entry);
            // The id travels as text and is parsed again in storeVisualization.
            entry->set_member("id", gameswf::as_value(std::to_string(ids[i])));
            entry->set_member("name", gameswf::as_value(std::string(TrackSettings::localize(names[i]).getData())));
            entry->set_member("filename", gameswf::as_value(std::string(files[i].getData())));
            group->push(heldEntry);
        }
        groups->push(heldGroup);
    }
    page->set_member("items", heldGroups);
    // An index into a group, not a visualisation id. On the way back it is applied to the group of
    // the score's placement.
    page->set_member("selectedItem", gameswf::as_value(skill.getVisualizationIndex(config)));
    return held;
}

// The score's data source as the handle of the object it is bound to; no address leaves.
gameswf::as_value targetList(Track& track, const ScoreValueConfig& config)
{
    gameswf::as_array* list = newMenuArray();
    if (list == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(list);
    // A score without a data source, or with one bound to no object, gives an empty list. targetOf
    // reads an empty list as no target, so that state survives the round trip.
    kz::BaseObject* object = config.dataSource != nullptr ? config.dataSource->getObject() : nullptr;
    if (object == nullptr)
        return held;
    gameswf::as_object* target = newMenuObject();
    if (target == nullptr)
        return held;
    const gameswf::as_value heldTarget(target);
    // The handle text stands for the object until the page returns, when targetOf resolves it
    // through the same handle table.
    target->set_member("objectPointer", gameswf::as_value(track.getObjectHandles().handleText(object)));
    list->push(heldTarget);
    return held;
}

gameswf::as_value scorePage(Track& track, const GameModeSkillGame& skill, int32_t score)
{
    const ScoreValueConfig& config = skill.getScoreConfig(score);
    const int32_t first = firstKeyOf(score);
    gameswf::as_object* page = newMenuObject();
    if (page == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(page);
    // Type and placement start at the score's first key, while format and label lists start at 0
    // for every score. storeScore checks the returned keys against these same ranges.
    page->set_member("type", makeMenuOptionList(textEntries(GameModeSkillGame::getTypeText, first, kLastScoreType),
                                                config.type, false, false));
    page->set_member("format", makeMenuOptionList(textEntries(GameModeSkillGame::getFormatText, 0, kLastScoreFormat),
                                                  config.format, false, false));
    page->set_member("placement",
                     makeMenuOptionList(textEntries(GameModeSkillGame::getPlacementText, first, kLastPlacement),
                                        config.placement, false, false));
    page->set_member(
        "label", makeMenuOptionList(textEntries(GameModeSkillGame::getLabelText, 0, GameModeSkillGame::kLabelCount - 1),
                                    config.label, false, false));
    page->set_member("visualization", visualizationPage(skill, config, first));
    page->set_member("min", numberRange(config.min, -kMenuNumberLimit, kMenuNumberLimit, 1, 0));
    page->set_member("max", numberRange(config.max, -kMenuNumberLimit, kMenuNumberLimit, 1, 0));
    // The flag becomes a list key: 0 when ascending, 1 when descending.
    page->set_member("sortAscending", makeMenuOptionList(namedEntries(kSortNames, std::size(kSortNames)),
                                                         config.sortAscending ? 0 : 1, false, false));
    page->set_member("target", targetList(track, config));
    return held;
}

gameswf::as_value skillGamePage(Track& track)
{
    const TrackSettings& settings = track.getSettings();
    gameswf::as_object* page = newMenuObject();
    gameswf::as_array* scores = newMenuArray();
    if (page == nullptr || scores == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(page);
    const gameswf::as_value heldScores(scores);
    page->set_member("descriptionDetailed",
                     gameswf::as_value(std::string(settings.getDetailedDescription().getData())));
    // Without a skill game the "scores" array is still sent, only empty, and the detailed
    // description goes out regardless.
    if (const GameModeSkillGame* skill = skillGameOf(settings))
        for (int32_t score = 0; score < ScoreValueConfig::kCount; ++score)
            scores->push(scorePage(track, *skill, score));
    page->set_member("scores", heldScores);
    return held;
}

bool isAllowedBike(const kz::DynamicArray<int32_t>& allowed, int32_t id)
{
    for (int32_t i = 0; i < allowed.getCount(); ++i)
        if (allowed[i] == id)
            return true;
    return false;
}

// Lists the bikes the manager knows in its sorted order, each with a flag saying whether the track
// allows it. An id the track allows but the manager does not know has no entry. storeAllowedBikes
// turns the flags back into ids.
gameswf::as_value allowedBikesList(const TrackSettings& settings)
{
    gameswf::as_array* list = newMenuArray();
    if (list == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(list);
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pBikeInfoManager == nullptr)
        return held;
    kz::DynamicArray<BikeInfo*> bikes;
    game->m_pBikeInfoManager->getSortedBikeInfos(bikes);
    // Fetched once before the loop, since isAllowedBike searches it from the start for every bike.
    const kz::DynamicArray<int32_t> allowed = settings.getAllowedBikes();
    for (int32_t i = 0; i < bikes.getCount(); ++i) {
        gameswf::as_object* bike = newMenuObject();
        if (bike == nullptr)
            return held;
        const gameswf::as_value heldBike(bike);
        bike->set_member("id", gameswf::as_value(static_cast<int32_t>(bikes[i]->m_id)));
        bike->set_member("name", gameswf::as_value(std::string(bikes[i]->m_name.getData())));
        bike->set_member("enabled", gameswf::as_value(isAllowedBike(allowed, bikes[i]->m_id)));
        list->push(heldBike);
    }
    return held;
}

// ---- The edited page back into the track ----

// The choice of a list; false, with a warning, for one that names no item.
bool choiceOf(const gameswf::as_value& list, const char* what, int32_t& key)
{
    // The key may be relied on only after true. Several callers reuse one variable for different
    // lists, so they test this result before they read the key.
    if (getSelectedOptionId(list, key))
        return true;
    KZ_LOG_WARNING("The %s list names no item; kept\n", what);
    return false;
}

// Gives null for anything that is not an array. The type is tested before the cast, so callers
// need only a null check.
gameswf::as_array* menuArrayOf(const gameswf::as_value& value)
{
    gameswf::as_object* object = value.to_object();
    return object != nullptr && object->is_array() ? static_cast<gameswf::as_array*>(object) : nullptr;
}

// Entering supercross: every object static, the connections and vibrations off, no user default
// camera, the player told of objects supercross does not allow, the track back at its start.
void enterSupercross(Track& track)
{
    // True makes the objects static for supercross; leaveSupercross passes false to give them
    // their own physics again.
    track.updateAllObjectPhysics(true);
    if (PhysicsConnectionManager* connections = track.getPhysicsConnectionManager())
        for (PhysicsConnection* connection : connections->getConnections())
            connection->setEnabled(false);
    if (CameraObjectManager* cameras = track.getCameraObjectManager())
        cameras->setUserDefaultCamera(nullptr);
    if (VibrationObjectManager* vibrations = track.getVibrationObjectManager())
        for (VibrationObjectRecord* record : vibrations->getRecords())
            record->setEnabled(false);
    // This only warns. The objects concerned stay in the track, and without a current editor no
    // check is made.
    const Editor* editor = Editor::current();
    if (editor != nullptr && editor->hasObjectsNotAllowedInSupercross())
        FlashCallBacks::editorWarningMessage(
            TrackSettings::localize("EDITOR_UI_WARNING_DISALLOWED_OBJECTS_IN_SUPERCROSS"), kWarningSeconds, false);
    // The reset comes last, when physics, connections, camera and vibrations are already in their
    // supercross state.
    track.resetToStart(kModeChangeReset);
}

// Leaving it: one driving line and the objects' own physics back; connections, vibrations and the
// camera stay as supercross left them.
void leaveSupercross(Track& track)
{
    // The count is changed first and then applied, the same order as in storeSupercross. The gap
    // itself is left alone.
    track.getDrivingLines().setLineCount(1);
    track.applyDrivingLineSettings();
    track.updateAllObjectPhysics(false);
    track.resetToStart(kModeChangeReset);
}

void storeSupercross(Track& track, const gameswf::as_value& page, int32_t oldMode)
{
    const int32_t hundredths =
        menuInteger(menuMember(menuMember(menuMember(page, "supercross"), "drivingLineGap"), "value"));
    // Holds the value within the offered range: 650 becomes 500, 40 becomes 100 and 250 passes
    // unchanged. The warning below appears only when the value was moved.
    const int32_t held = hundredths < kGapMin ? kGapMin : (hundredths > kGapMax ? kGapMax : hundredths);
    if (held != hundredths)
        KZ_LOG_WARNING("Driving-line gap %d is outside %d..%d; held to %d\n", static_cast<int>(hundredths),
                       static_cast<int>(kGapMin), static_cast<int>(kGapMax), static_cast<int>(held));
    const float gap = static_cast<float>(held) * 0.01f;
    DrivingLineSet& lines = track.getDrivingLines();
    // Saving the page with the same gap while already in supercross ends here, so the driving
    // lines are not applied again.
    if (oldMode == kModeSupercross && gap == lines.getLineGap())
        return;
    // Supercross does not take the page's character, as setGameModeSettings skips storeCharacter
    // for it. Type 0, the first of kCharacterNames, is set instead and the character object is
    // cleared.
    track.setGameCharacterType(0);
    track.setGameCharacterObject(nullptr);
    lines.setLineGap(gap);
    lines.setLineCount(kSupercrossLineCount);
    track.applyDrivingLineSettings();
    // Only a change of mode runs the entry steps. A new gap within supercross updates the lines
    // without another reset or warning.
    if (oldMode != kModeSupercross)
        enterSupercross(track);
}

// Looks up the chosen visualisation in the page's own groups, using the placement already in
// config. storeScore must therefore store the placement first, or the index would be applied to
// the group of the old one.
void storeVisualization(ScoreValueConfig& config, const gameswf::as_value& page, int32_t first)
{
    const gameswf::as_value selected = menuMember(page, "selectedItem");
    // The fallback -1 marks a selection that is missing or not a number. The range test further
    // down then leaves the visualisation as it was.
    const int32_t item = menuInteger(selected, -1);
    gameswf::as_array* groups = menuArrayOf(menuMember(page, "items"));
    // Undoes the offset of visualizationPage: placement 4 with first 1 is group 3. A position
    // outside the groups gives null and the warning below.
    const int32_t position = config.placement - first;
    gameswf::as_array* group =
        groups != nullptr && position >= 0 && position < groups->size() ? menuArrayOf(groups->at(position)) : nullptr;
    if (group == nullptr) {
        KZ_LOG_WARNING("No visualisations for placement %d; the score's visualisation kept\n",
                       static_cast<int>(config.placement));
        return;
    }
    if (item < 0 || item >= group->size())
        return;
    // The stored id is unsigned, so a negative parse result is dropped here before the cast could
    // turn it into a large number.
    const int id = kz::parseInt(menuMember(group->at(item), "id").to_string().c_str());
    if (id >= 0)
        config.visualization = static_cast<uint32_t>(id);
}

// The data source bound to the object the handle of the (array) list names; none for an empty list
// or a handle that names nothing.
TriggerSystem::DataSource* targetOf(Track& track, const gameswf::as_value& list)
{
    // Used without a null test: the caller must make sure that list is an array, as storeScore
    // does before it calls.
    gameswf::as_array* targets = menuArrayOf(list);
    if (targets->size() == 0)
        return nullptr;
    // A score has one target, so only the first element counts. A handle that resolves to no
    // object, or an object without a data source, gives null and a warning.
    const std::string handle = menuMember(targets->at(0), "objectPointer").to_string();
    kz::BaseObject* object = track.getObjectHandles().resolveText(handle.c_str());
    GameBase* game = GameBase::getInstance();
    TriggerSystemManager* triggers = game != nullptr ? game->m_pTriggerSystemManager : nullptr;
    TriggerSystem::DataSource* source =
        object != nullptr && triggers != nullptr ? triggers->findDataSource(object) : nullptr;
    if (source == nullptr)
        KZ_LOG_WARNING("Score target \"%s\" names no data source; the score has none\n", handle.c_str());
    return source;
}

// Writes one score page into config item by item. A list without a choice or with a key out of
// range keeps the old value of that item and does not stop the others. The order matters, because
// the format depends on the type and the visualisation on the placement.
void storeScore(Track& track, ScoreValueConfig& config, const gameswf::as_value& page, int32_t first)
{
    int32_t key = 0;
    if (choiceOf(menuMember(page, "type"), "score type", key) && key >= first && key <= kLastScoreType)
        config.type = key;
    // The format follows the type now in config, whether new or kept. Time and faults force theirs
    // and ignore the page, a data source takes the page's choice, and the remaining types keep the
    // format they had.
    if (config.type == ScoreValueConfig::TypeTime)
        config.format = ScoreValueConfig::FormatTime;
    else if (config.type == ScoreValueConfig::TypeFaults)
        config.format = ScoreValueConfig::FormatNone;
    else if (config.type == ScoreValueConfig::TypeDataSource &&
             choiceOf(menuMember(page, "format"), "score format", key) && key >= 0 && key <= kLastScoreFormat)
        config.format = key;
    if (choiceOf(menuMember(page, "placement"), "score placement", key) && key >= first && key <= kLastPlacement)
        config.placement = key;
    if (choiceOf(menuMember(page, "label"), "score label", key) && key >= 0 && key < GameModeSkillGame::kLabelCount)
        config.label = key;
    storeVisualization(config, menuMember(page, "visualization"), first);
    // Only the "value" of each range is read; its bounds and step were meant for the menus.
    config.min = menuInteger(menuMember(menuMember(page, "min"), "value"));
    config.max = menuInteger(menuMember(menuMember(page, "max"), "value"));
    if (choiceOf(menuMember(page, "sortAscending"), "score order", key))
        config.sortAscending = key == 0;
    const gameswf::as_value target = menuMember(page, "target");
    // Tells a missing list from an empty one: without a list the target is kept, while an empty
    // list reaches targetOf and clears it.
    if (menuArrayOf(target) != nullptr)
        config.dataSource = targetOf(track, target);
    else
        KZ_LOG_WARNING("A score page without its target list; the score's target kept\n");
}

void storeSkillGame(Track& track, const gameswf::as_value& page)
{
    TrackSettings& settings = track.getSettings();
    const gameswf::as_value detailed = menuMember(page, "descriptionDetailed");
    // Only an absent member keeps the old text. An empty one is stored, so the description can be
    // cleared.
    if (!detailed.is_undefined())
        settings.setDetailedDescription(kz::String(detailed.to_string().c_str()));
    GameModeSkillGame* skill = skillGameOf(settings);
    gameswf::as_array* scores = menuArrayOf(menuMember(page, "scores"));
    if (skill == nullptr || scores == nullptr)
        return;
    if (scores->size() > ScoreValueConfig::kCount)
        KZ_LOG_WARNING("%d score pages for %d scores; the rest are left out\n", scores->size(),
                       static_cast<int>(ScoreValueConfig::kCount));
    // Stops at the shorter of the two: surplus pages are ignored, and scores without a page keep
    // their values. getScoreConfig returns a reference here, so storeScore edits the skill game's
    // own configuration in place.
    for (int32_t score = 0; score < scores->size() && score < ScoreValueConfig::kCount; ++score)
        storeScore(track, skill->getScoreConfig(score), scores->at(score), firstKeyOf(score));
}

// Runs for every mode except supercross. Only the character type is set here; the character object
// is not changed.
void storeCharacter(Track& track, const gameswf::as_value& page)
{
    int32_t character = 0;
    if (!choiceOf(menuMember(page, "gameCharacter"), "game character", character))
        return;
    if (character >= 0 && character < kCharacterCount)
        track.setGameCharacterType(character);
    else
        KZ_LOG_WARNING("Game character %d is none of the three; kept\n", static_cast<int>(character));
}

void storeMedals(TrackSettings& settings, const gameswf::as_value& page)
{
    // The position is passed on as the score index, so the order has to agree with ScorePrimary
    // and ScoreSecondary, which medalPage uses for the same names.
    const char* const scoreNames[] = {"primaryScore", "secondaryScore"};
    for (int32_t medal = 0; medal < static_cast<int32_t>(std::size(kMedalNames)); ++medal)
        for (int32_t score = 0; score < static_cast<int32_t>(std::size(scoreNames)); ++score)
            settings.setMedalLimit(medal, score,
                                   menuInteger(menuMember(menuMember(page, kMedalNames[medal]), scoreNames[score])));
    // Called once after all eight limits are written, so that it sees the complete new set rather
    // than a mixture of old and new ones.
    settings.validateMedalLimits();
}

void storeAllowedBikes(TrackSettings& settings, const gameswf::as_value& list)
{
    gameswf::as_array* bikes = menuArrayOf(list);
    if (bikes == nullptr) {
        KZ_LOG_WARNING("No list of allowed bikes; the track's list kept\n");
        return;
    }
    // The allowed list is rebuilt from the enabled entries and replaces the old one entirely. If
    // no bike is enabled, an empty list is stored.
    kz::DynamicArray<int32_t> allowed;
    for (int i = 0; i < bikes->size(); ++i)
        if (menuMember(bikes->at(i), "enabled").to_bool())
            allowed.pushBack(menuInteger(menuMember(bikes->at(i), "id")));
    settings.setAllowedBikes(allowed);
}

} // namespace editor_ui_game_mode

gameswf::as_value buildGameModePage(Track& track)
{
    namespace gm = editor_ui_game_mode;
    const Editor* editor = Editor::current();
    const TrackSettings& settings = track.getSettings();
    // The standard mode is offered in each editor kind and the other two from kind 1 upwards.
    // Their order in the menu is independent of their keys, which come from the mode numbers.
    std::vector<MenuOptionEntry> modes = {{gm::kModeStandard, TrackSettings::localize("TS_ZORVAN")}};
    if (editor != nullptr && editor->getEditorKind() >= 1) {
        modes.push_back({gm::kModeSkillGame, TrackSettings::localize("TS_SKILLGAME")});
        modes.push_back({gm::kModeSupercross, TrackSettings::localize("TS_SUPERCROSS")});
    }
    // The page is the mode list itself, with the remaining values added to it as further members.
    // That is why setGameModeSettings can hand the whole page to choiceOf to read the mode.
    const gameswf::as_value page = makeMenuOptionList(modes, settings.getGameMode(), false, false);
    gameswf::as_object* object = page.to_object();
    gameswf::as_object* standard = newMenuObject();
    // If the members cannot be added, the bare mode list is still returned.
    if (object == nullptr || standard == nullptr)
        return page;
    const gameswf::as_value heldStandard(standard);
    object->set_member("gameCharacter",
                       makeMenuOptionList(gm::namedEntries(gm::kCharacterNames, std::size(gm::kCharacterNames)),
                                          track.getGameCharacterType(), false, false));
    // An empty object, as this page has no values that belong to the standard mode alone.
    object->set_member("zorvan", heldStandard);
    // The supercross and skill game pages are sent whatever mode is current, so their values are
    // at hand when the user switches the mode in the menu.
    object->set_member("supercross", gm::supercrossPage(track));
    object->set_member("skillgame", gm::skillGamePage(track));
    object->set_member("medalTimes", gm::medalPage(settings));
    object->set_member("difficulty",
                       makeMenuOptionList(gm::namedEntries(gm::kDifficultyNames, std::size(gm::kDifficultyNames)),
                                          settings.getDifficulty(), false, false));
    object->set_member("description", gameswf::as_value(std::string(settings.getDescription().getData())));
    object->set_member("allowedBikes", gm::allowedBikesList(settings));
    return page;
}

void setGameModeSettings(const MenuCallArguments& call)
{
    namespace gm = editor_ui_game_mode;
    MenuArgumentStack arguments(call);
    const gameswf::as_value page = arguments.pop();
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    TrackSettings& settings = track->getSettings();
    // Read before setGameMode overwrites it. The steps below compare old and new mode to decide
    // whether supercross is being entered, left or merely edited.
    const int32_t oldMode = settings.getGameMode();
    // Starts as the current mode, which is also what a key that is not offered is turned back
    // into. The rest of the page is still stored in that case.
    int32_t mode = oldMode;
    if (gm::choiceOf(page, "game mode", mode) && mode != gm::kModeStandard && mode != gm::kModeSupercross &&
        mode != gm::kModeSkillGame) {
        KZ_LOG_WARNING("Game mode %d is not offered; kept\n", static_cast<int>(mode));
        mode = oldMode;
    }
    // Set before the mode's own steps run, so the physics updates and resets they trigger take
    // place with the new mode in the settings.
    settings.setGameMode(mode);
    if (mode == gm::kModeSupercross) {
        gm::storeSupercross(*track, page, oldMode);
    } else {
        // Supercross is left before the skill game and character values are stored, so the track
        // is out of its supercross state and reset by the time the new values arrive.
        if (oldMode == gm::kModeSupercross)
            gm::leaveSupercross(*track);
        if (mode == gm::kModeSkillGame)
            gm::storeSkillGame(*track, menuMember(page, "skillgame"));
        gm::storeCharacter(*track, page);
    }
    // From here the values are common to all modes and are stored after any change of mode.
    gm::storeMedals(settings, menuMember(page, "medalTimes"));
    int32_t difficulty = 0;
    if (gm::choiceOf(menuMember(page, "difficulty"), "difficulty", difficulty)) {
        if (difficulty >= 0 && difficulty < gm::kDifficultyCount)
            settings.setDifficulty(difficulty);
        else
            KZ_LOG_WARNING("Difficulty %d is none of the five; kept\n", static_cast<int>(difficulty));
    }
    // As with the detailed description, an absent member keeps the text and an empty one clears
    // it.
    const gameswf::as_value description = menuMember(page, "description");
    if (!description.is_undefined())
        settings.setDescription(kz::String(description.to_string().c_str()));
    gm::storeAllowedBikes(settings, menuMember(page, "allowedBikes"));
}
