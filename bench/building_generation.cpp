// Regenerating a building after one cell changed, on a building of 2,000 cells beside one of 20:
// only the cells around the change are examined, so the work must not grow with the building.
// The full generation of the 2,000 cells is timed too, for the record (no target).

#include "tests/Source/gameplay/managers/BuildingTestWorld.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

// A wide definition: 127 x 21 x 127 cells, every side with the test library's choices.
std::string wideCollection()
{
    return "<c><b><building name=\"Wide\" colorizable=\"1\" id=\"1\" iconId=\"1\" sizeX=\"4\" sizeY=\"3\" "
           "sizeZ=\"4\" maxWidth=\"127\" maxDepth=\"127\" maxY=\"20\" minY=\"0\"><levels><level height=\"0\" "
           "name=\"all\">" +
           buildingtest::sideText() + "</level></levels></building></b></c>";
}

struct Building {
    buildingtest::TestWorld* world = new buildingtest::TestWorld();
    std::unique_ptr<kz::DBNode> collection = buildingtest::treeOf(wideCollection());
    BuildingSeedManager manager{std::unique_ptr<BuildingWorld>(world), collection.get()};
    BuildingSeed* seed = nullptr;

    // width x 5 floors x depth cells, generated once.
    Building(int width, int depth)
    {
        seed = manager.addSeed(manager.getDefinition(0), false);
        seed->setRandomSeed(99);
        seed->setBrokenProbability(0.2f);
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < 5; ++y)
                for (int z = 0; z < depth; ++z)
                    seed->addCell(x, y, z, true);
        seed->generate(BuildingSeed::kGenerateAll, false);
    }
};

void regenerateDirty(benchmark::State& state)
{
    const int cells = static_cast<int>(state.range(0));
    Building building(cells == 20 ? 4 : 20, cells == 20 ? 1 : 20);
    BuildingCell* cell = building.seed->findCell(0, 2, 0);
    int flip = 0;
    for (auto _ : state) {
        // A wall type change: the face and its neighbours are looked at again.
        cell->faces[BuildingSide::XNeg].wallType = (++flip & 1) != 0 ? WallType::Broken : WallType::Solid;
        building.seed->markNeighboursDirty(*cell);
        building.seed->generate(0, false);
    }
}

void generateAll(benchmark::State& state)
{
    for (auto _ : state) {
        Building building(20, 20);
        benchmark::DoNotOptimize(building.seed->getObjects().getCount());
    }
}

BENCHMARK(regenerateDirty)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(generateAll)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Regenerating after one dirty cell",
                        Clock::Real,
                        {{"2,000 cells against 20", "regenerateDirty/2000", "regenerateDirty/20", TimeOf, atMost(2)}}};
    return zvBenchMain(argc, argv, ratios);
}
