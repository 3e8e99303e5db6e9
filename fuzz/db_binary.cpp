// The DB loader's binary form on arbitrary bytes. The first input byte picks the stream's byte
// order (bit 0); the rest follows the leading 1 that selects the binary form.
//
// With bit 1 of the first byte set, the rest is instead taken four bytes at a time as the values
// of one node (a 16-bit key and a 16-bit number each): a node with many values whose keys repeat.
// Each key must come back once, in the order of its first appearance, holding its last number.

#include "db_fuzz.h"

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBValue.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

void checkManyValues(const uint8_t* data, size_t size, bool byteSwap)
{
    const kz::ByteOrder order = byteSwap ? kz::ByteOrder::Swapped : kz::ByteOrder::Little;
    kz::MemoryStream bytes(kz::BaseStream::FLAG_BINARY);
    std::vector<uint32_t> firstSeen;
    std::map<uint32_t, uint32_t> last;
    {
        kz::ByteWriter out(bytes, order);
        out.u8(1).u8(0).u32(0x600D);
        for (size_t i = 0; i + 4 <= size; i += 4) {
            const uint32_t key = 1u + (data[i] | uint32_t(data[i + 1]) << 8);
            const uint32_t number = data[i + 2] | uint32_t(data[i + 3]) << 8;
            out.u8(1).u8(0).u32(key).u8(3).u16(4).u32(number);
            if (last.find(key) == last.end())
                firstSeen.push_back(key);
            last[key] = number;
        }
        out.u8(0).u8(0);
    }
    kz::MemoryStream in(bytes.getData(), bytes.getSize(), kz::BaseStream::FLAG_NOT_OWNER);
    in.setByteSwap(byteSwap);
    kz::DBLoader loader;
    std::unique_ptr<kz::DBNode> root(loader.load(&in));
    if (root == nullptr)
        dbfuzz::fail("a node of many values did not load");
    if (root->valueList().getCount() != static_cast<int>(firstSeen.size()))
        dbfuzz::fail("a repeated key made a second value");
    size_t index = 0;
    for (const kz::DBValueEntry* entry : root->valueList()) {
        const uint32_t key = firstSeen[index++];
        if (entry->m_key.getHash() != key || entry->m_value.getUInt() != last[key])
            dbfuzz::fail("values out of order or not the last one stored");
        if (root->getValue(kz::HashKey(key)) != &entry->m_value)
            dbfuzz::fail("a key finds another value than the loaded one");
    }
    dbfuzz::checkLoadedTree(loader, *root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool byteSwap = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0) {
        checkManyValues(data + 1, size - 1, byteSwap);
        return 0;
    }
    std::vector<uint8_t> bytes(data, data + size);
    bytes[0] = 1;
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_NOT_OWNER);
    in.setByteSwap(byteSwap);
    kz::DBLoader loader;
    std::unique_ptr<kz::DBNode> root(loader.load(&in));
    if (root != nullptr)
        dbfuzz::checkLoadedTree(loader, *root);
    return 0;
}
