/*
 * Implements the root node that carries constraints and clips along with its object tree. Cloning
 * copies the children first, then looks up each constraint's partners in the copy, then copies
 * clips and binds bones, since all three need the copied tree. Entering and leaving a scene is
 * passed on to the constraints around the base behaviour. Storage is split: write and read handle
 * the node's own record, writeAfter and readAfter the clips and constraints that refer to objects
 * of the tree. Constraints are built through one reader function shared by all scene objects.
 */
#include "kz/graphics/engine/scene/kzSceneObject.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"

#include <memory>

namespace kz::graphics::engine {

namespace {

constexpr uint8_t kEndOfList = 0;

SceneObject::ConstraintReader s_constraintReader = nullptr;

} // namespace

uint32_t SceneConstraint::keyOf(const BaseObject* object)
{
    if (object == nullptr)
        return 0;
    const uint32_t identifier = object->getIdentifier().getHash();
    return identifier != 0 ? identifier : object->getName().getHash();
}

SceneObject::SceneObject() : GraphicsObject(OBJECT_TYPE_SCENE), m_animationControl(makeRef<AnimationControl>())
{
}

SceneObject::~SceneObject()
{
    // Constraints first: each lets go of its objects while they still exist.
    while (!m_constraints.isEmpty())
        delete m_constraints.popFront();
    // The loop ends only because removeChild lowers m_childCount and leaves the next child in
    // front.
    while (m_childCount > 0)
        removeChild(m_children[0]);
    m_animationControl.reset();
}

BaseObject* SceneObject::clone(bool, uint32_t variationMask)
{
    SceneObject* copy = new SceneObject();
    copy->setVariation(variationMask);
    copy->copyFrom(*this);
    copy->copyChildren(*this, variationMask);
    for (SceneConstraint* constraint : m_constraints) {
        // The keys are read from the original and matched in the copied tree. A partner without a
        // match leaves its side empty, so no twin stays tied to an object of the original.
        const uint32_t keys[2] = {SceneConstraint::keyOf(constraint->getJoinedObject(0)),
                                  SceneConstraint::keyOf(constraint->getJoinedObject(1))};
        SceneConstraint* twin = constraint->clone();
        if (twin == nullptr)
            continue;
        twin->setNames(constraint->getFirstName(), constraint->getSecondName());
        for (int side = 0; side < 2; ++side)
            twin->joinObject(side, keys[side] != 0 ? copy->findObject(keys[side]) : nullptr);
        copy->m_constraints.pushBack(twin);
    }
    for (AnimationContainer* container : m_animationControl->getContainers())
        copy->m_animationControl->addContainer(HashKey())->copyFrom(*container, copy);
    // Bones are copied unbound: each binds itself to the meshes of the copy.
    auto bones = std::make_unique<ObjectList>();
    copy->collectObjectsOfKind(*bones, OBJECT_TYPE_GRAPHICS, OBJECT_TYPE_BONE, false, OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < bones->getCount(); ++i)
        (*bones)[i]->bindToMeshes(copy);
    return copy;
}

void SceneObject::addToScene(OctreeItem* item)
{
    GraphicsObject::addToScene(item);
    for (SceneConstraint* constraint : m_constraints)
        constraint->addToWorld();
}

void SceneObject::removeFromScene(OctreeItem* item)
{
    for (SceneConstraint* constraint : m_constraints)
        constraint->removeFromWorld();
    GraphicsObject::removeFromScene(item);
}

// The destructor deletes every list entry, so a constraint may be added only once. One added while
// the object is already in a scene does not enter the world until the next addToScene.
void SceneObject::addConstraint(SceneConstraint* constraint)
{
    if (constraint != nullptr)
        m_constraints.pushBack(constraint);
}

SceneConstraint* SceneObject::findConstraint(const HashKey& key) const
{
    for (SceneConstraint* constraint : m_constraints) {
        if (constraint->getFirstName() == key || constraint->getSecondName() == key)
            return constraint;
    }
    return nullptr;
}

SceneConstraint* SceneObject::findConstraint(const char* text) const
{
    for (SceneConstraint* constraint : m_constraints) {
        // Part of the name is enough: "arm" also finds "forearm".
        if (constraint->getFirstName().getName().find(text) >= 0)
            return constraint;
    }
    return nullptr;
}

void SceneObject::setConstraintReader(ConstraintReader reader)
{
    s_constraintReader = reader;
}

SceneObject::ConstraintReader SceneObject::getConstraintReader()
{
    return s_constraintReader;
}

bool SceneObject::write(OutputStream& out)
{
    if (!GraphicsObject::write(out))
        return false;
    const int start = out.getWritePosition();
    out.writeUInt8(kEndOfList);
    // The write is judged by how far the position moved.
    return out.getWritePosition() - start == 1;
}

bool SceneObject::read(InputStream& in)
{
    if (!GraphicsObject::read(in))
        return false;
    // An older layout listed nonzero bytes here; they carry nothing any more.
    ByteReader list(in);
    for (;;) {
        const uint8_t byte = list.u8();
        // Tested before the value is used, so a stream that ends early fails here and its byte is
        // not taken for the end mark.
        if (!list.ok())
            return false;
        if (byte == kEndOfList)
            return true;
    }
}

bool SceneObject::writeAfter(OutputStream& out)
{
    // The count is stored in 16 bits, so 65535 is the most. Checking first means that a refusal
    // leaves nothing half-written by this method.
    if (m_constraints.getCount() > 0xFFFF) {
        KZ_LOG_ERROR("%d constraints do not fit the record\n", m_constraints.getCount());
        return false;
    }
    if (!m_animationControl->writeContainers(out, this))
        return false;
    const int start = out.getWritePosition();
    out.writeUInt8(kEndOfList);
    out.writeUInt16(static_cast<unsigned short>(m_constraints.getCount()));
    if (out.getWritePosition() - start != 3)
        return false;
    for (SceneConstraint* constraint : m_constraints) {
        const int before = out.getWritePosition();
        out.writeUInt8(constraint->getType());
        if (out.getWritePosition() - before != 1 || !constraint->write(out, this))
            return false;
    }
    const int end = out.getWritePosition();
    out.writeUInt8(kEndOfList);
    return out.getWritePosition() - end == 1;
}

bool SceneObject::readAfter(InputStream& stream)
{
    ByteReader in(stream);
    if (!m_animationControl->readContainers(in, this))
        return false;
    // The byte that closes the clip list is already consumed by readContainers; two bytes of count
    // and the end byte must still follow.
    if (!in.need(3))
        return false;
    const uint16_t constraintCount = in.u16();
    // Every constraint takes at least its kind byte, and the end byte follows them.
    if (constraintCount > in.remaining() - 1) {
        // With 5 constraints and 5 bytes left, one byte belongs to the end mark, so the count is
        // refused.
        KZ_LOG_WARNING("Constraint count %u beyond the %d bytes left\n", unsigned(constraintCount),
                    in.remaining());
        return false;
    }
    if (constraintCount != 0 && s_constraintReader == nullptr) {
        KZ_LOG_WARNING("No constraint kinds registered for %u constraints\n", unsigned(constraintCount));
        return false;
    }
    for (unsigned i = 0; i < constraintCount; ++i) {
        if (!in.need(1))
            return false;
        const uint8_t kind = in.u8();
        bool failed = false;
        // Constraint records read themselves from the stream, brought up to date here.
        SceneConstraint* constraint = s_constraintReader(kind, *in.stream(), this, failed);
        // Constraints read so far stay in the list and are freed by the destructor.
        if (failed)
            return false;
        if (constraint == nullptr) {
            // An unknown kind has no length to skip: nothing is read for it.
            KZ_LOG_WARNING("Unknown constraint kind %u\n", unsigned(kind));
            // Only the kind byte was taken, so the next pass starts right behind it; the end byte
            // check after the loop tells whether the positions still agree.
            continue;
        }
        m_constraints.pushBack(constraint);
    }
    if (!in.need(1))
        return false;
    const uint8_t end = in.u8();
    if (end != kEndOfList) {
        // Whatever follows is not where this record thinks it is.
        KZ_LOG_WARNING("After-record does not end where expected (byte %u)\n", unsigned(end));
        return false;
    }
    // Done only once the whole record has been accepted.
    m_animationControl->alignRotations();
    return true;
}

} // namespace kz::graphics::engine
