// One frame of animation playback for 1,000 objects, each a scene root with one animated child
// driven by a 10-channel clip (the clip's animate, then the root's transform update), beside a loop
// that does the same sample look-ups, blends, divisions and matrix builds over flat arrays.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

#include "zvBenchRatio.h"

namespace {

using kz::graphics::engine::Animation;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::AnimationKey;

constexpr int kObjects = 1000;
constexpr int kChannels = 10;
constexpr int kKeys = 5;       // one key a second
// Used both to resample the engine's channels and to index the copied tables in flatArrays, where
// it gives 20 samples a second; the two must agree.
constexpr float kStep = 0.05f; // the engine's sampling step
constexpr float kFrame = 1.0f / 60.0f;

// Key value k of channel c of object o: a gentle wobble around the rest transform.
float keyValue(int o, int c, int k)
{
    // Channels 0 to 2 are the position, 3 to 6 the quaternion and 7 to 9 the scale, as buildMatrix
    // reads them. Resting at 1 from channel 6 on gives w = 1 and unit scale, which is the identity
    // transform.
    const float rest = c >= 6 ? 1.0f : 0.0f;
    return rest + 0.1f * std::sin(float(o * 7 + c * 3 + k));
}

// The roots are held by reference and released in releaseScene; the clips are plain pointers to
// containers obtained from the roots' animation controls.
struct Scene {
    std::vector<kz::graphics::engine::SceneObject*> roots;
    std::vector<AnimationContainer*> clips;
};

Scene& scene()
{
    static Scene made;
    return made;
}

bool buildScene()
{
    Scene& s = scene();
    for (int o = 0; o < kObjects; ++o) {
        auto* root = new kz::graphics::engine::SceneObject();
        auto* body = new kz::graphics::engine::DummyObject();
        body->setIdentifier(kz::HashKey("body", true));
        root->addChild(body);
        // Gives up the creator's reference; the root's child list keeps the body alive for the
        // uses further down.
        body->release();
        AnimationContainer* clip = root->getAnimationControl()->addContainer(kz::HashKey("idle", true));
        // Gives (5 - 1) * 100 = 400, a hundred frames for each second of key time, with the last
        // key at 4 s.
        clip->setEndFrame(float(kKeys - 1) * 100.0f);
        Animation* animation = clip->createAnimation(kz::HashKey("body", true));
        animation->setChannelCount(kChannels);
        for (int c = 0; c < kChannels; ++c) {
            for (int k = 0; k < kKeys; ++k) {
                AnimationKey key;
                key.m_type = 0;
                key.m_time = float(k);
                key.m_value = keyValue(o, c, k);
                animation->getChannel(c).appendKey(key);
            }
            // Tangents and samples are worked out from the key list, so both calls wait until the
            // channel's last key is in.
            animation->getChannel(c).computeTangents();
            animation->getChannel(c).resample(kStep);
        }
        // Ties the animation to the body: the target is looked up by subtype and identifier, then
        // given the object itself.
        auto* target = root->getAnimationControl()->addObject(body->getSubType(), body->getIdentifier());
        target->setObject(body);
        animation->setObjectTarget(target);
        s.roots.push_back(root);
        s.clips.push_back(clip);
    }
    return true;
}

void releaseScene()
{
    for (auto* root : scene().roots)
        root->release();
    scene().roots.clear();
    // The clips are forgotten here, not deleted, since they were made by the controls of the roots
    // just released.
    scene().clips.clear();
}

void animateAndUpdate(benchmark::State& state)
{
    Scene& s = scene();
    float t = 0.0f;
    for (auto _ : state) {
        for (int o = 0; o < kObjects; ++o) {
            s.clips[o]->animate(t, 1.0f);
            // Must follow animate, so that the matrices are built from this frame's values and not
            // the previous frame's.
            s.roots[o]->updateTransformMatrix();
        }
        t += kFrame;
    }
    benchmark::DoNotOptimize(s.roots[0]->getFirstChild()->getTransformMatrix().m[3][0]);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// The same playback over plain arrays: one sample table per channel, ten sums and weights per
// object, the local matrix of the root and of the child and the child's world matrix.
struct Flat {
    // Sample i of channel c of object o lies at (o * kChannels + c) * count + i.
    std::vector<float> samples; // object, channel, sample
    int count = 0;
    float duration = 0.0f;
    std::vector<float> sums;
    std::vector<float> weights;
    std::vector<kz::Matrix<float>> matrices; // root local, child local, child world per object
};

Flat& flat()
{
    static Flat made;
    return made;
}

// Needs a finished scene: it copies the engine's own sample tables, so both benchmarks look up the
// same numbers.
bool buildFlat()
{
    Flat& f = flat();
    const Scene& s = scene();
    Animation* first = s.clips[0]->getAnimation(0);
    // Taken from one channel and used for all, which holds because the channels share the same key
    // times and sampling step.
    f.count = first->getChannel(0).getSampleCount();
    f.duration = s.clips[0]->getDuration();
    for (int o = 0; o < kObjects; ++o) {
        Animation* animation = s.clips[o]->getAnimation(0);
        for (int c = 0; c < kChannels; ++c) {
            const float* table = animation->getChannel(c).getSamples();
            f.samples.insert(f.samples.end(), table, table + f.count);
        }
    }
    f.sums.assign(kObjects * kChannels, 0.0f);
    f.weights.assign(kObjects * kChannels, 1.0f);
    f.matrices.resize(kObjects * 3);
    // Blending reads two neighbouring samples, so a table with fewer than two fails the set-up.
    return f.count > 1;
}

// Expects a unit quaternion in v[3] to v[6], as it does not normalise. The three rotation rows are
// scaled by v[7] to v[9], and the position goes in the last row, the layout for row vectors. The
// rest values {0,0,0, 0,0,0,1, 1,1,1} give the identity.
void buildMatrix(kz::Matrix<float>& out, const float* v)
{
    const float x = v[3], y = v[4], z = v[5], w = v[6];
    float(&m)[4][4] = out.m;
    m[0][0] = (x * x - y * y - z * z + w * w) * v[7];
    m[0][1] = 2.0f * (x * y - z * w) * v[7];
    m[0][2] = 2.0f * (y * w + x * z) * v[7];
    m[0][3] = 0.0f;
    m[1][0] = 2.0f * (x * y + z * w) * v[8];
    m[1][1] = (w * w + y * y - x * x - z * z) * v[8];
    m[1][2] = 2.0f * (y * z - x * w) * v[8];
    m[1][3] = 0.0f;
    m[2][0] = 2.0f * (x * z - y * w) * v[9];
    m[2][1] = 2.0f * (y * z + x * w) * v[9];
    m[2][2] = (w * w + z * z - x * x - y * y) * v[9];
    m[2][3] = 0.0f;
    m[3][0] = v[0];
    m[3][1] = v[1];
    m[3][2] = v[2];
    m[3][3] = 1.0f;
}

void flatArrays(benchmark::State& state)
{
    Flat& f = flat();
    const float rest[kChannels] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    const float samplesPerSecond = 1.0f / kStep;
    float t = 0.0f;
    for (auto _ : state) {
        // Wraps the running time into the clip, so playback loops however many iterations are run.
        const float local = std::fmod(t, f.duration);
        for (int o = 0; o < kObjects; ++o) {
            float* sums = &f.sums[o * kChannels];
            float* weights = &f.weights[o * kChannels];
            for (int c = 0; c < kChannels; ++c) {
                const float* table = &f.samples[(o * kChannels + c) * f.count];
                // At 0.12 s the position is 20 * 0.12 = 2.4, so i is 2 and blend 0.4, and the
                // value is 0.6 of sample 2 plus 0.4 of sample 3.
                const float position = samplesPerSecond * local;
                float value = 0.0f;
                // From the last sample on, its value is held; this also keeps table[i + 1] inside
                // the table.
                if (position >= float(f.count - 1)) {
                    value = table[f.count - 1];
                } else {
                    const int i = int(position);
                    const float blend = position - float(i);
                    value = table[i] * (1.0f - blend) + table[i + 1] * blend;
                }
                sums[c] = value;
                weights[c] = 1.0f;
            }
            float v[kChannels];
            // With weights of 1 the division changes no value; it stands for the blending work
            // that is being compared.
            for (int c = 0; c < kChannels; ++c)
                v[c] = sums[c] / weights[c];
            // Blending the components one by one does not keep the quaternion at unit length,
            // which buildMatrix relies on. The length stays clear of zero because w wobbles by at
            // most 0.1 around 1 at the keys.
            const float length = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5] + v[6] * v[6]);
            for (int c = 3; c < 7; ++c)
                v[c] /= length;
            kz::Matrix<float>* m = &f.matrices[o * 3];
            buildMatrix(m[0], rest);
            buildMatrix(m[1], v);
            // With row vectors the child's local matrix comes first and the parent's second.
            m[2] = m[1] * m[0];
        }
        t += kFrame;
    }
    benchmark::DoNotOptimize(f.matrices[2].m[3][0]);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(animateAndUpdate)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(flatArrays)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The quoted names must match the functions registered with BENCHMARK, so renaming one means
    // changing it here too.
    const Ratios ratios{"One frame of playback for 1,000 objects with a 10-channel clip",
                        Clock::Real,
                        {{"engine playback", "animateAndUpdate", "flatArrays", TimeOf}}};
    // The order matters: buildFlat reads the scene that buildScene makes, and the && skips it if
    // that fails.
    return zvBenchMain(argc, argv, ratios, {[] { return buildScene() && buildFlat(); }, releaseScene});
}
