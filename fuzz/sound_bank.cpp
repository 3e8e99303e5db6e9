// The sound bank reader and the sample decoders (16-bit PCM and Ogg Vorbis): every entry the index
// takes lies inside the file, and a decoded sample is whole frames within the memory allowed.
#include "kz/soundsystem/events/kzSoundBank.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kz::soundsystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SoundBankIndex index;
    std::string error;
    if (!readSoundBankIndex(data, static_cast<int32_t>(size), index, error))
        return 0;
    constexpr int64_t kMaxBytes = 8 << 20;
    for (const SoundBankEntry& entry : index.m_entries) {
        if (static_cast<uint64_t>(entry.m_offset) + entry.m_size > size)
            std::abort();
        DecodedSample sample;
        if (!decodeSoundBankSample(entry, data + entry.m_offset, static_cast<int32_t>(entry.m_size), kMaxBytes, sample, error))
            continue;
        if (sample.m_frames <= 0 || sample.getByteSize() > kMaxBytes
            || sample.m_samples.size() != static_cast<size_t>(sample.m_frames) * entry.m_channels)
            std::abort();
    }
    return 0;
}
