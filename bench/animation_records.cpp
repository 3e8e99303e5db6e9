// Animation clips: reading 2 MB of clip records (keys, tangents and sample tables rebuilt, bound to a
// scene's objects) beside copying the same bytes, the floor any reader stands on; and reducing a
// clip of 16 animations x 10 channels x 600 keys on the four-worker pool beside the same jobs run
// one after another on one thread.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/scene/kzAnimationOptimizationJob.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/thread/kzThreadManager.h"

#include "zvBenchRatio.h"

namespace {

using kz::HashKey;
using kz::graphics::engine::Animation;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::AnimationControl;
using kz::graphics::engine::AnimationKey;
using kz::graphics::engine::SceneObject;

// An upper limit, not the exact amount: buildRecords fills it with whole records and leaves out
// the rest.
constexpr int kRecordBytes = 2 * 1024 * 1024;
constexpr int kChannels = 10;
constexpr int kRecordKeys = 120; // per channel: a 4 s clip at 30 keys a second
constexpr int kOptimizedAnimations = 16;
constexpr int kOptimizedKeys = 600; // per channel: 6 s at 100 keys a second
// Shared by the pooled and the single-threaded reduction, so both do the same work.
constexpr float kTolerance = 0.01f;

// Fills an animation of the clip with ten channels of smooth keys a step apart, driving `object`.
void fillAnimation(AnimationContainer* clip, kz::BaseObject* object, int index, int keys, float step)
{
    Animation* animation = clip->createAnimation(HashKey("part", true));
    animation->setChannelCount(kChannels);
    for (int c = 0; c < kChannels; ++c) {
        for (int k = 0; k < keys; ++k) {
            AnimationKey key;
            key.m_time = static_cast<float>(k) * step;
            // The channel sets the frequency and the index shifts the phase, so no two channels of
            // one animation carry the same curve.
            key.m_value = std::sin(0.7f * key.m_time * static_cast<float>(c + 1) + static_cast<float>(index));
            animation->getChannel(c).appendKey(key);
        }
    }
    // Clips made for the reduction pass no object, and their animations stay without a target.
    if (object != nullptr) {
        auto* target = clip->getControl()->addObject(object->getSubType(), object->getIdentifier());
        target->setObject(object);
        animation->setObjectTarget(target);
    }
}

// The root stays alive through the benchmarks because reading binds the records to its child. The
// bytes hold count copies of one record back to back, and copy is a destination of the same size
// for copyBytes.
struct Records {
    SceneObject* root = nullptr;
    std::vector<uint8_t> bytes;
    int count = 0;
    std::vector<uint8_t> copy;
};

Records& records()
{
    static Records made;
    return made;
}

// One clip of eight animations over the root's child, written as often as fits in 2 MB.
bool buildRecords()
{
    Records& r = records();
    r.root = new SceneObject();
    auto* body = new kz::graphics::engine::DummyObject();
    body->setIdentifier(HashKey("body", true));
    r.root->addChild(body);
    body->release();
    AnimationContainer* clip = r.root->getAnimationControl()->addContainer(HashKey("walk", true));
    for (int a = 0; a < 8; ++a)
        fillAnimation(clip, body, a, kRecordKeys, 1.0f / 30.0f);
    // A record holds 8 animations of 10 channels with 120 keys, 9,600 keys in all. It is written
    // once and then repeated as bytes.
    kz::MemoryStream one(kz::BaseStream::FLAG_BINARY);
    if (!clip->write(one))
        return false;
    // Leaves the control without this clip, so the containers readRecords finds there are those it
    // added itself.
    delete clip;
    const int size = static_cast<int>(one.getSize());
    // Whole records only: one of 300,000 bytes would fit 6 times into 2,097,152. A record larger
    // than the limit gives 0, which fails the set-up.
    r.count = kRecordBytes / size;
    for (int i = 0; i < r.count; ++i)
        r.bytes.insert(r.bytes.end(), one.getData(), one.getData() + size);
    r.copy.resize(r.bytes.size());
    return r.count > 0;
}

void readRecords(benchmark::State& state)
{
    Records& r = records();
    AnimationControl* control = r.root->getAnimationControl();
    for (auto _ : state) {
        // A new stream each iteration starts again at the first record. The bytes are passed as
        // not owned, since the vector keeps and frees them.
        kz::MemoryStream in(r.bytes.data(), static_cast<int>(r.bytes.size()),
                            kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        for (int i = 0; i < r.count; ++i) {
            AnimationContainer* clip = control->addContainer(HashKey());
            // The records are read one after another from the same stream, so each read has to end
            // exactly where the next record begins.
            if (!clip->read(in, r.root))
                state.SkipWithError("a record did not read");
        }
        state.PauseTiming();
        // Deleting a container also takes it off the control's list, which is what ends this loop.
        // Without the clean-up the control would grow with each iteration; it runs with the timer
        // paused, so it does not count as reading.
        while (!control->getContainers().isEmpty())
            delete *control->getContainers().begin();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(r.bytes.size()));
}

void copyBytes(benchmark::State& state)
{
    Records& r = records();
    for (auto _ : state) {
        std::memcpy(r.copy.data(), r.bytes.data(), r.bytes.size());
        // Together with the clobber below this makes the compiler treat the copy as used, so the
        // memcpy cannot be dropped.
        benchmark::DoNotOptimize(r.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(r.bytes.size()));
}

// A fresh clip to reduce, made outside the timing.
AnimationContainer* makeOptimizedClip(AnimationControl& control)
{
    AnimationContainer* clip = control.addContainer(HashKey("dense", true));
    // Gives 16 * 10 * 600 = 96,000 keys to reduce.
    for (int a = 0; a < kOptimizedAnimations; ++a)
        fillAnimation(clip, nullptr, a, kOptimizedKeys, 0.01f);
    return clip;
}

void optimizeOnPool(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        AnimationControl control;
        // Made anew in each iteration, because a reduction changes the clip and a second pass
        // would start from one already thinned out.
        AnimationContainer* clip = makeOptimizedClip(control);
        state.ResumeTiming();
        AnimationControl::optimizeContainer(clip, kTolerance);
        benchmark::DoNotOptimize(clip->getAnimationCount());
    }
}

void optimizeOnOneThread(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        AnimationControl control;
        AnimationContainer* clip = makeOptimizedClip(control);
        // The pointers are gathered before the timer resumes, so that only the jobs themselves are
        // compared with the pool.
        std::vector<Animation*> animations;
        for (int i = 0; i < clip->getAnimationCount(); ++i)
            animations.push_back(clip->getAnimation(i));
        state.ResumeTiming();
        for (Animation* animation : animations) {
            kz::graphics::engine::AnimationOptimizationJob job(clip, kTolerance, animation, nullptr, nullptr);
            // Called directly, so the job runs on this thread and the next one starts when it has
            // returned.
            job.execute();
        }
        benchmark::DoNotOptimize(clip->getAnimationCount());
    }
}

BENCHMARK(readRecords)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(copyBytes)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
// The pool's work happens on other threads, which the main thread's CPU time would miss, so real
// time is used, here and in the single-threaded run it is compared with.
BENCHMARK(optimizeOnPool)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(optimizeOnOneThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

bool setUp()
{
    kz::time::initClock();
    // Needed before optimizeOnPool runs; tearDown destroys it again after the scene is released.
    kz::thread::ThreadManager::createInstance();
    // The reduction logs lines per animation and per fit to standard error: not what is measured.
    const int quiet = open("/dev/null", O_WRONLY);
    // dup2 makes descriptor 2 a duplicate, so the opened one can be closed. From here on, whatever
    // the process writes to standard error is lost; if the open fails, the log lines simply stay
    // visible.
    if (quiet >= 0) {
        dup2(quiet, 2);
        close(quiet);
    }
    return buildRecords();
}

void tearDown()
{
    records().root->release();
    kz::thread::ThreadManager::destroyInstance();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // hardware_concurrency may return 0 when the count is unknown, which also prints this note.
    // The benchmarks run either way.
    if (std::thread::hardware_concurrency() < 4)
        std::printf("Fewer than four cores: the pool's figure is reported, not held to a target.\n");
    // The quoted names must match the functions registered with BENCHMARK above.
    const Ratios ratios{"Animation clip records and reduction",
                        Clock::Real,
                        {{"reading 2 MB of clip records", "readRecords", "copyBytes", TimeOf},
                         {"reducing 16 animations on four workers", "optimizeOnPool", "optimizeOnOneThread", Faster}}};
    return zvBenchMain(argc, argv, ratios, {setUp, tearDown});
}
