// The DB loader's XML text form on arbitrary bytes.

#include "db_fuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A leading 1 selects the binary form, which has its own target.
    if (size > 0 && data[0] == 1)
        return 0;
    kz::MemoryStream in(const_cast<uint8_t*>(data), static_cast<int>(size),
                        kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    std::unique_ptr<kz::DBNode> root(loader.load(&in));
    if (root != nullptr)
        dbfuzz::checkLoadedTree(loader, *root);
    return 0;
}
