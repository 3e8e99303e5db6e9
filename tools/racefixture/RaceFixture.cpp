/*
 * Sets up the game's global object, physics services, track, loader and processor so that a race
 * can be run tick by tick from code. The fixture owns most of these parts and lends the global
 * object plain pointers to them. A caller loads a track, adds bikes, resets to the start and then
 * steps; each step moves the clock by a fixed amount, so the race's pace does not depend on how
 * fast the steps are run. Parts refer to one another, so the order of building and of taking down
 * matters.
 */
#include "tools/racefixture/RaceFixture.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/DelayedOperation/tDebrisRemovalList.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/base/kzDBNode.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"

namespace racefixture {

RaceFixture::RaceFixture(DataSource data) : m_data(std::move(data)), m_physics(kz::PhysicsSetup::create())
{
    // Registered before the mount and the track, so that anything built below can already look up
    // the physics world and shape cache.
    kz::registerService<kz::BulletWorld>(m_physics->getWorld());
    kz::registerService<kz::BulletShapeCache>(m_physics->getShapeCache());
    m_mounted = m_data.mount && m_data.mount();
    m_game = new GameBase();
    GameBase::setInstance(m_game);
    m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
    m_game->m_pDebrisRemovalList = new DebrisRemovalList();
    // The start-up job has run, so the frame work of the game object would run too.
    m_game->execute();
    m_game->m_pObjectCollection =
        kz::getService<kz::graphics::engine::ObjectCollection>();
    m_catalogue = std::make_unique<BikeInfoManager>();
    // A borrowed pointer, like those to the recorders, track, loader and processor below. The
    // destructor clears each of them before it deletes the game object.
    m_game->m_pBikeInfoManager = m_catalogue.get();
    // The recorder is given the address of the pads' events, so m_pads must outlive it.
    m_inputRecorder = std::make_unique<UserInputRecorder>(0, &m_pads.events());
    m_game->m_pUserInputRecorder = m_inputRecorder.get();
    m_ghostRecorder = std::make_unique<BikeMovementRecorder>();
    m_game->m_pBikeMovementRecorder = m_ghostRecorder.get();
    m_track = std::make_unique<Track>();
    // Loader and track point at each other: the loader takes the track by reference, and the track
    // is then told of its loader.
    m_loader = std::make_unique<TrackLoader>(*m_track);
    m_track->setTrackLoader(m_loader.get());
    // The one random value a load draws; nothing random reaches the race.
    m_track->setRandomSource([] { return 7; });
    m_game->m_pTrack = m_track.get();
    m_game->m_pTrackLoader = m_loader.get();
    // The trigger system the track's logic objects join, as the game's.
    m_game->m_pTriggerSystemManager = new TriggerSystemManager(*m_track);
    m_track->initWorld(nullptr);
    // The base track the game loads at start-up, under every track.
    if (m_mounted)
        m_loader->loadBaseTrack(0);
    m_processor = std::make_unique<GameProcessor>(*m_track);
    m_game->m_pGameProcessor = m_processor.get();
    m_processor->init();
}

RaceFixture::~RaceFixture()
{
    // The track outlives the processor, so it must forget this listener first or it would keep a
    // pointer to a destroyed object.
    m_track->removeCrashListener(m_processor.get());
    m_game->m_pGameProcessor = nullptr;
    m_processor.reset();
    // Made with a reference to the track, so it goes while the track still exists.
    delete m_game->m_pTriggerSystemManager;
    m_game->m_pTriggerSystemManager = nullptr;
    // The loader speaks to its track as it goes.
    m_loader.reset();
    m_game->m_pTrackLoader = nullptr;
    m_track.reset();
    m_game->m_pTrack = nullptr;
    m_game->m_pBikeMovementRecorder = nullptr;
    m_ghostRecorder.reset();
    m_game->m_pUserInputRecorder = nullptr;
    m_inputRecorder.reset();
    m_game->m_pBikeInfoManager = nullptr;
    m_catalogue.reset();
    // The library is the caller's.
    m_game->m_pObjectCollection = nullptr;
    GameBase::setInstance(nullptr);
    delete m_game;
    // Whatever was made from the library is gone.
    if (m_data.unmount)
        m_data.unmount();
    // The services go only after everything that could look them up, and before m_physics frees
    // what they point to.
    kz::unregisterService<kz::BulletShapeCache>();
    kz::unregisterService<kz::BulletWorld>();
    m_physics.reset();
}

DelayedOperationQueue& RaceFixture::queue()
{
    return *m_game->m_pDelayedOperationQueue;
}

// Three ticks make 17 + 17 + 16 = 50 ms and twenty such rounds 1000 ms, so whole milliseconds add
// up without drift.
void RaceFixture::advanceClock()
{
    // 1000 ms in 60 ticks: 17, 17, 16, ...
    m_clock.advance(m_clockTicks % 3 == 2 ? 16 : 17);
    ++m_clockTicks;
}

bool RaceFixture::readBikes(const char* catalogue)
{
    // Without mounted data the catalogue is not touched and the result is false.
    return m_mounted && m_catalogue->readBikes(0, catalogue);
}

bool RaceFixture::load(const char* path)
{
    if (!m_mounted)
        return false;
    if (m_track->loadFile(kz::String(path), true) != TrackLoader::kOk)
        return false;
    // The physics settings of the game's configuration, as the game's resets read them.
    if (kz::DBNode* config = Program::readConfigXml(kz::file::g_fileManager)) {
        // Applied once the file has loaded and before the first tick. If no configuration can be
        // read, the load goes on without this step.
        m_track->applyPhysicsSettings(config);
        delete config;
    }
    // Loading goes on over ticks, so the fixture steps until the state changes. The limit keeps a
    // load that never finishes from hanging; the state check below then returns false.
    for (int32_t i = 0; i < kLoadTickLimit && m_track->getState() == Track::StateLoadingGraphics; ++i) {
        step();
    }
    return m_track->getState() == Track::StateLoaded;
}

Bike* RaceFixture::initSinglePlayer(int32_t bikeId)
{
    // Every controller slot gets the same bike, so the choice holds whichever controller the
    // player has. The ids must be set before initSinglePlayer.
    int32_t ids[Track::kMaxBikes];
    for (int32_t& id : ids)
        id = bikeId;
    m_track->setControllerBikeIds(ids);
    m_track->initSinglePlayer();
    return m_track->getLocalBike(0);
}

Bike* RaceFixture::addLocalBike(int32_t controller, int32_t line, int32_t bikeId)
{
    Bike* bike = m_track->addLocalBike(controller);
    // The track may give no bike; the caller then gets null and nothing is set up.
    if (bike != nullptr) {
        bike->setDrivingLine(line);
        bike->setBikeSettings(bikeId, BikeGear());
    }
    return bike;
}

void RaceFixture::resetToStart(uint32_t flags)
{
    m_track->resetToStart(flags);
}

void RaceFixture::step()
{
    // The clock moves first, so the tick's logic sees the new time. Operations queued during the
    // tick are carried out before the next one begins.
    advanceClock();
    m_processor->runTickLogic();
    // What the frame's preparation does between ticks.
    queue().processAll();
}

bool RaceFixture::stepUntilStarted(int32_t limit)
{
    // Takes at most `limit` steps, and none if the race has already started; the state is read
    // again afterwards, so a start on the last step still counts.
    for (int32_t i = 0; i < limit && m_track->getState() != Track::StateStarted; ++i)
        step();
    return m_track->getState() == Track::StateStarted;
}

} // namespace racefixture
