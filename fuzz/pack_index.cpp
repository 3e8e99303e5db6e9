// Pack files on arbitrary bytes, as content packs arrive from outside: the header and index
// checks, the bucket look-up, the listing entry, the entries the index keeps, opened and read, and
// the contents check against the sums.
// Every record kept must lie inside the pack file, and each entry must read the same in steps and
// at once (a stored one as its bytes in the pack); nothing may crash. With ZV_FUZZ_SEEDS=<folder>
// it first writes a seed pack there: an entry of each kind, two paths of one hash and a listing.

#include "pack_fuzz.h"

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzList.h"
#include "kz/file/kzPath.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Entries opened per input: a small pack can name the same large entry many times.
constexpr int kMaxOpenedEntries = 16;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = std::getenv("ZV_FUZZ_SEEDS");
    if (!folder)
        return 0;
    std::vector<packfuzz::Record> records;
    std::vector<std::string> names;
    const auto add = [&](const std::string& name, uint8_t kind, const std::string& content) {
        records.push_back({kz::file::hashPath(name.c_str()), kind, static_cast<uint32_t>(content.size()),
                           packfuzz::storedBytes(kind, content)});
        names.push_back(name);
    };
    for (const uint8_t kind : packfuzz::kSeedKinds)
        add("data/kind" + std::to_string(kind) + ".xml", kind, packfuzz::seedContent(300 + 100 * kind));
    // Two paths of one hash: the first recorded is found under both.
    add("dup/a0080.txt", kz::file::PACK_KIND_STORED, "recorded first\n");
    add("dup/udaae.txt", kz::file::PACK_KIND_STORED, "shadowed\n");
    std::string listing(4, '\0');
    kz::ByteWriter(listing.data(), 4).u32(static_cast<uint32_t>(names.size()));
    for (const std::string& name : names) {
        listing += static_cast<char>(name.size() & 0xFF);
        listing += static_cast<char>(name.size() >> 8);
        listing += name;
    }
    records.push_back({kz::file::hashPath(kz::file::FilePack::kListingName), kz::file::PACK_KIND_STORED,
                       static_cast<uint32_t>(listing.size()), std::vector<uint8_t>(listing.begin(), listing.end())});
    packfuzz::writeSeed(folder, "every-kind.pak", packfuzz::assemblePack(records));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    packfuzz::MemoryPack memory(bytes);
    if (!memory.open())
        return 0;
    kz::file::FilePack& pack = memory.pack();
    if (pack.getValidEntryCount() < 0 || static_cast<uint32_t>(pack.getValidEntryCount()) > pack.getEntryCount())
        packfuzz::fail("more entries kept than the index holds");

    for (int i = 0; i < pack.getValidEntryCount() && i < kMaxOpenedEntries; ++i) {
        const kz::file::PackEntry& entry = pack.getEntry(i);
        if (entry.m_pack != &pack)
            packfuzz::fail("an entry names another pack");
        packfuzz::checkEntry(entry, 1 + entry.m_hash % 5000, bytes);
    }

    // The listing names paths; those the index holds must be found by their hash.
    kz::List<kz::String> names;
    pack.getListing(names);
    int looked = 0;
    for (const kz::String& name : names) {
        if (++looked > kMaxOpenedEntries)
            break;
        const kz::file::PackEntry* entry = pack.findEntry(name);
        if (entry && entry->m_hash != kz::file::hashPath(kz::file::packRelativePath(name.getData())))
            packfuzz::fail("a path found an entry of another hash");
        if (entry != nullptr) {
            kz::file::File* file = pack.openEntry(name);
            delete file;
        }
    }
    kz::DBNode root("drive");
    pack.listDirectory("*", &root, true);

    // The contents check reads every entry against the sums; it says why whenever it is not whole.
    std::string problem;
    if (pack.checkContents(problem) != kz::file::FilePack::Contents::Whole && problem.empty())
        packfuzz::fail("a pack found not whole without a reason");
    return 0;
}
