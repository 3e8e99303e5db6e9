// The bundled track lists that the multiplayer screens read: the split screen's tracks and each
// public room kind's draw, from the packed catalogue. Each list holds tracks, and every track it
// names loads from the pack in the list's game mode.

#include "Source/content/tTrackInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "Source/tGameBase.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace bundled_track_lists_test {

class BundledTrackLists : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        ASSERT_TRUE(m_infos.addTrackPack(0, kz::String("pack0/tracks.xml")));
    }
    void TearDown() override { m_data.close(); }

    // Loads the catalogue track's file in a fresh track; its game mode and lane count, or -1 each
    // when it does not load, and how far its same-screen camera (default camera 1) stands from the
    // point it looks at (0 without one).
    void load(uint16_t id, int32_t& mode, int32_t& lanes, float& splitCameraReach)
    {
        mode = -1;
        lanes = -1;
        splitCameraReach = 0.0f;
        auto track = std::make_unique<Track>();
        TrackLoader loader(*track);
        track->setTrackLoader(&loader);
        track->setRandomSource([] { return 7; });
        ASSERT_TRUE(track->initWorld(nullptr));
        // A track with logic gives its logic objects to the game's trigger system.
        GameBase game;
        GameBase::setInstance(&game);
        game.m_pTrack = track.get();
        TriggerSystemManager triggers(*track);
        game.m_pTriggerSystemManager = &triggers;
        const std::string file = "tracks/track" + std::to_string(id) + ".trk";
        if (track->loadFile(kz::String(file.c_str()), true) == TrackLoader::kOk) {
            mode = track->getGameMode();
            lanes = track->getDrivingLines().getLineCount();
            CameraObjectManager* cameras = track->getCameraObjectManager();
            if (const CameraObjectDefault* split = cameras != nullptr ? cameras->getDefaultCamera(1) : nullptr)
                splitCameraReach = (split->getPositionOffset() - split->getTargetOffset()).getLength();
        }
        track->clearTrack();
        game.m_pTriggerSystemManager = nullptr;
        game.m_pTrack = nullptr;
        GameBase::setInstance(nullptr);
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
    TrackInfoManager m_infos;
};

TEST_F(BundledTrackLists, TheSplitScreenAndEachRoomKindOfferTracksThatLoad)
{
    kz::DynamicArray<TrackInfo*> sorted;
    m_infos.getSortedInfos(sorted);
    std::vector<uint16_t> split;
    for (int32_t i = 0; i < sorted.getCount(); ++i)
        if (mpmenu::isLocalMultiplayerTrack(*sorted[i]))
            split.push_back(sorted[i]->id);
    // A room's draw: the Zorvan room two hard racing tracks, the motocross room two normal ones,
    // the supercross room two normal supercross tracks (its second heat may take a hard one).
    const std::vector<MPTrackCandidate> candidates = MPGameProcessor::trackCandidatesOf(m_infos);
    const auto room = [&candidates](int32_t mode, bool hard) {
        std::vector<MPTrackCandidate> normal;
        std::vector<MPTrackCandidate> hardOnes;
        MPGameProcessor::roomTrackLists(candidates, mode, normal, hardOnes);
        std::vector<uint16_t> ids;
        for (const MPTrackCandidate& c : hard ? hardOnes : normal)
            ids.push_back(c.m_id);
        return ids;
    };
    const struct {
        const char* name;
        std::vector<uint16_t> ids;
        size_t least;
        std::vector<int32_t> modes; // the game modes a listed track's file may have
        int32_t lanes;              // the lanes a listed track needs at least
        bool splitCamera;           // whether the track's file gives the same-screen camera
    } lists[] = {
        {"split screen", split, 1, {2}, 4, true},
        {"Zorvan room", room(0, true), 2, {0, 1}, 1, false},
        {"motocross room", room(1, false), 2, {0, 1}, 1, false},
        {"supercross room", room(2, false), 2, {2}, 1, true},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        EXPECT_GE(list.ids.size(), list.least);
        for (const uint16_t id : list.ids) {
            int32_t mode = -1;
            int32_t lanes = -1;
            float splitCameraReach = 0.0f;
            load(id, mode, lanes, splitCameraReach);
            EXPECT_NE(std::find(list.modes.begin(), list.modes.end(), mode), list.modes.end())
                << "track " << id << " loads in mode " << mode;
            EXPECT_GE(lanes, list.lanes) << "track " << id;
            // The camera of a split screen race stands back from what it looks at: one on the
            // point it looks at has no view, and the screen stays black.
            if (list.splitCamera) {
                EXPECT_GT(splitCameraReach, 1.0f) << "track " << id;
            }
        }
    }
}

// A tutorial track is no split-screen track, whatever its mode.
TEST(LocalMultiplayerTrackRule, TakesBuiltInSupercrossTracksThatAreNoTutorial)
{
    const struct {
        uint16_t id;
        int32_t mode;
        uint8_t tutorial;
        bool listed;
    } cases[] = {{3, 2, 0, true}, {3, 0, 0, false}, {3, 2, 4, false}, {1000, 2, 0, false}, {999, 2, 0, true}};
    for (const auto& c : cases) {
        TrackInfo info;
        info.id = c.id;
        info.mode = c.mode;
        info.tutorialId = c.tutorial;
        EXPECT_EQ(mpmenu::isLocalMultiplayerTrack(info), c.listed) << c.id << " mode " << c.mode << " tutorial "
                                                                   << static_cast<int>(c.tutorial);
    }
}

} // namespace bundled_track_lists_test
