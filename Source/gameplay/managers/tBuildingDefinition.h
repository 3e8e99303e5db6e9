#pragma once

#include "kz/base/kzDBNode.h"
#include "kz/base/kzString.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The six faces of a building cell, each with the unit step to the neighbour behind it.
namespace BuildingSide {

constexpr int32_t kCount = 6;
enum : int32_t { XNeg = 0, XPos = 1, YNeg = 2, YPos = 3, ZNeg = 4, ZPos = 5 };

struct Step {
    int32_t x;
    int32_t y;
    int32_t z;
};

Step step(int32_t side);
// x first, then y, then z; 0 for the zero step.
int32_t ofStep(int32_t dx, int32_t dy, int32_t dz);
constexpr int32_t opposite(int32_t side) { return (side & 1) == 0 ? side + 1 : side - 1; }
// "xneg" 0, "xpos" 1, "yneg" 2, "ypos" 3, "zneg" 4, "zpos" 5; any other name 0.
int32_t ofName(const kz::HashKey& name);

} // namespace BuildingSide

// One choice for a face: a weight in percent and the whole and broken block objects.
struct BuildingBlock {
    uint32_t weight = 0;
    uint32_t objectId = 0;
    uint32_t brokenObjectId = 0;
    bool hasBroken = false;
};

using BuildingBlockChoices = std::vector<BuildingBlock>;

// A range of floors: from its height up to the next level listed above it.
struct BuildingLevel {
    int32_t height = 0;
    kz::String name;
    std::array<BuildingBlockChoices, BuildingSide::kCount> sides;
};

// What a building grown from one kind of seed object may look like.
struct BuildingDefinition {
    // Floor counts and widths are kept in the signed bytes of the cells.
    static constexpr uint32_t kMaxCells = 127;

    kz::String name;
    uint32_t seedObjectId = 0;
    uint32_t iconId = 0;
    int32_t floorsBelow = 0;
    int32_t floorsAbove = 0;
    float cellSize[3] = {0.0f, 0.0f, 0.0f};
    // Indexed by floor slot (floor + floors below); every slot names one of the levels.
    std::vector<const BuildingLevel*> levelTable;
    bool colorizable = false;
    uint32_t maxWidth = 0;
    uint32_t maxDepth = 0;
    int32_t floorCount = 0;
    std::vector<std::unique_ptr<BuildingLevel>> levels;

    // The level of a floor slot; null outside the table.
    const BuildingLevel* levelAtSlot(int32_t slot) const;

    // Fills the definition from a building element. False, with an error line naming the
    // definition and the fault, when the element lacks a required value, has no level, or gives
    // floor counts, widths or levels the grid cannot hold; such a definition must not be used.
    static bool parse(const kz::DBNode& element, BuildingDefinition& out);
};

using BuildingDefinitions = std::vector<std::unique_ptr<BuildingDefinition>>;

// Every building element two levels below the tree's top element, in document order; refused
// definitions are left out. Null reads nothing.
void readBuildingDefinitions(const kz::DBNode* root, BuildingDefinitions& out);

// The grid a building may fill: W cells wide, H floors high, D cells deep.
struct BuildingExtents {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;

    // A user track's (or an example track open in the editor) buildings keep to their
    // definition; every other track's buildings get the large official grid.
    static BuildingExtents of(const BuildingDefinition& definition, bool definitionExtents);
};
