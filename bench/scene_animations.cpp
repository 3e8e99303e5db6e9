// The track's scene-animation step over 5,000 animated scene objects, 80 % of them behind the
// default camera: objects out of view advance only every 16th tick (in 16 interleaved slices),
// so a tick costs about a fifth of the animation work plus the view test. Beside it the same
// objects with no camera to judge by, all animated every tick.

#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationChannel.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

using Vec3 = kz::Vector3<float>;
using kz::graphics::engine::Animation;
using kz::graphics::engine::AnimationChannel;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::AnimationKey;
using kz::graphics::engine::AnimationObject;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::SceneObject;

// The track's table of animated scene objects is filled by its object registration; the bench
// files its scenes there directly.
struct TrackTestAccess {
    static void addSceneObject(Track& track, kz::BaseObject* object, TrackObjectData* data)
    {
        track.m_sceneObjects.insert(object, Track::SceneObjectEntry{object, data});
    }
};

namespace {

constexpr int kObjects = 5000;
// One in five stands in front of the camera.
constexpr int kOnScreenEvery = 5;

void line(AnimationChannel& channel, float a, float b)
{
    AnimationKey k;
    k.m_type = 3;
    k.m_value = a;
    channel.appendKey(k);
    k.m_time = 2.0f;
    k.m_value = b;
    channel.appendKey(k);
    channel.resample(0.05f);
}

// A looping scene whose clip moves its child along x and turns nothing else.
struct Scene {
    SceneObject* root = new SceneObject();
    TrackObjectData data;

    explicit Scene(const Vec3& at)
    {
        auto* wheel = new DummyObject();
        wheel->setIdentifier(kz::HashKey("wheel", true));
        root->setPosition(at);
        root->addChild(wheel);
        AnimationContainer* clip = root->getAnimationControl()->addContainer(kz::HashKey("clip", true));
        clip->setFramesPerSecond(30.0f);
        clip->setStartFrame(0.0f);
        clip->setEndFrame(60.0f);
        Animation* animation = clip->createAnimation(kz::HashKey("spin", true));
        animation->setChannelCount(10);
        for (int i = 0; i < 10; ++i) {
            const float rest = i >= 6 ? 1.0f : 0.0f;
            line(animation->getChannel(i), rest, i == 0 ? 60.0f : rest);
        }
        AnimationObject* target = clip->getControl()->addObject(wheel->getSubType(), wheel->getIdentifier());
        target->setObject(wheel);
        animation->setObjectTarget(target);
        wheel->release();
        root->updateTransformMatrix();
        data.animationFlags = TrackObjectData::AnimationPlaying;
        data.flags = TrackObjectData::FlagLooping;
    }
    ~Scene() { root->release(); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

// A track holding the scenes, with or without a default camera that can judge the view.
struct World {
    std::unique_ptr<Track> track = std::make_unique<Track>();
    std::vector<std::unique_ptr<Scene>> scenes;

    explicit World(bool withCamera)
    {
        track->getCameraObjectManager()->createDefaultCameras();
        if (withCamera) {
            kz::graphics::engine::Camera* lens = track->getCameraObjectManager()->getFallbackCamera()->getCamera();
            lens->setNear(0.1f);
            lens->setFar(1000.0f);
            lens->setAspectFactor(1.0f);
            lens->setPosition(Vec3(0.0f, 0.0f, 0.0f));
            lens->lookAt(Vec3(0.0f, 0.0f, 10.0f));
            lens->updateMatrices();
        }
        for (int i = 0; i < kObjects; ++i) {
            // In front of the camera or behind it, all within reach of the centre.
            const float side = static_cast<float>(i % 50) - 25.0f;
            const float depth = 20.0f + static_cast<float>(i / 50);
            const bool onScreen = i % kOnScreenEvery == 0;
            scenes.push_back(std::make_unique<Scene>(Vec3(side, 0.0f, onScreen ? depth : -depth)));
            TrackTestAccess::addSceneObject(*track, scenes.back()->root, &scenes.back()->data);
        }
    }
    ~World() { track.reset(); }
};

std::unique_ptr<World> g_sliced;
std::unique_ptr<World> g_everyTick;

void stepInSlices(benchmark::State& state)
{
    for (auto _ : state)
        g_sliced->track->stepSceneAnimations(false, false);
}

void stepEveryTick(benchmark::State& state)
{
    for (auto _ : state)
        g_everyTick->track->stepSceneAnimations(false, false);
}

BENCHMARK(stepInSlices)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(stepEveryTick)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));

// Over 16 ticks every object must have advanced the same time both ways.
bool stepsAgree()
{
    for (int tick = 0; tick < 16; ++tick) {
        g_sliced->track->stepSceneAnimations(false, false);
        g_everyTick->track->stepSceneAnimations(false, false);
    }
    for (int i = 0; i < kObjects; ++i) {
        const float sliced = g_sliced->scenes[static_cast<size_t>(i)]->data.runtimeValue;
        const float every = g_everyTick->scenes[static_cast<size_t>(i)]->data.runtimeValue;
        if (sliced < every - 1e-3f || sliced > every + 1e-3f) {
            std::fprintf(stderr, "Scene %d advanced %f in slices but %f every tick\n", i, sliced, every);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Scene animations, 5,000 objects, 80 % off screen",
                        Clock::Real,
                        {{"in slices against every tick", "stepInSlices", "stepEveryTick", Faster}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        g_sliced = std::make_unique<World>(true);
        g_everyTick = std::make_unique<World>(false);
        return stepsAgree();
    };
    hooks.m_tearDown = [] {
        g_sliced.reset();
        g_everyTick.reset();
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
