#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kz::soundsystem {

// The sound bank file (stored as ".pak"), little-endian, texts a u16 length and their bytes:
//
//   "ZVSB"  u32 version (1)
//   u16 samples { text name, u8 channels (1 or 2), u32 rate (8000 to 192000), u8 encoding
//                 (0 16-bit PCM, 1 Ogg Vorbis), u32 loop start, u32 loop end (frames; an end of 0
//                 is the end of the sample), u8 flags (1 streamed), u32 data bytes, the data }
//
// PCM data is interleaved little-endian 16-bit frames; Vorbis data is a whole Ogg Vorbis stream
// whose channels and rate must match the entry's.
struct SoundBankEntry {
    static constexpr uint8_t kEncodingPcm16 = 0;
    static constexpr uint8_t kEncodingVorbis = 1;
    static constexpr uint8_t kFlagStreamed = 1;

    std::string m_name;
    uint8_t m_channels = 1;
    int32_t m_rate = 0;
    uint8_t m_encoding = kEncodingPcm16;
    uint32_t m_loopStart = 0;
    uint32_t m_loopEnd = 0;
    uint8_t m_flags = 0;
    // Where the data lies in the file.
    uint32_t m_offset = 0;
    uint32_t m_size = 0;
};

struct SoundBankIndex {
    std::vector<SoundBankEntry> m_entries;

    const SoundBankEntry* find(const std::string& name) const;
};

// Decoded sample frames, interleaved 16-bit.
struct DecodedSample {
    int32_t m_channels = 0;
    int32_t m_rate = 0;
    int32_t m_frames = 0;
    std::vector<int16_t> m_samples;

    int64_t getByteSize() const { return static_cast<int64_t>(m_samples.size()) * 2; }
};

// Reads the index of a whole bank file; false with a reason when it is malformed.
bool readSoundBankIndex(const void* data, int32_t size, SoundBankIndex& index, std::string& error);

// Decodes one entry's data (the m_size bytes at its offset). A sample that would decode to more
// than maxBytes is refused, so a lying stream cannot take the memory. False with a reason.
bool decodeSoundBankSample(const SoundBankEntry& entry, const void* data, int32_t size, int64_t maxBytes,
                           DecodedSample& sample, std::string& error);

} // namespace kz::soundsystem
