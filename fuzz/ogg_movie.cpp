// The movie player over arbitrary bytes: the header reading of the factory, then up to 200 steps of
// the decoding thread (the clock moved on a tenth of a second each, the main side's update and an
// upload after each), a rewind half-way, and destruction. With ZV_FUZZ_SEEDS=<folder>, the first
// run writes seed movies there: stereo, mono, audio only, video only and the two broken kinds.

#include "kz/base/kzMemoryStream.h"
#include "kz/video/kzVideoTheora.h"
#include "tests/support/OggMovieWriter.h"
#include "tests/support/SoftwareTextureManager.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

void writeSeeds(const char* folder)
{
    using zvtest::OggMovieSpec;
    auto write = [folder](const char* name, const OggMovieSpec& spec) {
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << zvtest::writeOggMovie(spec);
    };
    OggMovieSpec small;
    small.m_frames = 6;
    small.m_width = 32;
    small.m_height = 32;
    write("stereo.ogv", small);
    OggMovieSpec mono = small;
    mono.m_channels = 1;
    write("mono.ogv", mono);
    OggMovieSpec audio = small;
    audio.m_video = false;
    audio.m_audioSeconds = 0.5;
    write("audio.ogv", audio);
    OggMovieSpec video = small;
    video.m_channels = 0;
    write("video.ogv", video);
    OggMovieSpec corrupt = small;
    corrupt.m_fault = OggMovieSpec::Fault::CorruptHeader;
    write("corrupt.ogv", corrupt);
    OggMovieSpec early = small;
    early.m_fault = OggMovieSpec::Fault::DataBeforeHeaders;
    write("early.ogv", early);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seeds = std::getenv("ZV_FUZZ_SEEDS"))
        writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static zvtest::SoftwareTextureManager textures;
    static std::atomic<uint64_t> now{0};
    kz::VideoTheora::Settings settings;
    settings.m_textures = &textures;
    settings.m_clock = [] { return now.load(); };
    unsigned char* bytes = size > 0 ? new unsigned char[size] : nullptr;
    if (bytes != nullptr)
        std::memcpy(bytes, data, size);
    std::unique_ptr<kz::VideoTheora> video(
        kz::VideoTheora::create(new kz::MemoryStream(bytes, static_cast<int>(size), 0), settings));
    if (!video)
        return 0;
    video->play();
    for (int step = 0; step < 200; ++step) {
        now += 100;
        video->update(0.1f);
        if (!video->waitUntilIdle(10000))
            std::abort();
        video->uploadFrame();
        if (step == 100)
            video->rewind();
    }
    return 0;
}
