/*
 * Parses a sound bank held in memory and turns single entries into 16-bit samples. The index pass
 * reads each entry's header, notes where its data lies and skips over that data, so nothing is
 * decoded until a caller picks an entry and passes its bytes back in. PCM is copied through a byte
 * reader, while Vorbis goes through vorbisfile, with callbacks that read from memory. Both paths
 * refuse output beyond the caller's byte limit and report failure through a false result and an
 * error text.
 */
#include "kz/soundsystem/events/kzSoundBank.h"

#include "kz/base/kzByteReader.h"
#include "kz/soundsystem/events/kzEventProject.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace kz::soundsystem {

namespace {

constexpr uint32_t kBankVersion = 1;
// Smallest possible entry: an empty name's length, channels, rate, encoding, loop start, loop end,
// flags and data size, 21 bytes in all.
constexpr int kMinEntryBytes = 2 + 1 + 4 + 1 + 4 + 4 + 1 + 4;

// The Ogg stream read from memory by the decoder's callbacks.
struct MemoryStream {
    const unsigned char* m_data;
    size_t m_size;
    size_t m_position;
};

size_t readMemory(void* target, size_t size, size_t count, void* source)
{
    auto* stream = static_cast<MemoryStream*>(source);
    if (size == 0)
        return 0;
    // Counts whole items only, as fread does. With 10 bytes left and an item size of 4, it returns
    // 2 items and leaves the last 2 bytes unread.
    const size_t items = std::min(count, (stream->m_size - stream->m_position) / size);
    std::memcpy(target, stream->m_data + stream->m_position, items * size);
    stream->m_position += items * size;
    return items;
}

int seekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto* stream = static_cast<MemoryStream*>(source);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<ogg_int64_t>(stream->m_position);
    else if (whence == SEEK_END)
        base = static_cast<ogg_int64_t>(stream->m_size);
    const ogg_int64_t position = base + offset;
    // A position equal to the size is allowed, because the decoder seeks to the end and then asks
    // for the position to learn the stream's length.
    if (position < 0 || position > static_cast<ogg_int64_t>(stream->m_size))
        return -1;
    stream->m_position = static_cast<size_t>(position);
    return 0;
}

long tellMemory(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->m_position); }

bool decodeVorbis(const SoundBankEntry& entry, const void* data, int32_t size, int64_t maxBytes,
                  DecodedSample& sample, std::string& error)
{
    MemoryStream stream{static_cast<const unsigned char*>(data), static_cast<size_t>(size), 0};
    // There is no close callback: the bytes belong to the caller, so ov_clear has nothing to
    // close.
    const ov_callbacks callbacks{readMemory, seekMemory, nullptr, tellMemory};
    OggVorbis_File file;
    if (ov_open_callbacks(&stream, &file, nullptr, 0, callbacks) != 0) {
        error = "not an Ogg Vorbis stream";
        return false;
    }
    const vorbis_info* info = ov_info(&file, -1);
    if (info == nullptr || info->channels != entry.m_channels || info->rate != entry.m_rate) {
        ov_clear(&file);
        error = "Vorbis channels or rate differ from the entry";
        return false;
    }
    char block[8192];
    int section = 0;
    for (;;) {
        // Asks for little-endian, 2-byte, signed samples, so the block can be copied straight into
        // int16_t values.
        const long got = ov_read(&file, block, sizeof(block), 0, 2, 1, &section);
        if (got == 0)
            break;
        if (got < 0) {
            // A damaged page: the decoder skips it, as a player would.
            if (got == OV_HOLE)
                continue;
            ov_clear(&file);
            error = "damaged Vorbis data";
            return false;
        }
        // A chained stream may change its layout: only the entry's is accepted.
        const vorbis_info* now = ov_info(&file, section);
        if (now == nullptr || now->channels != entry.m_channels) {
            ov_clear(&file);
            error = "Vorbis layout changes inside the stream";
            return false;
        }
        // Tested before the vector grows, so the decoded samples never pass maxBytes.
        if (sample.getByteSize() + got > maxBytes) {
            ov_clear(&file);
            error = "sample larger than the memory left";
            return false;
        }
        const size_t old = sample.m_samples.size();
        sample.m_samples.resize(old + static_cast<size_t>(got) / 2);
        std::memcpy(sample.m_samples.data() + old, block, static_cast<size_t>(got) / 2 * 2);
    }
    ov_clear(&file);
    return true;
}

} // namespace

const SoundBankEntry* SoundBankIndex::find(const std::string& name) const
{
    // The first match in file order wins when names repeat. The pointer leads into m_entries, so
    // reading the index again invalidates it.
    for (const SoundBankEntry& entry : m_entries)
        if (entry.m_name == name)
            return &entry;
    return nullptr;
}

bool readSoundBankIndex(const void* data, int32_t size, SoundBankIndex& index, std::string& error)
{
    index.m_entries.clear();
    ByteReader in(data, size);
    static const char kMagic[4] = {'Z', 'V', 'S', 'B'};
    if (!in.match(kMagic, 4) || in.u32() != kBankVersion) {
        error = "not a sound bank of this version";
        return false;
    }
    const int32_t count = in.u16();
    // Checked before the resize, so that a short file cannot ask for a large table. A count of 100
    // needs at least 2100 bytes to follow.
    if (!in.need(static_cast<long long>(count) * kMinEntryBytes)) {
        error = "sample count beyond the file";
        return false;
    }
    index.m_entries.resize(static_cast<size_t>(count));
    for (SoundBankEntry& entry : index.m_entries) {
        readSoundText(in, entry.m_name);
        entry.m_channels = in.u8();
        entry.m_rate = static_cast<int32_t>(in.u32());
        entry.m_encoding = in.u8();
        entry.m_loopStart = in.u32();
        entry.m_loopEnd = in.u32();
        entry.m_flags = in.u8();
        entry.m_size = in.u32();
        // Taken right after the size field, so it is the first byte of the data. The skip below
        // then moves on to the next entry's name.
        entry.m_offset = static_cast<uint32_t>(in.position());
        // A loop end of 0 passes with any start, while a start of 100 with an end of 100 is
        // refused. The skip comes last, so it runs only on a checked size.
        if (!in.ok() || (entry.m_channels != 1 && entry.m_channels != 2) || entry.m_rate < 8000 || entry.m_rate > 192000
            || entry.m_encoding > SoundBankEntry::kEncodingVorbis
            || (entry.m_loopEnd != 0 && entry.m_loopStart >= entry.m_loopEnd)
            || entry.m_size > static_cast<uint32_t>(INT32_MAX) || !in.skip(static_cast<int>(entry.m_size))) {
            error = "sample entry " + entry.m_name;
            index.m_entries.clear();
            return false;
        }
    }
    return true;
}

bool decodeSoundBankSample(const SoundBankEntry& entry, const void* data, int32_t size, int64_t maxBytes,
                           DecodedSample& sample, std::string& error)
{
    sample = DecodedSample();
    sample.m_channels = entry.m_channels;
    sample.m_rate = entry.m_rate;
    if (data == nullptr || size < 0 || static_cast<uint32_t>(size) != entry.m_size) {
        error = "sample data cut short";
        return false;
    }
    if (entry.m_encoding == SoundBankEntry::kEncodingPcm16) {
        // A stereo frame takes 4 bytes, so 10 bytes of stereo data are refused.
        const int32_t frameBytes = 2 * entry.m_channels;
        if (size % frameBytes != 0) {
            error = "PCM data is not whole frames";
            return false;
        }
        if (size > maxBytes) {
            error = "sample larger than the memory left";
            return false;
        }
        sample.m_samples.resize(static_cast<size_t>(size) / 2);
        ByteReader in(data, size);
        for (int16_t& value : sample.m_samples)
            value = in.i16();
    } else if (!decodeVorbis(entry, data, size, maxBytes, sample, error)) {
        // Drops whatever was decoded before the failure, so no partial sample gets out.
        sample = DecodedSample();
        return false;
    }
    sample.m_frames = static_cast<int32_t>(sample.m_samples.size() / static_cast<size_t>(entry.m_channels));
    if (sample.m_frames == 0) {
        error = "sample has no frames";
        sample = DecodedSample();
        return false;
    }
    return true;
}

} // namespace kz::soundsystem
