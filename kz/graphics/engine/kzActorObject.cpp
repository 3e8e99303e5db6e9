/*
 * Streams an object tree together with its animation player. write and read handle the graphics
 * record and one trailing byte, while writeAfter and readAfter carry the player's containers; each
 * pair must stay in step byte for byte.
 */
#include "kz/graphics/engine/kzActorObject.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzStream.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"

namespace kz::graphics::engine {

namespace actorrecord {

constexpr uint8_t kActorListEnd = 0;

} // namespace actorrecord

using namespace actorrecord;

ActorObject::ActorObject() : GraphicsObject(OBJECT_TYPE_ACTOR), m_animationControl(makeRef<AnimationControl>())
{
}

ActorObject::~ActorObject() = default;

BaseObject* ActorObject::clone(bool, uint32_t variationMask)
{
    auto* copy = new ActorObject();
    copy->copyFrom(*this);
    // Drops the player the constructor has just made, so a change made through the copy's player
    // also shows in the original.
    copy->m_animationControl = m_animationControl;
    copy->copyChildren(*this, variationMask);
    return copy;
}

bool ActorObject::write(OutputStream& stream)
{
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    out.u8(0);
    return out.ok();
}

bool ActorObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    return in.skip(1);
}

bool ActorObject::writeAfter(OutputStream& stream)
{
    if (!m_animationControl->writeContainers(stream, this))
        return false;
    ByteWriter out(stream);
    // Both zeros are needed: the first ends the list for readContainers, the second is the byte
    // readAfter skips.
    out.u8(kActorListEnd).u8(kActorListEnd);
    return out.ok();
}

bool ActorObject::readAfter(InputStream& stream)
{
    ByteReader in(stream);
    if (!m_animationControl->readContainers(in, this) || !in.skip(1))
        return false;
    // Reached only when the whole list was read.
    m_animationControl->alignRotations();
    return true;
}

} // namespace kz::graphics::engine
