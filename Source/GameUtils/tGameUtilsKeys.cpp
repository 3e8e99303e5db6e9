/*
 * Defines the hashed property names and the table that turns a stored property index into a
 * property id. Both are shared globals that get their contents from one initialisation call, which
 * has to run before any code looks up a property by these keys or reads the table. The table is
 * kept in the source as runs of consecutive ids and unpacked by that call.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKeys.h"

namespace ObjectKeys {

kz::HashKey hitpoints;
kz::HashKey regeneration;
kz::HashKey brokenMatrix;
kz::HashKey variation;
kz::HashKey variations;
kz::HashKey addVariation;
kz::HashKey name;
kz::HashKey object;
kz::HashKey gameGroupId;
// The index is the digit in the name, so group[3] stands for "group3".
kz::HashKey group[kGroupKeyCount];
kz::HashKey color[kColorKeyCount];
kz::HashKey gameVisibilityFlag;
kz::HashKey decalMaxScale;
kz::HashKey decalMaxHeight;
kz::HashKey buoyancy;
kz::HashKey costPhys;
kz::HashKey costGfx;
kz::HashKey brokenObject;
kz::HashKey brokenEffect;
kz::HashKey prob;
kz::HashKey gameProEditor;
kz::HashKey allowInSupercross;
kz::HashKey developer;
kz::HashKey collisionSound;
kz::HashKey collisionSoundParam;

} // namespace ObjectKeys

// Indexed by stored index, giving the property id. It is all zeros until filled, and 0 is also the
// real id at index 0, so a zero does not show that an entry is unset.
std::uint16_t storedPropertyIdTable[kObjectPropertyIdCount];

namespace {

// The stored indices in order, as runs of consecutive property ids: {first id, length}.
struct PropertyIdRun {
    // The run covers firstId up to firstId + length - 1.
    std::uint16_t firstId;
    std::uint16_t length;
};

// The position in the list decides the stored index, so the order is data and must not be sorted:
// {208, 5} stands before {206, 2} on purpose of the numbering. The first runs {0, 1}, {2, 3}, {10,
// 15} put id 0 at index 0, ids 2 to 4 at indices 1 to 3 and ids 10 to 24 at indices 4 to 18.
// Inserting or lengthening a run shifts the index of each id after it.
const PropertyIdRun kStoredPropertyIdRuns[] = {
    {0, 1}, {2, 3}, {10, 15}, {51, 5}, {57, 1}, {62, 2}, {65, 2}, {68, 2},
    {77, 1}, {79, 2}, {82, 2}, {86, 6}, {93, 11}, {106, 3}, {111, 2}, {132, 7},
    {140, 2}, {146, 6}, {153, 11}, {165, 5}, {171, 9}, {182, 1}, {195, 2}, {200, 3},
    {205, 1}, {208, 5}, {206, 2}, {213, 3}, {219, 2}, {462, 1}, {221, 2}, {224, 14},
    {1, 1}, {238, 1}, {240, 3}, {244, 2}, {353, 1}, {281, 1}, {311, 1}, {197, 1},
    {246, 1}, {251, 9}, {261, 1}, {266, 9}, {262, 4}, {276, 3}, {260, 1}, {275, 1},
    {279, 2}, {283, 9}, {294, 1}, {29, 1}, {26, 1}, {30, 1}, {34, 1}, {36, 1},
    {32, 1}, {39, 2}, {44, 1}, {296, 3}, {300, 1}, {302, 3}, {193, 1}, {314, 2},
    {5, 1}, {7, 1}, {317, 8}, {330, 5}, {337, 2}, {345, 1}, {348, 4}, {341, 1},
    {343, 1}, {363, 1}, {365, 2}, {377, 7}, {389, 1}, {392, 1}, {391, 1}, {395, 1},
    {397, 3}, {464, 3}, {400, 1}, {403, 1}, {413, 2}, {435, 1}, {429, 2}, {439, 1},
    {431, 3}, {438, 1}, {437, 1}, {247, 4}, {410, 1}, {409, 1}, {70, 1}, {72, 1},
    {441, 1}, {325, 1}, {335, 2}, {393, 1}, {306, 3}, {310, 1}, {312, 2}, {198, 1},
    {326, 1}, {442, 1}, {384, 1}, {180, 1}, {243, 1}, {436, 1}, {412, 1}, {355, 1},
    {447, 1}, {42, 2}, {448, 1}, {38, 1}, {56, 1}, {28, 1}, {27, 1}, {152, 1},
    {164, 1}, {170, 1}, {309, 1}, {339, 2}, {301, 1}, {446, 1}, {394, 1}, {367, 1},
    {449, 3}, {453, 1}, {342, 1}, {344, 1}, {9, 1}, {45, 1}, {445, 1}, {194, 1},
    {47, 1}, {346, 2}, {295, 1}, {6, 1}, {8, 1}, {454, 1}, {50, 1}, {299, 1},
    {407, 1}, {364, 1}, {455, 4}, {191, 2}, {411, 1}, {419, 1}, {415, 1}, {421, 1},
    {420, 1}, {416, 3}, {423, 3}, {427, 2}, {329, 1}, {422, 1}, {408, 1}, {461, 1},
    {31, 1}, {33, 1}, {35, 1}, {37, 1}, {41, 1}, {187, 1}, {189, 2}, {188, 1},
    {104, 2}, {84, 2}, {282, 1}, {328, 1}, {444, 1}, {316, 1}, {203, 1}, {327, 1},
    {443, 1}, {387, 2}, {113, 1}, {115, 1}, {183, 4}, {144, 2}, {385, 1}, {114, 1},
    {116, 2}, {401, 2}, {292, 2}, {120, 3}, {126, 3}, {131, 1}, {354, 1}, {371, 1},
    {370, 1}, {369, 1}, {373, 1}, {372, 1}, {374, 1}, {368, 1}, {405, 1}, {204, 1},
    {463, 1}, {142, 1}, {452, 1}, {218, 1}, {59, 2}, {58, 1}, {118, 2}, {123, 2},
    {61, 1}, {356, 1}, {352, 1}, {360, 3}, {358, 2}, {390, 1}, {440, 1}, {48, 1},
    {406, 1}, {25, 1}, {375, 1}, {357, 1}, {386, 1}, {129, 1}, {109, 2}, {49, 1},
    {130, 1}, {139, 1}, {143, 1}, {239, 1}, {78, 1}, {67, 1}, {64, 1}, {71, 1},
    {81, 1}, {92, 1}, {181, 1}, {199, 1}, {217, 1}, {216, 1}, {223, 1}, {305, 1},
    {459, 2}, {46, 1}, {426, 1}, {376, 1}, {74, 1}, {73, 1}, {76, 1}, {75, 1},
    {396, 1}, {125, 1}, {404, 1}, {434, 1},
};

void fillStoredPropertyIdTable()
{
    // Runs on across all the runs and is not reset between them, which is what joins them into one
    // sequence.
    int index = 0;
    // The bound on index keeps the writes inside the table: ids beyond its size would be dropped,
    // and with too few ids the tail would stay 0. The sum is an int, hence the cast; the highest
    // id in the runs is 466.
    for (const PropertyIdRun& run : kStoredPropertyIdRuns)
        for (int i = 0; i < run.length && index < kObjectPropertyIdCount; ++i)
            storedPropertyIdTable[index++] = static_cast<std::uint16_t>(run.firstId + i);
}

} // namespace

// Calling it again writes the same names and the same table, since the index starts from 0 each
// time.
void GameUtils::initObjectKeys()
{
    using namespace ObjectKeys;
    hitpoints.set("hitpoints", false);
    regeneration.set("regeneration", false);
    brokenMatrix.set("broken_matrix", false);
    variation.set("variation", false);
    variations.set("variations", false);
    addVariation.set("addvariation", false);
    name.set("name", false);
    object.set("object", false);
    // The string is what gets hashed, and it does not always follow the variable's spelling: here
    // it ends in "ID", and costPhys below uses "costphys". Renaming a variable is harmless,
    // changing a string makes a different key.
    gameGroupId.set("gameGroupID", false);
    // "group0" - "group9" and "color0" - "color3": the name with one digit.
    char groupName[] = "group0";
    for (int i = 0; i < kGroupKeyCount; ++i) {
        // Position 5 is the digit after the five letters of "group". One character is replaced, so
        // the scheme ends at ten keys.
        groupName[5] = static_cast<char>('0' + i);
        group[i].set(groupName, false);
    }
    char colorName[] = "color0";
    for (int i = 0; i < kColorKeyCount; ++i) {
        // "color" has five letters too, so the digit is again at position 5.
        colorName[5] = static_cast<char>('0' + i);
        color[i].set(colorName, false);
    }
    gameVisibilityFlag.set("gameVisibilityFlag", false);
    decalMaxScale.set("decalMaxScale", false);
    decalMaxHeight.set("decalMaxHeight", false);
    buoyancy.set("buoyancy", false);
    costPhys.set("costphys", false);
    costGfx.set("costgfx", false);
    brokenObject.set("broken_object", false);
    brokenEffect.set("broken_effect", false);
    prob.set("prob", false);
    gameProEditor.set("gameProEditor", false);
    allowInSupercross.set("allowInSupercross", false);
    developer.set("developer", false);
    collisionSound.set("collisionSound", false);
    collisionSoundParam.set("collisionSoundParam", false);
    fillStoredPropertyIdTable();
}
