// The localisation ids of the skill game's choices: score types, display formats, screen
// placements and the 77 labels.
#include "Source/GameModeSupport/tGameModeSkillGame.h"

#include <cstddef>

namespace skill_game_texts {

// A score type is the index here, so order matters: type 3 must stay the data source, the type
// whose value updateDataSources samples. Inserting an entry in the middle would give existing type
// numbers another text.
const char* const kTypes[] = {"SCORE_TYPE_NONE_STR", "SCORE_TYPE_TIME_STR", "SCORE_TYPE_FAULTS_STR",
                              "SCORE_TYPE_DATA_SOURCE_STR"};
// Positions match the numbers formatByFormat takes: 0 has the NONE text yet still prints a plain
// decimal, 1 is a time and 2 a distance.
const char* const kFormats[] = {"SCORE_FORMAT_NONE_STR", "SCORE_FORMAT_TIME_STR", "SCORE_FORMAT_DISTANCE_STR"};
// Index 0 is no placement, 1 to 5 are the screen positions; kFirstValuePlacement, 1, is the top
// left entry.
const char* const kPlacements[] = {"SCORE_PLACEMENT_NONE_STR",       "SCORE_PLACEMENT_TOP_LEFT_STR",
                                   "SCORE_PLACEMENT_TOP_CENTER_STR", "SCORE_PLACEMENT_TOP_RIGHT_STR",
                                   "SCORE_PLACEMENT_LEFT_STR",       "SCORE_PLACEMENT_RIGHT_STR"};
// Labels are kept as numbers, among them the label bytes of a track information entry, so an entry
// that moves changes the label of existing tracks.
const char* const kLabels[] = {
    "SCORE_LABEL_NONE", "SCORE_LABEL_TIME", "SCORE_LABEL_FAULTS", "SCORE_LABEL_POINTS", "SCORE_LABEL_SCORE",
    "SCORE_LABEL_RINGS", "SCORE_LABEL_ITEMS", "SCORE_LABEL_DELIVERIES", "SCORE_LABEL_PACKAGES",
    "SCORE_LABEL_EXPLOSIONS", "SCORE_LABEL_TOUCHDOWNS", "SCORE_LABEL_CHECKPOINTS", "SCORE_LABEL_DISTANCE",
    "SCORE_LABEL_LENGTH", "SCORE_LABEL_HEIGHT", "SCORE_LABEL_SPEED", "SCORE_LABEL_FLIPS", "SCORE_LABEL_HITS",
    "SCORE_LABEL_JUMPS", "SCORE_LABEL_DAMAGE", "SCORE_LABEL_POWER", "SCORE_LABEL_LAUNCH_POWER",
    "SCORE_LABEL_FORCE", "SCORE_LABEL_IMPACT", "SCORE_LABEL_COUNT_LABEL", "SCORE_LABEL_ANGLE", "SCORE_LABEL_GOAL",
    "SCORE_LABEL_TRAJECTORY", "SCORE_LABEL_FUEL", "SCORE_LABEL_STABILITY", "SCORE_LABEL_STRESS",
    "SCORE_LABEL_WEIGHT", "SCORE_LABEL_ROTATIONS", "SCORE_LABEL_SWINGS", "SCORE_LABEL_HOPS", "SCORE_LABEL_FALLS",
    "SCORE_LABEL_WINS", "SCORE_LABEL_LOSSES", "SCORE_LABEL_DRAWS", "SCORE_LABEL_KILLS", "SCORE_LABEL_MULTIPLIER",
    "SCORE_LABEL_GRIP", "SCORE_LABEL_SMASHES", "SCORE_LABEL_FIRES", "SCORE_LABEL_ROUNDS", "SCORE_LABEL_AMMO",
    "SCORE_LABEL_WIND", "SCORE_LABEL_ENERGY", "SCORE_LABEL_HEALTH", "SCORE_LABEL_MAGIC", "SCORE_LABEL_MANA",
    "SCORE_LABEL_STAMINA", "SCORE_LABEL_WILLPOWER", "SCORE_LABEL_DANGER", "SCORE_LABEL_HIDDEN",
    "SCORE_LABEL_VISIBLE", "SCORE_LABEL_SAFE", "SCORE_LABEL_BOOST", "SCORE_LABEL_PRESSES", "SCORE_LABEL_PULLS",
    "SCORE_LABEL_FRAGS", "SCORE_LABEL_KEYS", "SCORE_LABEL_GRENADES", "SCORE_LABEL_C4", "SCORE_LABEL_BOMBS",
    "SCORE_LABEL_BULLETS", "SCORE_LABEL_THIRST", "SCORE_LABEL_HUNGER", "SCORE_LABEL_VITALITY",
    "SCORE_LABEL_STRENGTH", "SCORE_LABEL_INTEL", "SCORE_LABEL_FANS", "SCORE_LABEL_TARGETS", "SCORE_LABEL_BOSS",
    "SCORE_LABEL_FIRE", "SCORE_LABEL_FIRE_LEVEL", "SCORE_LABEL_BONES_BROKEN"
};
// Catches an entry added or dropped without a matching kLabelCount, but not two entries that have
// changed places.
static_assert(sizeof kLabels / sizeof kLabels[0] == GameModeSkillGame::kLabelCount, "one id per label");

// N is deduced from the array, so each table brings its own bound; a table passed as a plain
// pointer would not compile.
template <size_t N>
const char* entry(const char* const (&table)[N], int32_t index)
{
    // For kLabels index 76 gives the last entry, while 77 and -1 both give an empty string, so the
    // result is not null.
    return index >= 0 && static_cast<size_t>(index) < N ? table[index] : "";
}

} // namespace skill_game_texts

const char* GameModeSkillGame::getTypeText(int32_t type)
{
    return skill_game_texts::entry(skill_game_texts::kTypes, type);
}

const char* GameModeSkillGame::getFormatText(int32_t format)
{
    return skill_game_texts::entry(skill_game_texts::kFormats, format);
}

const char* GameModeSkillGame::getPlacementText(int32_t placement)
{
    return skill_game_texts::entry(skill_game_texts::kPlacements, placement);
}

// The result is a localisation id in static storage: the caller must not free it and still has to
// translate it.
const char* GameModeSkillGame::getLabelText(int32_t label)
{
    return skill_game_texts::entry(skill_game_texts::kLabels, label);
}
