// A run recorded from a fresh load replays bit for bit: in a fresh world, and in a fresh world
// whose every address differs. Each is compared tick for tick by the hash of every bike body's
// raw position, rotation and velocities, and by the finish.

#include "tests/Source/gameplay/ReplayRunHelpers.h"

#include <random>

namespace replay_determinism_test {

using namespace replay_runs;

class ReplayDeterminism : public ReplayRuns {};

// Thousands of blocks of fixed-seed random sizes, held while the world is built and ridden, so
// that the world's objects sit at other addresses than in the recorded run.
class AddressShift {
public:
    AddressShift()
    {
        std::mt19937 random(104);
        std::uniform_int_distribution<size_t> size(1, 4096);
        for (int i = 0; i < 6000; ++i)
            m_blocks.push_back(std::make_unique<char[]>(size(random)));
        // Every other one freed: the allocator hands out the holes in between as well.
        for (size_t i = 0; i < m_blocks.size(); i += 2)
            m_blocks[i].reset();
    }

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
};

TEST_F(ReplayDeterminism, ARunRecordedFromAFreshLoadReplaysBitForBitInAFreshWorld)
{
    const RaceRun& recorded = autopilotRide();
    ASSERT_TRUE(recorded.finished);
    const RaceRun replayed = replayRun(recorded.record);
    expectSameRun(recorded, replayed);
    EXPECT_EQ(replayed.words, recorded.words) << "the record decodes to the recorded words";

    SCOPED_TRACE("every address shifted");
    AddressShift shift;
    expectSameRun(recorded, replayRun(recorded.record));
}

} // namespace replay_determinism_test
