#pragma once

// An image bike of the packed sample data's bike (ZV_DATA_PAK) on a track of its own, as another
// machine shows a player's bike: its remote image has taken the sample model over. For the fuzz
// target and the benchmark of the received image state. Its own physics services and service
// registry; the pack mounted as the game mounts it.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeRemoteImage.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/SampleDataMount.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zvtest {

struct SampleImageBike {
    static constexpr uint32_t kPlayer = 1;

    kz::ServiceRegistry registry;
    std::unique_ptr<kz::PhysicsSetup> physics{kz::PhysicsSetup::create()};
    SampleDataMount data;
    std::unique_ptr<Track> track;
    std::unique_ptr<Bike> bike;

    SampleImageBike()
    {
        kz::registerService(physics->getWorld(), kz::ServicePhysicsWorld);
        kz::registerService(physics->getShapeCache(), kz::ServiceShapeCache);
    }
    ~SampleImageBike()
    {
        bike.reset();
        track.reset();
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceShapeCache);
    }
    SampleImageBike(const SampleImageBike&) = delete;
    SampleImageBike& operator=(const SampleImageBike&) = delete;

    // Empty when the image bike stands; otherwise what went wrong.
    std::string start(const char* pack)
    {
        const std::string failure = data.mount(pack);
        if (!failure.empty())
            return failure;
        GameUtils::initObjectKeys();
        track = std::make_unique<Track>();
        TrackTestAccess::makeSceneObjectTable(*track, 4096.0f);
        bike = std::make_unique<Bike>(*track, 0);
        bike->setBikeNumber(kPlayer);
        bike->setSimulated(false);
        bike->setBikeSettings(4, BikeGear());
        if (bike->getRemoteImage() == nullptr || bike->getRemoteImage()->getRemoteObjectCount() == 0)
            return "the sample bike has no remote image with objects";
        return std::string();
    }
    Bike::RemoteImage& image() { return *bike->getRemoteImage(); }
};

} // namespace zvtest
