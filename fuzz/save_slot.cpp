// Save-slot files on arbitrary bytes: the input is written as slot 3's file in a folder of the
// target's own and read by a fresh slot store. A file it takes holds exactly its data after the
// 12-byte header, with the hash the header names; one it refuses reads as an empty slot and is
// kept aside as "<file>.damaged" by the next write over it (a file of no data reads as an empty
// slot and is not kept). Either way a write of the data read
// (or of the input, for a refused file) must succeed and read back the same in another store.

#include "fuzz_folder.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/system/kzSaveSlots.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kz::system::SaveSlots;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr uint32_t kSlot = 3;

const fs::path& folder()
{
    static const fs::path made = fuzzfolder::makeFolder("save_slot");
    return made;
}

std::vector<uint8_t> slotData(SaveSlots& slots, bool& held)
{
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    held = slots.getLoadedSlot(kSlot, data, length);
    return held ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (kz::setLogSink(quiet), true);
    (void)silenced;
    const kz::String where(folder().c_str());
    const std::string file = (folder() / ("slot" + std::to_string(kSlot) + ".sav")).string();
    std::error_code error;
    fs::remove(file + ".damaged", error);
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        check(out != nullptr);
        check(size == 0 || std::fwrite(data, 1, size, out) == size);
        std::fclose(out);
    }

    SaveSlots slots(where);
    bool held = false;
    const std::vector<uint8_t> read = slotData(slots, held);
    if (held) {
        check(size >= SaveSlots::kHeaderSize && read.size() == size - SaveSlots::kHeaderSize);
        check(read.empty() || std::memcmp(read.data(), data + SaveSlots::kHeaderSize, read.size()) == 0);
        uint32_t stored = 0;
        std::memcpy(&stored, data + 8, 4);
        check(stored == SaveSlots::hashData(read.data(), static_cast<uint32_t>(read.size())));
    }
    // What is written next: the data read, or the input itself (cut to the largest slot).
    const std::vector<uint8_t> next =
        held ? read : std::vector<uint8_t>(data, data + (size < SaveSlots::kMaxSlotSize ? size : SaveSlots::kMaxSlotSize));
    check(slots.writeSlot(kSlot, next.data(), static_cast<uint32_t>(next.size()), nullptr));
    // Only a refused file is kept aside; a file that is taken but empty reads as an empty slot too.
    const bool kept = fs::exists(file + ".damaged", error);
    static const uint8_t kEmptySlot[] = {'Z', 'V', 'S', 'L', 0, 0, 0, 0, 0xC5, 0x9D, 0x1C, 0x81};
    check(held ? !kept : kept != (size == sizeof(kEmptySlot) && std::memcmp(data, kEmptySlot, size) == 0));

    SaveSlots again(where);
    bool heldAgain = false;
    check(slotData(again, heldAgain) == next && heldAgain == !next.empty());
    return 0;
}
