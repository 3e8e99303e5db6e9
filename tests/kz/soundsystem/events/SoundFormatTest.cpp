/*
 * Feeds the event-project and sound-bank readers whole, truncated and hand-made bytes, and checks
 * that damaged input is refused with its output left empty. The fixtures are written once per
 * suite and kept as static bytes, which the tests share and only read. Malformed input is built
 * field by field with Writer, so the order of its calls is the file layout, and a change to either
 * format has to be carried into these chains.
 */
#include "kz/soundsystem/events/kzEventProject.h"
#include "kz/soundsystem/events/kzSoundBank.h"

#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace kz::soundsystem;

using Bytes = std::vector<uint8_t>;

// A file that can't be opened gives an empty vector rather than an error, because the two
// iterators then compare equal at once.
Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian pieces for hand-made records.
struct Writer {
    Bytes m_bytes;
    // Stops at the first zero byte and writes no terminator, so it suits magics and plain text
    // only.
    Writer& raw(const char* text) { m_bytes.insert(m_bytes.end(), text, text + std::strlen(text)); return *this; }
    Writer& u8(uint32_t v) { m_bytes.push_back(static_cast<uint8_t>(v)); return *this; }
    // Low byte first: 0x1234 is stored as 34 12. Bits above the sixteenth are lost in the cast
    // inside u8.
    Writer& u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Writer& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Writer& f32(float v) { uint32_t bits; std::memcpy(&bits, &v, 4); return u32(bits); }
    Writer& text(const char* t) { return u16(static_cast<uint32_t>(std::strlen(t))).raw(t); }
};

class SoundFormats : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        zvtest::ScratchFolder folder("soundformats");
        ASSERT_TRUE(zvtest::writeSoundFixtures(folder.path()));
        s_project = readFile(folder.root() / "test.fev");
        s_bank = readFile(folder.root() / "test.fsb");
    }
    static inline Bytes s_project;
    static inline Bytes s_bank;
};

TEST_F(SoundFormats, TheFixturesReadWhole)
{
    EventProjectData project;
    std::string error;
    ASSERT_TRUE(readEventProject(s_project.data(), static_cast<int32_t>(s_project.size()), project, error)) << error;
    EXPECT_EQ(project.m_name, "Test");
    EXPECT_EQ(project.m_events.size(), 13u);
    EXPECT_EQ(project.m_reverbPresets.at(0).m_name, "UI_Garage");
    EXPECT_EQ(project.m_reverbPresets.at(0).m_properties.m_flags, 0x3Fu);
    EXPECT_EQ(project.m_musicParameters.at(1).m_name, "GameSpeed");
    SoundBankIndex index;
    ASSERT_TRUE(readSoundBankIndex(s_bank.data(), static_cast<int32_t>(s_bank.size()), index, error)) << error;
    ASSERT_NE(index.find("tone1k"), nullptr);
    DecodedSample sample;
    // The pointer was checked for null just above. The entry's offset counts from the start of the
    // bank, and 1 << 20 is the byte limit for the decoded data.
    const SoundBankEntry& entry = *index.find("tone1k");
    ASSERT_TRUE(decodeSoundBankSample(entry, s_bank.data() + entry.m_offset, static_cast<int32_t>(entry.m_size), 1 << 20, sample, error));
    EXPECT_EQ(sample.m_frames, 48000);
}

TEST_F(SoundFormats, EveryCutOfAProjectOrBankIsRefused)
{
    EventProjectData project;
    SoundBankIndex index;
    std::string error;
    // Tries each length from zero to one byte short of the whole, so each field gets cut
    // somewhere. All calls share one project object, and the check after the loop sees what the
    // refused reads left in it.
    for (size_t size = 0; size < s_project.size(); ++size)
        ASSERT_FALSE(readEventProject(s_project.data(), static_cast<int32_t>(size), project, error)) << size;
    EXPECT_TRUE(project.m_events.empty());
    // Every cut of the bank's index; cuts inside sample data are refused as lying sizes.
    for (size_t size = 0; size < s_bank.size(); size += size < 200 ? 1 : 997)
        ASSERT_FALSE(readSoundBankIndex(s_bank.data(), static_cast<int32_t>(size), index, error)) << size;
}

TEST_F(SoundFormats, MalformedProjectsAreRefusedWithAReason)
{
    // Magic, version and the name "P" take 11 bytes. Counts of banks, categories, groups and
    // events follow, with the reverb count sixth. The lambda returns a copy of the Writer, not a
    // reference to its temporary.
    auto header = [] { return Writer().raw("ZVEP").u32(1).text("P"); };
    // Each row has to be valid up to the field it spoils, or the reader could refuse it for
    // another reason. A category's u16 after the name is its parent: 0xFFFF marks a root, and 0 in
    // the first category would name itself. Curve points are pairs, so a position of 1 followed by
    // 0 goes back.
    const struct {
        const char* m_case;
        Bytes m_bytes;
    } cases[] = {
        {"wrong magic", Writer().raw("ZVEQ").u32(1).text("P").u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).m_bytes},
        {"wrong version", Writer().raw("ZVEP").u32(2).text("P").u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).m_bytes},
        {"bank count beyond the file", header().u16(60000).m_bytes},
        {"text longer than the file", header().u16(1).u16(500).raw("abc").m_bytes},
        {"category parent after itself", header().u16(0).u16(1).text("c").u16(0).f32(1.0f).m_bytes},
        {"negative category volume", header().u16(0).u16(1).text("c").u16(0xFFFF).f32(-1.0f).m_bytes},
        {"event count beyond the file", header().u16(0).u16(0).u16(0).u16(40000).m_bytes},
        {"event in a missing group", header().u16(0).u16(1).text("c").u16(0xFFFF).f32(1.0f).u16(0).u16(1)
                                         .text("e").u32(1).u16(0).u16(0).f32(1).f32(0).u16(1).u8(0).f32(1).f32(2).u8(0).u8(0).m_bytes},
        {"system id 0", header().u16(0).u16(1).text("c").u16(0xFFFF).f32(1.0f).u16(1).text("g").u16(1)
                            .text("e").u32(0).u16(0).u16(0).f32(1).f32(0).u16(1).u8(0).f32(1).f32(2).u8(0).u8(0).m_bytes},
        {"layer in a missing bank", header().u16(0).u16(1).text("c").u16(0xFFFF).f32(1.0f).u16(1).text("g").u16(1)
                                        .text("e").u32(1).u16(0).u16(0).f32(1).f32(0).u16(1).u8(0).f32(1).f32(2).u8(0)
                                        .u8(1).u16(0).text("s").u8(0).m_bytes},
        {"curve on a missing parameter", header().u16(1).text("b").u16(1).text("c").u16(0xFFFF).f32(1.0f).u16(1).text("g").u16(1)
                                             .text("e").u32(1).u16(0).u16(0).f32(1).f32(0).u16(1).u8(0).f32(1).f32(2).u8(0)
                                             .u8(1).u16(0).text("s").u8(1).u8(0).u8(0).u16(3).u8(1).f32(0).f32(1).m_bytes},
        {"curve points going back", header().u16(1).text("b").u16(1).text("c").u16(0xFFFF).f32(1.0f).u16(1).text("g").u16(1)
                                        .text("e").u32(1).u16(0).u16(0).f32(1).f32(0).u16(1).u8(0).f32(1).f32(2).u8(0)
                                        .u8(1).u16(0).text("s").u8(1).u8(0).u8(1).u16(0).u8(2).f32(1).f32(1).f32(0).f32(1).m_bytes},
        {"reverb count beyond the file", header().u16(0).u16(0).u16(0).u16(0).u16(0).u16(5).m_bytes},
    };
    for (const auto& c : cases) {
        EventProjectData project;
        std::string error;
        EXPECT_FALSE(readEventProject(c.m_bytes.data(), static_cast<int32_t>(c.m_bytes.size()), project, error)) << c.m_case;
        EXPECT_FALSE(error.empty()) << c.m_case;
        // Some rows, such as "system id 0", hold a valid category ahead of the bad field, so this
        // fails if the reader hands back what it had parsed before the error.
        EXPECT_TRUE(project.m_events.empty() && project.m_categories.empty()) << c.m_case;
    }
    const Bytes empty = header().u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).m_bytes;
    EventProjectData project;
    std::string error;
    EXPECT_TRUE(readEventProject(empty.data(), static_cast<int32_t>(empty.size()), project, error)) << error;
}

TEST_F(SoundFormats, MalformedBankEntriesAndSamplesAreRefused)
{
    // Builds a bank of one entry whose index takes 32 bytes; whatever a caller appends is the
    // sample data. Encoding 0 is PCM and 1 is Vorbis.
    auto entry = [](uint32_t channels, uint32_t rate, uint32_t encoding, uint32_t loopStart, uint32_t loopEnd, uint32_t size) {
        return Writer().raw("ZVSB").u32(1).u16(1).text("s").u8(channels).u32(rate).u8(encoding).u32(loopStart).u32(loopEnd).u8(0).u32(size);
    };
    // The size 0x7FFFFFF0 still fits a positive int32_t, but adding the 32 bytes ahead of the data
    // passes the int32_t maximum, so a bounds check that sums the two in 32 bits would overflow.
    const struct {
        const char* m_case;
        Bytes m_bytes;
    } indexCases[] = {
        {"three channels", entry(3, 48000, 0, 0, 0, 4).u32(0).m_bytes},
        {"rate too low", entry(1, 100, 0, 0, 0, 4).u32(0).m_bytes},
        {"unknown encoding", entry(1, 48000, 7, 0, 0, 4).u32(0).m_bytes},
        {"loop end before its start", entry(1, 48000, 0, 10, 5, 4).u32(0).m_bytes},
        {"data size past the end", entry(1, 48000, 0, 0, 0, 0x7FFFFFF0).u32(0).m_bytes},
        {"sample count past the end", Writer().raw("ZVSB").u32(1).u16(9000).m_bytes},
    };
    for (const auto& c : indexCases) {
        SoundBankIndex index;
        std::string error;
        EXPECT_FALSE(readSoundBankIndex(c.m_bytes.data(), static_cast<int32_t>(c.m_bytes.size()), index, error)) << c.m_case;
        EXPECT_TRUE(index.m_entries.empty()) << c.m_case;
    }
    const struct {
        const char* m_case;
        Bytes m_bytes;
        int64_t m_maxBytes;
    } sampleCases[] = {
        {"PCM not whole frames", entry(2, 48000, 0, 0, 0, 6).u16(1).u16(2).u16(3).m_bytes, 1 << 20},
        {"PCM past the memory left", entry(1, 48000, 0, 0, 0, 8).u32(1).u32(2).m_bytes, 4},
        {"no frames", entry(1, 48000, 0, 0, 0, 0).m_bytes, 1 << 20},
        {"Vorbis that is not Ogg", entry(1, 48000, 1, 0, 0, 8).raw("OggSjunk").m_bytes, 1 << 20},
    };
    for (const auto& c : sampleCases) {
        SoundBankIndex index;
        std::string error;
        // The index has to be accepted first, so that the refusal below comes from the decoder and
        // at(0) has an entry to return.
        ASSERT_TRUE(readSoundBankIndex(c.m_bytes.data(), static_cast<int32_t>(c.m_bytes.size()), index, error)) << c.m_case << ": " << error;
        const SoundBankEntry& e = index.m_entries.at(0);
        DecodedSample sample;
        EXPECT_FALSE(decodeSoundBankSample(e, c.m_bytes.data() + e.m_offset, static_cast<int32_t>(e.m_size), c.m_maxBytes, sample, error)) << c.m_case;
        EXPECT_TRUE(sample.m_samples.empty()) << c.m_case;
    }
}

} // namespace
