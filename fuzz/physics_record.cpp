// The physics object record (BulletObject::read, with its shape description) on arbitrary bytes,
// as it arrives inside shared track files. A record that reads must write out, and what it writes
// must read back and write the same bytes again.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kz/base/kzMemoryStream.h"
#include "kz/physics/kzBulletObject.h"

namespace {

bool writeRecord(kz::BulletObject& object, std::vector<uint8_t>& bytes)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    if (!object.write(out))
        return false;
    bytes.assign(out.getData(), out.getData() + out.getSize());
    return true;
}

bool readRecord(kz::BulletObject& object, std::vector<uint8_t>& bytes)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    return object.read(in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    kz::BulletObject* object = new kz::BulletObject();
    if (readRecord(*object, input)) {
        std::vector<uint8_t> first;
        // A record can read and still not write (a name or count beyond its field is refused).
        if (writeRecord(*object, first)) {
            kz::BulletObject* again = new kz::BulletObject();
            if (!readRecord(*again, first))
                __builtin_trap();
            std::vector<uint8_t> second;
            if (!writeRecord(*again, second) || second != first)
                __builtin_trap();
            again->release();
        }
    }
    object->release();
    return 0;
}
