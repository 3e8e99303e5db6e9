// The event system's mixing cost: 128 playing 3D instances of a looping event whose layer has a
// volume and a pitch curve on a seeking parameter, one update (parameters, curves, categories,
// voices) and 1/30 s rendered through the loopback output; beside the floor, the same 128 voices
// with the same buffer, gains, pitches and positions set straight on the sound library's voices
// and the same 1/30 s rendered. Prints the event system's time as a multiple of the floor's.

#include "bench/zvBenchRatio.h"
#include "kz/base/kzByteWriter.h"
#include "kz/soundsystem/events/kzEventSystem.h"
#include "platform/sound/soundBuffer.h"
#include "platform/sound/soundOutput.h"
#include "platform/sound/soundVoice.h"
#include "platform/sound/soundVoicePool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kInstances = 128;
// 48,000 / 30 gives 1,600 frames for each render call.
constexpr int kFrames = kRate / 30;
constexpr float kPitchTop = 0.25f;

using Bytes = std::vector<uint8_t>;

// One second of a 440 Hz sine with a peak of 12,000. It holds exactly 440 whole cycles, so the end
// meets the start without a click when the sample loops.
std::vector<int16_t> tone()
{
    std::vector<int16_t> samples(kRate);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(6.283185307179586 * 440.0 * i / kRate)));
    return samples;
}

// Writes a string as a 16-bit length followed by its characters, without a terminator: "tone"
// takes six bytes.
void text(kz::ByteWriter& out, const char* value)
{
    out.u16(static_cast<uint16_t>(std::strlen(value))).bytes(value, static_cast<int>(std::strlen(value)));
}

// The bench's project: one 3D looping event, "rpm" seeking at 2 units a second, a pitch curve up
// to kPitchTop and a volume curve from 0.5 to 1 over it.
Bytes project()
{
    // The 4,096 bytes are only working room; the vector is cut to the writer's position before it
    // is returned.
    Bytes bytes(4096);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    out.bytes("ZVEP", 4).u32(1);
    text(out, "Bench");
    out.u16(1);
    text(out, "bench.fsb");
    out.u16(1);
    text(out, "master");
    out.i16(-1).f32(1.0f);
    out.u16(1);
    text(out, "Mix");
    out.u16(1);
    text(out, "Voice");
    // The closing 1 and 200 are the same pair that voicesSetDirectly gives to setDistances, so the
    // two have to change together.
    out.u32(1).u16(0).u16(0).f32(1.0f).f32(0.0f).u16(kInstances).u8(3).f32(1.0f).f32(200.0f);
    out.u8(1);
    text(out, "rpm");
    out.f32(0.0f).f32(1.0f).f32(0.0f).f32(2.0f);
    out.u8(1).u16(0);
    text(out, "tone");
    out.u8(2);
    // Two points, (0, 0) and (1, kPitchTop), make the pitch curve. The next line does the same for
    // volume with (0, 0.5) and (1, 1). voicesSetDirectly repeats both curves as formulas, so a
    // change here needs the same change there.
    out.u8(1).u8(0).u16(0).u8(2).f32(0.0f).f32(0.0f).f32(1.0f).f32(kPitchTop);
    out.u8(0).u8(0).u16(0).u8(2).f32(0.0f).f32(0.5f).f32(1.0f).f32(1.0f);
    out.u16(0).u16(0);
    bytes.resize(static_cast<size_t>(out.position()));
    return bytes;
}

Bytes bank()
{
    const std::vector<int16_t> samples = tone();
    // The samples take 96,000 bytes and everything written before them takes 35, so the 64 spare
    // bytes are enough.
    Bytes bytes(samples.size() * 2 + 64);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    out.bytes("ZVSB", 4).u32(1).u16(1);
    text(out, "tone");
    out.u8(1).u32(kRate).u8(0).u32(0).u32(0).u8(0).u32(static_cast<uint32_t>(samples.size() * 2));
    for (int16_t value : samples)
        out.i16(value);
    bytes.resize(static_cast<size_t>(out.position()));
    return bytes;
}

// The files the event system reads, from memory.
std::map<std::string, Bytes>& files()
{
    // Built once, on the first call, and not changed afterwards. Open handles point straight at
    // the stored vectors, which therefore have to stay where they are.
    static std::map<std::string, Bytes> all = {{"bench.fev", project()}, {"bench.fsb", bank()}};
    return all;
}

// A read cursor over bytes it does not own. m_at never passes the end, because reads advance only
// by what they copied and seeks are clamped; the subtraction in readMemory relies on that.
struct OpenFile {
    const Bytes* m_bytes;
    size_t m_at;
};

// The handle is allocated here and freed by closeMemory, so each successful open needs one close.
// When the name is unknown, the output arguments are left untouched.
int32_t openMemory(const char* name, uint32_t* size, void** handle, void** userData)
{
    const auto found = files().find(name);
    if (found == files().end())
        return kz::soundsystem::EventErrFileNotFound;
    *size = static_cast<uint32_t>(found->second.size());
    *handle = new OpenFile{&found->second, 0};
    *userData = nullptr;
    return 0;
}
int32_t closeMemory(void* handle, void*)
{
    delete static_cast<OpenFile*>(handle);
    return 0;
}
int32_t readMemory(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*)
{
    auto* file = static_cast<OpenFile*>(handle);
    // A short read still delivers what is left: with 100 bytes remaining and 32,768 asked for, it
    // copies 100, reports 100 and returns the end-of-file code. A read that ends exactly at the
    // end returns 0, and the next non-empty one reports end of file with no bytes.
    const size_t count = std::min<size_t>(size, file->m_bytes->size() - file->m_at);
    std::memcpy(buffer, file->m_bytes->data() + file->m_at, count);
    file->m_at += count;
    *bytesRead = static_cast<uint32_t>(count);
    return count < size ? kz::soundsystem::EventErrFileEof : 0;
}
int32_t seekMemory(void* handle, uint32_t position, void*)
{
    auto* file = static_cast<OpenFile*>(handle);
    // A position past the end becomes the end, so the next non-empty read reports end of file.
    file->m_at = std::min<size_t>(position, file->m_bytes->size());
    return 0;
}

// Where instance i stands, and the parameter value it seeks to.
void placeOf(int i, float position[3])
{
    // Spreads the instances evenly over a circle of radius 10 in the x-z plane: instance 32 of 128
    // is a quarter turn round, at about (0, 0, 10).
    const double angle = 6.283185307179586 * i / kInstances;
    position[0] = static_cast<float>(10.0 * std::cos(angle));
    position[1] = 0.0f;
    position[2] = static_cast<float>(10.0 * std::sin(angle));
}
// Steps through eight values from 0 to 1, offset by instance: i = 3 in round 6 gives 9 % 8 = 1, so
// 1/7. Each round therefore changes the target of every instance.
float targetOf(int i, int64_t round) { return static_cast<float>((i + round) % 8) / 7.0f; }

// Has to run before an output is opened, so both benchmarks call it first.
void selectLoopback()
{
    platform::sound::LoopbackSettings loopback;
    loopback.m_rate = kRate;
    platform::sound::selectOutput(platform::sound::OutputKind::Loopback, loopback);
}

void eventSystemMix(benchmark::State& state)
{
    selectLoopback();
    kz::soundsystem::EventSystem events;
    events.setFileSystem({openMemory, closeMemory, readMemory, seekMemory}, 0x8000);
    // The project is loaded only if init returned 0, since || stops at the first failure.
    if (events.init(kInstances, 0) != 0 || events.load("bench.fev") != 0) {
        state.SkipWithError("the event system did not start");
        return;
    }
    // The handles are fetched once, before the timed loop, so looking them up is not part of the
    // measurement.
    std::vector<kz::soundsystem::EventParameterHandle> parameters;
    for (int i = 0; i < kInstances; ++i) {
        kz::soundsystem::EventHandle event = 0;
        events.getEvent("Bench/Mix/Voice", kz::soundsystem::EventModeBlocking, &event);
        float position[3];
        placeOf(i, position);
        events.set3DAttributes(event, position, nullptr);
        events.start(event);
        kz::soundsystem::EventParameterHandle rpm;
        events.getParameterByIndex(event, 0, &rpm);
        parameters.push_back(rpm);
    }
    // Two floats per frame for stereo, 3,200 in all, allocated once and overwritten by every
    // render.
    std::vector<float> out(static_cast<size_t>(kFrames) * 2);
    int64_t round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i)
            events.setParameterValue(parameters[static_cast<size_t>(i)], targetOf(i, round));
        events.update();
        events.getOutput()->render(out.data(), kFrames);
        ++round;
    }
    events.release();
}

void voicesSetDirectly(benchmark::State& state)
{
    selectLoopback();
    platform::sound::Output output;
    if (output.open(platform::sound::Layout::Stereo) != platform::sound::Output::OpenResult::Ok) {
        state.SkipWithError("the loopback did not open");
        return;
    }
    // The block that follows ends the lifetime of the pool and then the buffer before
    // output.close() runs.
    const std::vector<int16_t> samples = tone();
    {
        platform::sound::Buffer buffer;
        buffer.upload(1, kRate, samples.data(), static_cast<int32_t>(samples.size()));
        platform::sound::VoicePool pool;
        pool.create(kInstances);
        std::vector<platform::sound::Voice*> voices;
        for (int i = 0; i < kInstances; ++i) {
            platform::sound::Voice* voice = pool.acquire();
            voice->setBuffer(buffer, true);
            voice->setPositional(true);
            float position[3];
            placeOf(i, position);
            voice->setPosition(position);
            voice->setDistances(1.0f, 200.0f);
            voice->play();
            voices.push_back(voice);
        }
        std::vector<float> out(static_cast<size_t>(kFrames) * 2);
        int64_t round = 0;
        for (auto _ : state) {
            for (int i = 0; i < kInstances; ++i) {
                const float value = targetOf(i, round);
                // The two curves worked out by hand. A value of 3/7 gives a gain of about 0.71 and
                // a pitch of 2^(3/7), about 1.35; a value of 1 gives full gain and twice the
                // speed. Here the value applies at once, while the event's parameter seeks towards
                // it.
                voices[static_cast<size_t>(i)]->setGain(0.5f + 0.5f * value);
                voices[static_cast<size_t>(i)]->setPitch(std::exp2(4.0f * kPitchTop * value));
            }
            output.render(out.data(), kFrames);
            ++round;
        }
        // The voices go back while the pool still exists; it is destroyed at the end of this
        // block.
        for (platform::sound::Voice* voice : voices)
            pool.release(voice);
    }
    output.close();
}

BENCHMARK(voicesSetDirectly)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(1.0));
BENCHMARK(eventSystemMix)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(1.0));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The row names both benchmarks by their registered function names, so renaming a function
    // means changing its string here. The limit is 1.3 times the time of the direct voices.
    const Ratios ratios{"128 playing 3D instances with curves, one update and 1/30 s rendered",
                        Clock::Real,
                        {{"event system against voices set directly", "eventSystemMix",
                          "voicesSetDirectly", TimeOf, atMost(1.3)}}};
    return zvBenchMain(argc, argv, ratios);
}
