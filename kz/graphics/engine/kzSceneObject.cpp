/*
 * Copies, stores and tears down the root node of an object tree. Its data lies in two records,
 * each with its own pair of methods: write and read handle the graphics part with a list ended by
 * a zero byte, writeAfter and readAfter a four-byte tail. The readers check the remaining length
 * before they take bytes, and the writers judge success by how far the write position moved.
 */
#include "kz/graphics/engine/kzSceneObject.h"

#include "kz/base/kzStream.h"
#include "kz/debug/kzLogger.h"

namespace kz::graphics::engine {

namespace {

constexpr uint8_t kEndOfList = 0;

} // namespace

SceneObject::SceneObject() : GraphicsObject(OBJECT_TYPE_SCENE) {}

SceneObject::~SceneObject()
{
    // Takes the first child each time instead of counting an index up, as the list changes during
    // the loop. It ends only because removeChild lowers m_childCount.
    while (m_childCount > 0)
        removeChild(m_children[0]);
}

BaseObject* SceneObject::clone(bool, uint32_t variationMask)
{
    SceneObject* copy = new SceneObject();
    copy->setVariation(variationMask);
    copy->copyFrom(*this);
    copy->copyChildren(*this, variationMask);
    return copy;
}

bool SceneObject::write(OutputStream& out)
{
    if (!GraphicsObject::write(out))
        return false;
    const int start = out.getWritePosition();
    out.writeUInt8(kEndOfList);
    return out.getWritePosition() - start == 1;
}

bool SceneObject::read(InputStream& in)
{
    if (!GraphicsObject::read(in))
        return false;
    // An older layout listed nonzero bytes here; they carry nothing any more.
    for (;;) {
        // Tested before every byte, so a list without its end byte fails the read. The bytes 5, 7,
        // 0 skip two entries and succeed.
        if (in.getRemaining() < 1)
            return false;
        unsigned char byte = 0;
        in.readUInt8(byte);
        if (byte == kEndOfList)
            return true;
    }
}

bool SceneObject::writeAfter(OutputStream& out)
{
    const int start = out.getWritePosition();
    out.writeUInt8(kEndOfList);
    out.writeUInt16(0);
    out.writeUInt8(kEndOfList);
    // One container end byte, two bytes of count and one end byte make 4.
    return out.getWritePosition() - start == 4;
}

bool SceneObject::readAfter(InputStream& in)
{
    if (in.getRemaining() < 1)
        return false;
    unsigned char more = 0;
    in.readUInt8(more);
    if (more != kEndOfList) {
        Logger::log(1, 1, 3, __FILE__, "kz::graphics::engine::SceneObject::readAfter", __LINE__,
                    "Animation containers are not supported here yet\n");
        return false;
    }
    // Two bytes of constraint count and the end byte; this also keeps the subtraction below from
    // going negative.
    if (in.getRemaining() < 3)
        return false;
    unsigned short constraintCount = 0;
    in.readUInt16(constraintCount);
    // Every constraint takes at least its kind byte, and the end byte follows them.
    if (constraintCount > in.getRemaining() - 1) {
        Logger::log(1, 1, 3, __FILE__, "kz::graphics::engine::SceneObject::readAfter", __LINE__,
                    "Constraint count %u beyond the %d bytes left\n", unsigned(constraintCount),
                    in.getRemaining());
        return false;
    }
    if (constraintCount != 0) {
        Logger::log(1, 1, 3, __FILE__, "kz::graphics::engine::SceneObject::readAfter", __LINE__,
                    "Constraints are not supported here yet (%u)\n", unsigned(constraintCount));
        return false;
    }
    unsigned char end = 0xFF;
    in.readUInt8(end);
    return true;
}

} // namespace kz::graphics::engine
