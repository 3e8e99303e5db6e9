// Generation: the outer faces of a building's cells get their blocks. Every draw comes from a
// generator seeded per face, so a building regrows identically from its stored seed.
#include "Source/gameplay/managers/tBuildingSeed.h"

#include "Source/gameplay/managers/tBuildingWorld.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzRandom.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace {

using trackdata::firstElement;
using trackdata::nextElement;

// The five in-plane offsets a broken face looks at, per side; the middle one is the face itself.
constexpr BuildingSide::Step kBuildingSeedPatternOffsets[BuildingSide::kCount][5] = {
    {{0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, -1}, {0, -1, 0}},
    {{0, 1, 0}, {0, 0, -1}, {0, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{0, 0, -1}, {1, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
    {{0, 0, -1}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 1, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {0, -1, 0}},
};

const kz::DBValue* buildingSeedValue(const kz::DBNode* node, const char* key)
{
    return node->getValue(kz::HashKey(key));
}

} // namespace

// Works in three phases: removed cells hand their faces inward, covered faces hand theirs outward,
// then the outer faces get blocks. With flags 0 only dirty cells are examined, otherwise all. Bit
// 1 recolours and bit 4 sets the physics type, both only with deferred activation; bit 2 places
// existing blocks again.
void BuildingSeed::generate(uint32_t flags, bool deferActivation)
{
    if (m_definition == nullptr)
        return;
    ++m_generationCount;
    // Runs first because it fills m_removedPositions, which the walks in generateHiddenFaces use.
    generateRemovedCells();
    // Phase 2 runs over every cell before phase 3 looks at any: a user block carried outward
    // must be in place before the outer faces are chosen.
    const auto examined = [flags](const BuildingCell* cell) { return flags != 0 || cell->dirty != 0; };
    // The list is fixed before the phases start, since generateOuterFaces clears the dirty flags
    // as it goes.
    std::vector<BuildingCell*> cells;
    for (BuildingCell* cell : m_cells) {
        if (!examined(cell))
            continue;
        // No bake job may read a block that changes.
        unbakeGroup(cell->bakeGroup);
        cells.push_back(cell);
    }
    for (BuildingCell* cell : cells)
        generateHiddenFaces(*cell);
    for (BuildingCell* cell : cells)
        generateOuterFaces(*cell, flags, deferActivation);

    updateBounds();
    // Each block enters the bake group its object data names, which enters the scene with it.
    if (deferActivation) {
        for (kz::BaseObject* block : m_objects)
            activateBlock(block);
    }
    // Both describe the edits since the last generation and are read by the phases above, so they
    // are reset last.
    m_gridShifted = false;
    m_removedPositions.clear();
}

void BuildingSeed::generateRemovedCells()
{
    m_removedPositions.clear();
    for (const BuildingCell* cell : m_removedCells)
        m_removedPositions.push_back({cell->x, cell->y, cell->z});
    const bool hadRemoved = !m_removedCells.empty();
    std::vector<BuildingCell*> removed;
    // The member list is emptied by the swap; from here on this function alone owns the removed
    // cells, and it deletes each of them below.
    removed.swap(m_removedCells);
    for (BuildingCell* cell : removed) {
        // What the removed cell showed moves inward to the next remaining cell of each direction.
        for (int32_t side = 0; side < BuildingSide::kCount; ++side) {
            // The walk passes over positions that were removed too. In a row x = 0, 1, 2 where 1
            // and 2 go, the face of cell 2 that looks towards higher x ends up on cell 0, on the
            // same side.
            BuildingCell* inner = walkToCell(cell->x, cell->y, cell->z, BuildingSide::opposite(side),
                                             &m_removedPositions);
            if (inner != nullptr)
                carryFace(*cell, *inner, side);
        }
        // The order matters: the group is unbaked before its blocks change, and whatever was not
        // carried inward is dropped before the group is released and the cell deleted.
        unbakeGroup(cell->bakeGroup);
        for (int32_t side = 0; side < BuildingSide::kCount; ++side)
            dropFaceBlock(*cell, side);
        releaseCellGroup(*cell);
        delete cell;
    }
    if (m_gridShifted && hadRemoved)
        regroupCells();
}

// A face with a cell in front of it shows nothing, so its block goes. Its wall type and user block
// first move to the outermost place the walk finds, which keeps the user's choice visible when a
// building grows.
void BuildingSeed::generateHiddenFaces(BuildingCell& cell)
{
    for (int32_t side = 0; side < BuildingSide::kCount; ++side) {
        BuildingCell::Face& face = cell.faces[static_cast<size_t>(side)];
        if (!hasFaceBeyond(cell, side) || face.block == nullptr)
            continue;
        // A cell added in front of the face takes its wall type and user block outward.
        BuildingCell* outer = walkToCell(cell.x, cell.y, cell.z, side, &m_removedPositions);
        if (outer != nullptr && outer != &cell)
            carryFace(cell, *outer, side);
        dropFaceBlock(cell, side);
        // The type has moved outward or no longer matters; if this face is uncovered later, it
        // starts as an ordinary generated one.
        face.wallType = WallType::Auto;
    }
}

void BuildingSeed::generateOuterFaces(BuildingCell& cell, uint32_t flags, bool deferActivation)
{
    for (int32_t side = 0; side < BuildingSide::kCount; ++side) {
        if (hasFaceBeyond(cell, side))
            continue;
        BuildingCell::Face& face = cell.faces[static_cast<size_t>(side)];
        // A user-defined face keeps its block untouched by the choice of blocks, yet the physics,
        // colour and placing steps below still apply to it.
        if (face.wallType != WallType::UserDefined)
            generateFace(cell, side, deferActivation);
        kz::BaseObject* block = face.block;
        if (block == nullptr)
            continue;
        // A block with the fully open pattern keeps its own physics type, and a building type of 0
        // leaves every block's type alone.
        if ((flags & 4u) != 0 && deferActivation && m_physicsType != 0 && m_world.brokenMatrixOf(block) != kOpenPattern)
            m_world.setPhysicsType(block, m_physicsType);
        if ((flags & 1u) != 0 && deferActivation)
            colourBlock(block);
        if ((flags & 2u) != 0)
            m_world.placeObject(block, cellWorldPosition(cell), m_orientation, true);
    }
    cell.dirty = 0;
}

// Works out which object and variation the face should show, then turns the existing block into it
// or creates a new one. Changing it in place keeps the object itself, so the maps and callers that
// hold its pointer stay valid.
void BuildingSeed::generateFace(BuildingCell& cell, int32_t side, bool deferActivation)
{
    BuildingCell::Face& face = cell.faces[static_cast<size_t>(side)];
    const BuildingBlockChoices* choices = choicesFor(cell, side);
    // A floor without a level or a side without choices shows nothing.
    if (choices == nullptr) {
        dropFaceBlock(cell, side);
        return;
    }
    // An empty wall is built from the broken object too, with the open pattern as its variation.
    const bool broken = isFaceBroken(cell, side) || face.wallType == WallType::Empty;
    uint32_t objectId = 0;
    uint32_t variation = 1;
    chooseBlock(*choices, cellRandomId(cell, side), broken, objectId, variation);
    // Replaces the variation that chooseBlock drew; the weighted draw therefore counts only for
    // intact faces.
    if (face.wallType == WallType::Empty)
        variation = variationForPattern(objectId, kOpenPattern);
    else if (broken)
        variation = variationForPattern(objectId, static_cast<uint32_t>(brokenPattern(cell, side)));

    if (face.block != nullptr) {
        // A block that already matches is not touched, so generating twice with the same seed
        // changes nothing here.
        if (m_world.typeIdOf(face.block) != objectId || face.block->getVariation() != variation)
            m_world.changeObjectType(face.block, objectId, variation);
        return;
    }
    createBlock(cell, side, objectId, variation, !deferActivation);
}

// Returns null and leaves the face empty when the world cannot create the object. Placing, colour
// and physics come before activation, so the block enters the scene complete; with deferred
// activation that last step is left to the end of generate.
kz::BaseObject* BuildingSeed::createBlock(BuildingCell& cell, int32_t side, uint32_t objectId, uint32_t variation,
                                          bool activate)
{
    kz::BaseObject* block = m_world.createObject(objectId, variation);
    if (block == nullptr)
        return nullptr;
    cell.faces[static_cast<size_t>(side)].block = block;
    m_world.placeObject(block, cellWorldPosition(cell), m_orientation, false);
    colourBlock(block);
    if (m_physicsType != 0)
        m_world.setPhysicsType(block, m_physicsType);
    // Filed first: the object data names the cell's bake group, which activation puts it into.
    fileBlock(block, cell);
    if (activate)
        activateBlock(block);
    m_world.addComplexity(block, true);
    return block;
}

bool BuildingSeed::chooseBlock(const BuildingBlockChoices& choices, uint32_t id, bool broken, uint32_t& objectId,
                               uint32_t& variation) const
{
    // One generator serves both draws: the first picks the block, the second its variation. Adding
    // a draw or changing their order would make stored buildings regrow differently.
    kz::Random random(id);
    const BuildingBlock* chosen = drawChoice(choices, random);
    if (chosen == nullptr)
        return false;
    objectId = broken ? chosen->brokenObjectId : chosen->objectId;
    const kz::DBNode* variations = m_world.variationsOf(objectId);
    if (variations == nullptr) {
        variation = 1;
        return true;
    }
    const uint32_t r2 = random.nextInt(100);
    uint64_t weights = 0;
    // Picks the first entry whose running sum reaches the draw: with probabilities 30 and 70, a
    // draw of 30 takes the first and 31 the second. An entry without a probability is taken at
    // once, and one without a variation is skipped uncounted. If no entry qualifies, the caller's
    // value stays.
    for (const kz::DBNode* child = firstElement(variations); child != nullptr; child = nextElement(child)) {
        const kz::DBValue* value = buildingSeedValue(child, "variation");
        if (value == nullptr)
            continue;
        const kz::DBValue* prob = buildingSeedValue(child, "prob");
        if (prob != nullptr) {
            weights += prob->getUInt();
            if (weights < r2)
                continue;
        }
        variation = value->getUInt();
        break;
    }
    return true;
}

// Weights are summed in list order until they reach the draw: with weights 50 and 50, a draw of 50
// gives the first choice and 51 the second. Weights that add up to too little fall back to the
// first choice.
const BuildingBlock* BuildingSeed::drawChoice(const BuildingBlockChoices& choices, kz::Random& random)
{
    if (choices.empty())
        return nullptr;
    const uint32_t r = random.nextInt(100);
    uint64_t sum = 0;
    for (const BuildingBlock& choice : choices) {
        sum += choice.weight;
        if (sum >= r)
            return &choice;
    }
    return &choices.front();
}

bool BuildingSeed::hasBrokenChoice(kz::BaseObject* block) const
{
    int32_t side = 0;
    const BuildingCell* cell = findCellOf(block, side);
    const BuildingBlockChoices* choices = cell != nullptr ? choicesFor(*cell, side) : nullptr;
    if (choices == nullptr)
        return false;
    // Repeats only the first draw of chooseBlock, which is enough to find the same choice. The
    // answer concerns that choice, not whether the face is broken now.
    kz::Random random(cellRandomId(*cell, side));
    const BuildingBlock* chosen = drawChoice(*choices, random);
    return chosen != nullptr && chosen->hasBroken;
}

// Decides from the wall type rather than from generated blocks, so brokenPattern can ask about
// neighbours whose blocks have not been generated yet. An empty wall counts as not broken here.
bool BuildingSeed::isFaceBroken(const BuildingCell& cell, int32_t side) const
{
    if (hasFaceBeyond(cell, side))
        return false;
    const BuildingCell::Face& face = cell.faces[static_cast<size_t>(side)];
    switch (face.wallType) {
    case WallType::Broken:
        return true;
    case WallType::Auto: {
        kz::Random random(cellRandomId(cell, side));
        // For a probability of 0.25, a draw of 25 gives about 0.249999994 and still breaks, while
        // 26 does not. A probability of 0 breaks no face, as even a draw of 0 is not below it.
        const uint32_t r = random.nextInt(100);
        // The product stays in double: rounding it to single precision would move the edge.
        return static_cast<double>(r) * static_cast<double>(0.01f) < static_cast<double>(m_brokenProbability);
    }
    case WallType::UserDefined:
        return face.block != nullptr && (m_world.definitionFlagsOf(face.block) & kBrokenPieceFlag) != 0;
    default:
        return false;
    }
}

// Returns five decimal digits, 1 for open, in the order of the offset table. The middle digit is
// the face itself and always 1: a lone broken face gives 100, one whose first neighbour is also
// broken 10100, and one open all around 11111.
int32_t BuildingSeed::brokenPattern(const BuildingCell& cell, int32_t side) const
{
    const BuildingSide::Step faceStep = BuildingSide::step(side);
    int32_t pattern = 0;
    for (int32_t digit = 0; digit < 5; ++digit) {
        const BuildingSide::Step d = kBuildingSeedPatternOffsets[side][digit];
        bool open = digit == 2;
        if (!open) {
            // Where the wall continues flat, the neighbour's face on the same side decides; where
            // it ends, this cell's own face around the edge does.
            const BuildingCell* next = findCell(cell.x + d.x, cell.y + d.y, cell.z + d.z);
            if (next != nullptr) {
                open = isFaceBroken(*next, side);
            } else {
                open = isFaceBroken(cell, BuildingSide::ofStep(d.x, d.y, d.z));
            }
            if (!open) {
                // The wall may also meet an inner corner: the cell diagonally in front has a face
                // that looks back across this one and touches the same edge.
                const BuildingCell* corner =
                    findCell(cell.x + d.x + faceStep.x, cell.y + d.y + faceStep.y, cell.z + d.z + faceStep.z);
                open = corner != nullptr && isFaceBroken(*corner, BuildingSide::ofStep(-d.x, -d.y, -d.z));
            }
        }
        pattern = pattern * 10 + (open ? 1 : 0);
    }
    return pattern;
}

// The table stores the pattern as the same decimal number that brokenPattern builds, so they
// compare directly. A pattern without an entry gets variation 1.
uint32_t BuildingSeed::variationForPattern(uint32_t objectId, uint32_t pattern) const
{
    const kz::DBNode* variations = m_world.variationsOf(objectId);
    for (const kz::DBNode* child = firstElement(variations); child != nullptr; child = nextElement(child)) {
        const kz::DBValue* matrix = buildingSeedValue(child, "broken_matrix");
        const kz::DBValue* value = buildingSeedValue(child, "variation");
        if (matrix != nullptr && value != nullptr && matrix->getUInt() == pattern)
            return value->getUInt();
    }
    return 1;
}
