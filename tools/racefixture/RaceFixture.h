#pragma once

#include "tools/racefixture/ScriptedPads.h"

#include "tests/support/FakeClock.h"

#include <cstdint>
#include <functional>
#include <memory>

class Bike;
class BikeInfoManager;
class BikeMovementRecorder;
class DelayedOperationQueue;
class GameBase;
class GameProcessor;
class Track;
class TrackLoader;
class UserInputRecorder;

namespace kz {
class PhysicsSetup;
}

namespace racefixture {

// One headless race world: fresh physics services (the physics world and the shape cache,
// services 38 and 39), a game object made without init that holds the library, the bike catalogue,
// the track and its loader, the race processor, the input and ghost recorders and the
// delayed-operation queue, and four scripted pads. The data are mounted as the caller says, once
// the physics services are up (the library's prototypes take their shapes from the shape cache),
// and unmounted before the services go; the caller's service registry outlives the fixture. Only
// one fixture lives at a time (the game object and the services are the process's).
//
// The engine clock is held by the fixture and moves 1/60 s (16 or 17 ms) per step, so a load
// completes after the same number of ticks every time and no wall time reaches the race.
class RaceFixture {
public:
    // The sample bike's type in the sample catalogue.
    static constexpr int32_t kSampleBikeId = 4;
    // Steps that a load may take before it counts as stuck.
    static constexpr int32_t kLoadTickLimit = 1200;

    // How the caller's data come and go: mount returns false when they do not mount.
    struct DataSource {
        std::function<bool()> mount;
        std::function<void()> unmount;
    };

    explicit RaceFixture(DataSource data);
    ~RaceFixture();
    // Whether the data mounted.
    bool isMounted() const { return m_mounted; }
    RaceFixture(const RaceFixture&) = delete;
    RaceFixture& operator=(const RaceFixture&) = delete;

    // Reads the bike catalogue from the mounted data; false when it does not read.
    bool readBikes(const char* catalogue);
    // Loads the track file and steps until the load is complete (StateLoaded); false when the
    // file does not load or the load does not complete.
    bool load(const char* path);
    // A single-player race with every controller on the bike type: the first local bike on
    // controller 0 and line 0.
    Bike* initSinglePlayer(int32_t bikeId);
    // A further local bike on the controller and driving line, with the bike type.
    Bike* addLocalBike(int32_t controller, int32_t line, int32_t bikeId);
    // Track::resetToStart: 0x2 records, 0x4 replays.
    void resetToStart(uint32_t flags);
    // One race tick: the race processor's tick, then the delayed operations as the frame runs them.
    void step();
    // Steps until the race runs (StateStarted); false after `limit` steps.
    bool stepUntilStarted(int32_t limit);

    Track& track() { return *m_track; }
    TrackLoader& loader() { return *m_loader; }
    GameProcessor& processor() { return *m_processor; }
    UserInputRecorder& inputRecorder() { return *m_inputRecorder; }
    BikeMovementRecorder& ghostRecorder() { return *m_ghostRecorder; }
    DelayedOperationQueue& queue();
    GameBase& game() { return *m_game; }
    ScriptedPads& pads() { return m_pads; }
    kz::PhysicsSetup& physics() { return *m_physics; }

    // The engine clock's move of one step, for callers that run the step's parts themselves.
    void advanceClock();

private:
    DataSource m_data;
    bool m_mounted = false;
    ScriptedPads m_pads;
    zvtest::FakeClock m_clock{1000000};
    uint32_t m_clockTicks = 0;
    std::unique_ptr<kz::PhysicsSetup> m_physics;
    GameBase* m_game = nullptr;
    std::unique_ptr<BikeInfoManager> m_catalogue;
    std::unique_ptr<UserInputRecorder> m_inputRecorder;
    std::unique_ptr<BikeMovementRecorder> m_ghostRecorder;
    std::unique_ptr<Track> m_track;
    std::unique_ptr<TrackLoader> m_loader;
    std::unique_ptr<GameProcessor> m_processor;
};

} // namespace racefixture
