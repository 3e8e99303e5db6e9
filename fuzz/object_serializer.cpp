// The object serializer's read path on arbitrary bytes (object files and the trees in shared
// track files), with every kind a stream may name: scene, physics and constraint records. The
// first input byte picks the stream's byte order. A tree that reads must write out, and what it
// writes must read back and write the same bytes again.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectFactory.h"
#include "kz/graphics/engine/kzObjectSerializer.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"

namespace {

std::vector<uint8_t> writeTree(kz::BaseObject* object, bool byteSwap)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    out.setByteSwap(byteSwap);
    kz::graphics::engine::ObjectSerializer serializer;
    if (!serializer.write(out, object))
        __builtin_trap();
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

kz::BaseObject* readTree(std::vector<uint8_t>& bytes, bool byteSwap)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    in.setByteSwap(byteSwap);
    kz::graphics::engine::ObjectSerializer serializer;
    return serializer.read(in, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        kz::registerConstraintKinds();
        return true;
    }();
    (void)registered;
    if (size == 0)
        return 0;
    const bool byteSwap = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    kz::BaseObject* tree = readTree(bytes, byteSwap);
    if (tree == nullptr)
        return 0;
    std::vector<uint8_t> first = writeTree(tree, byteSwap);
    tree->release();
    kz::BaseObject* again = readTree(first, byteSwap);
    if (again == nullptr)
        __builtin_trap();
    const std::vector<uint8_t> second = writeTree(again, byteSwap);
    again->release();
    if (second != first)
        __builtin_trap();
    return 0;
}
