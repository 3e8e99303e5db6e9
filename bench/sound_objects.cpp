// One update of 2,000 sound objects, half of them within reach of the listener, over the scripted
// sound service, against the same number of direct source updates on that service (what the
// objects do for each near source, without their own bookkeeping).

#include "zvBenchRatio.h"

#include <vector>

#include "tests/support/SoundDoubles.h"

#include "kz/soundsystem/kzSoundObject.h"
#include "kz/system/kzServiceRegistry.h"

namespace {

constexpr int kObjects = 2000;
constexpr const char* kEvent = "Zone/Ambience/Wind";

// One set of objects and sources that both benchmarks share, so they run against the same service
// in the same state. The service is a member, so it is destroyed only after the destructor's body
// has deleted the sources it created.
struct Scene {
    kz::ServiceRegistry registry;
    zvtest::ScriptedSoundSystem sound;
    std::vector<kz::graphics::engine::SoundObject*> objects;
    std::vector<kz::soundsystem::Source*> sources;

    Scene()
    {
        const int32_t event = sound.addEvent(kEvent);
        // The objects are given no pointer to the service, so it has to be registered before their
        // first update.
        kz::registerService(&sound, kz::ServiceSoundSystem);
        for (int i = 0; i < kObjects; ++i) {
            auto* object = new kz::graphics::engine::SoundObject();
            object->setEventName(kEvent);
            // Even objects near (within 200 units), odd ones far (beyond 300).
            const float distance = (i % 2 == 0) ? 10.0f + float(i % 190) : 300.0f + float(i);
            // Even objects lie between 10 and 198 units away (i = 188 gives 198, i = 190 starts
            // again at 10); odd ones lie from 301 to 2,299.
            object->setPosition(kz::Vector3<float>(distance, 0.0f, 0.0f));
            object->updateTransformMatrix();
            // A zero-length step gets each object's first update out of the way before timing
            // starts.
            object->update(0.0f);
            objects.push_back(object);
            kz::soundsystem::Source* source = sound.createSource();
            source->setEvent(event, true);
            // directSourceUpdate sets pitch and volume only on a source in the playing state, so
            // each one is started here.
            source->play();
            sources.push_back(source);
        }
        sound.log().clear();
    }
    ~Scene()
    {
        // Objects are released and sources deleted while the service is still registered;
        // unregistering comes last.
        for (auto* object : objects)
            object->release();
        for (auto* source : sources)
            delete source;
        kz::unregisterService(kz::ServiceSoundSystem);
    }
};

Scene& scene()
{
    // Built on the first call, which main's set-up hook makes, so construction falls outside the
    // timed loops.
    static Scene instance;
    return instance;
}

void objectUpdate(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (auto* object : s.objects)
            object->update(1.0f / 60.0f);
        // The log is emptied after each pass with the clock stopped; otherwise it would go on
        // growing from pass to pass.
        state.PauseTiming();
        s.sound.log().clear();
        state.ResumeTiming();
    }
}

void directSourceUpdate(benchmark::State& state)
{
    Scene& s = scene();
    const kz::Vector3<float> position(10.0f, 0.0f, 0.0f);
    for (auto _ : state) {
        // Covers all 2,000 sources, though only 1,000 of the objects are near.
        for (auto* source : s.sources) {
            if (source->getState() == kz::soundsystem::Source::StatePlaying) {
                source->setPitch(0.0f);
                source->setVolume(1.0f);
            }
            if (source->isPlaying()) {
                source->setPosition(position);
                source->setVelocity(kz::Vector3<float>());
            }
        }
        state.PauseTiming();
        s.sound.log().clear();
        state.ResumeTiming();
    }
}

BENCHMARK(objectUpdate)->Name("update/objects")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(directSourceUpdate)->Name("update/sources")->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The row refers to the names given through Name(), not to the function names.
    const Ratios ratios{"2,000 sound objects (half near) against 2,000 direct source updates, scripted service",
                        Clock::Real,
                        {{"objects / sources", "update/objects", "update/sources", TimeOf}}};
    return zvBenchMain(argc, argv, ratios, {[] { return !scene().objects.empty(); }});
}
