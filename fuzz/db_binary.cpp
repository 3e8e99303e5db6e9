// The DB loader's binary form on arbitrary bytes. The first input byte picks the stream's byte
// order; the rest follows the leading 1 that selects the binary form.

#include "db_fuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    const bool byteSwap = (bytes[0] & 1) != 0;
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
