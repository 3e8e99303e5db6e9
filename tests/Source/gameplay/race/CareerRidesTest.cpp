// Every track of the career ridden to its finish by its bundled recorded ride (the autopilot's, which
// the data build records): each from a fresh load of the packed sample data, replayed without
// drawing, with its result line printed and checked against the summary the build wrote beside
// the record.

#include "tests/Source/gameplay/ReplayRunHelpers.h"

#include "Source/tDemoRun.h"
#include "kz/file/kzFileManager.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace career_rides_test {

using namespace replay_runs;
namespace fs = std::filesystem;

// The tracks of the career's events, in the order the events list them.
std::vector<int> careerTracks()
{
    std::ifstream in(fs::path(ZV_SOURCE_DIR) / "data" / "pack0" / "events.xml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> tracks;
    const std::regex track("<Track id=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), track); it != std::sregex_iterator(); ++it)
        tracks.push_back(std::stoi((*it)[1].str()));
    return tracks;
}

class CareerRides : public ReplayRuns {};

TEST_F(CareerRides, EveryCareerTracksRecordedRideReachesItsFinish)
{
    const std::vector<int> tracks = careerTracks();
    ASSERT_GE(tracks.size(), 8u);
    EXPECT_EQ(std::set<int>(tracks.begin(), tracks.end()).size(), tracks.size()) << "a track in two events";
    for (const int id : tracks) {
        SCOPED_TRACE("track " + std::to_string(id));
        const std::string name = "track" + std::to_string(id);
        std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld(("tracks/" + name + ".trk").c_str());
        char reason[128] = "";
        ASSERT_NE(kz::file::g_fileManager, nullptr);
        ASSERT_TRUE(DemoRun::readRecord(*kz::file::g_fileManager, kz::String(("replays/" + name + ".rep").c_str()),
                                        fixture->inputRecorder(), reason, sizeof reason))
            << reason;
        ASSERT_TRUE(fixture->inputRecorder().setupReplayVariables());
        const RaceRun run = replayIn(*fixture);

        std::ifstream summary(fs::path(ZV_DATA_PAK).parent_path() / "generated" / "replays" / (name + ".txt"));
        uint32_t faults = 0, time = 0;
        ASSERT_TRUE(summary >> faults >> time) << "no summary of the recorded ride";
        std::printf("[ career ] track %d: %s, time %u ms, faults %u (recorded: %u ms, %u faults)\n", id,
                    run.finished ? "finished" : "NOT FINISHED", run.finishSplit, run.faults, time, faults);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.finishSplit, time);
        EXPECT_EQ(run.faults, faults);
    }
}

} // namespace career_rides_test
