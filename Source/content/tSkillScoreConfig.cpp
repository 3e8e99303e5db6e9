/*
 * Gives the fixed name tables that turn the words of a skill-game score into numbers. The track
 * reader looks a word up here and stores its position in SkillScoreConfig, so the order of the
 * entries is data: moving one changes the stored byte. Entry 0 is "none" in all three tables and
 * doubles as the result for an unknown word.
 */
#include "Source/content/tSkillScoreConfig.h"

const char* const SkillScoreConfig::kTypeNames[kTypeCount] = {"none", "time", "faults", "datasource"};
const char* const SkillScoreConfig::kFormatNames[kFormatCount] = {"none", "time", "distance"};
// "none" is 0, "time" 1 and "bonesbroken" 76, so a label fits the single byte it is stored in.
const char* const SkillScoreConfig::kLabelNames[kLabelCount] = {
    "none",       "time",      "faults",      "points",    "score",     "rings",      "items",     "deliveries",
    "packages",   "explosions", "touchdowns", "checkpoints", "distance", "length",     "height",    "speed",
    "flips",      "hits",      "jumps",       "damage",    "power",     "launchpower", "force",    "impact",
    "count",      "angle",     "goal",        "trajectory", "fuel",     "stability",  "stress",    "weight",
    "rotations",  "swings",    "hops",        "falls",     "wins",      "losses",     "draws",     "kills",
    "multiplier", "grip",      "smashes",     "fires",     "rounds",    "ammo",       "wind",      "energy",
    "health",     "magic",     "mana",        "stamina",   "willpower", "danger",     "hidden",    "visible",
    "safe",       "boost",     "presses",     "pulls",     "frags",     "keys",       "granades",  "c4",
    "bombs",      "bullets",   "thirst",      "hunger",    "vitality",  "strength",   "intel",     "fans",
    "targets",    "boss",      "fire",        "firelevel", "bonesbroken"};
