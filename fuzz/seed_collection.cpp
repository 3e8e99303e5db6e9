// The building definitions of the seed collection on arbitrary text: the DB loader reads it as the
// track does, the definition reader accepts or refuses each building element, and every accepted
// definition grows a building: a column through every floor slot and a corner of cells across the
// grid, generated, grown and shrunk. Nothing may read outside a level table or a grid. With
// ZV_FUZZ_SEEDS=<folder> it first writes the tests' tower collection there.

#include "tests/Source/gameplay/managers/BuildingTestWorld.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void growAndShrink(BuildingSeedManager& manager, const BuildingDefinition* definition)
{
    BuildingSeed* seed = manager.addSeed(definition, false);
    const BuildingExtents grid = seed->gridExtents();
    seed->setOrigin(0, static_cast<int16_t>(grid.height / 2), 0);
    seed->setBrokenProbability(0.5f);
    seed->setRandomSeed(static_cast<uint32_t>(definition->floorCount) * 7919u);
    for (int32_t y = 0; y < grid.height; ++y)
        seed->addCell(0, y, 0, true);
    seed->addCell(grid.width - 1, 0, grid.depth - 1, true);
    seed->generate(BuildingSeed::kGenerateAll, true);
    if (BuildingCell* cell = seed->findCell(0, 0, 0)) {
        for (int32_t side = 0; side < BuildingSide::kCount; ++side)
            if (seed->canGrowThrough(*cell, side))
                seed->addCellBeyond(*cell, side);
        seed->generate(0, false);
    }
    if (BuildingCell* cell = seed->findCell(0, 0, 0))
        seed->removeCellAndNormalise(*cell);
    seed->generate(0, false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS")) {
        const std::string text = buildingtest::towerCollection();
        if (FILE* file = std::fopen((std::string(folder) + "/seed_collection_tower").c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::unique_ptr<kz::DBNode> tree =
        buildingtest::treeOf(std::string(reinterpret_cast<const char*>(data), size));
    BuildingSeedManager manager(std::make_unique<buildingtest::TestWorld>(), tree.get());
    for (int32_t i = 0; i < manager.getDefinitionCount(); ++i) {
        const BuildingDefinition* definition = manager.getDefinition(i);
        // Every slot of an accepted definition names a level.
        for (int32_t slot = 0; slot < definition->floorCount; ++slot)
            if (definition->levelAtSlot(slot) == nullptr)
                __builtin_trap();
        growAndShrink(manager, definition);
    }
    manager.reset(true);
    return 0;
}
