#include "kz/graphics/engine/scene/kzGraphicsObject.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzStream.h"

namespace kz::graphics {

namespace {

// Marks the older graphics record: the marker and nine floats.
constexpr uint32_t kOldRecordMarker = 0xFFFFFFFF;
constexpr int kOldRecordFloats = 9;

} // namespace

GraphicsObject::GraphicsObject(uint8_t subType) : BaseObject(OBJECT_TYPE_GRAPHICS, subType) {}

GraphicsObject::~GraphicsObject() = default;

bool GraphicsObject::write(OutputStream& out)
{
    return writeBaseRecord(out) && writeGraphicsRecord(out);
}

bool GraphicsObject::read(InputStream& in)
{
    return readBaseRecord(in) && readGraphicsRecord(in);
}

bool GraphicsObject::writeGraphicsRecord(OutputStream& out)
{
    const int start = out.getWritePosition();
    out.writeFloat(0.0f).writeFloat(0.0f);
    return out.getWritePosition() - start == 8;
}

bool GraphicsObject::readGraphicsRecord(InputStream& stream)
{
    // Both layouts start with one ignored 32-bit word, so no seeking back is needed: the current
    // layout has one more float, the older one nine.
    ByteReader in(stream);
    if (!in.need(4))
        return false;
    const int rest = in.u32() == kOldRecordMarker ? kOldRecordFloats : 1;
    return in.skip(rest * 4);
}

void GraphicsObject::prepareForView(engine::View*) {}

engine::MeshObjectDecalContainer* GraphicsObject::getDecalContainer(int32_t)
{
    return nullptr;
}

void GraphicsObject::createDecalContainer() {}

void GraphicsObject::setDecalContainer(engine::MeshObjectDecalContainer*, int32_t) {}

GraphicsObject::DistanceRange GraphicsObject::getRenderDistanceRange() const
{
    return DistanceRange{0.0f, 100000.0f};
}

} // namespace kz::graphics
