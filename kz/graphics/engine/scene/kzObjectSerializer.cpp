/*
 * Converts object trees to a nested byte stream and back. Writing emits all entries first and the
 * after-records second; reading rebuilds the tree from the entries and then walks that tree in the
 * same order to consume the after-records, so both sides must visit the same objects. Reading
 * shares m_failed, which is reset by each public read call and checked after each recursive step,
 * because a null result alone can also mean an unknown type. Writing shares m_skipped, which
 * carries failed entries from the first pass to the second. Failed writes are undone by moving the
 * write position back.
 */
#include "kz/graphics/engine/scene/kzObjectSerializer.h"

#include <algorithm>
#include <cstring>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"

namespace kz::graphics::engine {

namespace {

constexpr char kGroupMagic[4] = {'G', 'F', 'X', '2'};
// All bits are set, so a group passes every non-zero variation mask.
constexpr uint32_t kGroupVariation = 0xFFFFFFFFu;
// Children with these flags are in neither pass.
constexpr uint16_t kNotWrittenFlags = OBJECT_FLAG_INSTANCED | OBJECT_FLAG_NOT_SERIALIZED;
// A separator byte precedes each child entry or group item. The reader ends the level on 0 and
// takes any other value as "more".
constexpr unsigned char kSeparatorMore = 1;
constexpr unsigned char kSeparatorEnd = 0;

bool isWritten(const BaseObject* child)
{
    return (child->getFlags() & kNotWrittenFlags) == 0;
}

const char* nameText(const BaseObject* object)
{
    return object->getName().getName().getData();
}

const char* identifierText(const BaseObject* object)
{
    return object->getIdentifier().getName().getData();
}

} // namespace

// ---- Reading ----

void ObjectSerializer::fail(const char* function, int line, const char* reason)
{
    // Only the first failure of a read is logged; callers further up the recursion may fail again
    // while unwinding.
    if (!m_failed)
        ::kz::logMessage(1, 1, 3, __FILE__, function, line, "Object stream rejected: %s\n", reason);
    m_failed = true;
}

// An attached object is held by its parent alone, since readEntry gave up the creation reference,
// so removing it is enough. An unattached one still carries that reference.
void ObjectSerializer::discard(BaseObject* object)
{
    if (object == nullptr)
        return;
    if (BaseObject* parent = object->getParent())
        parent->removeChild(object);
    else
        object->release(); // the reader's reference: no parent took it over
}

BaseObject* ObjectSerializer::read(InputStream& stream, BaseObject* parent)
{
    m_failed = false;
    ByteReader in(stream);
    return readItem(in, parent, 1);
}

// Leaves the after part unread; the caller follows with readAfter on the returned tree.
BaseObject* ObjectSerializer::readFirst(InputStream& stream, BaseObject* parent)
{
    m_failed = false;
    ByteReader in(stream);
    return readEntry(in, parent, 1);
}

bool ObjectSerializer::readAfter(InputStream& stream, BaseObject* object)
{
    m_failed = false;
    ByteReader in(stream);
    if (!readAfterPart(in, object, 1))
        fail("kz::graphics::engine::ObjectSerializer::readAfter", __LINE__, "after-record cut short or unsupported");
    return !m_failed;
}

// Reads one group or one tree with both its parts. The parent is used for a tree only: a group
// ignores it and comes back unattached.
BaseObject* ObjectSerializer::readItem(ByteReader& in, BaseObject* parent, int depth)
{
    if (depth > kMaxDepth) {
        fail("kz::graphics::engine::ObjectSerializer::read", __LINE__, "nesting too deep");
        return nullptr;
    }
    if (in.match(kGroupMagic, 4))
        return readGroup(in, depth);

    BaseObject* root = readEntry(in, parent, depth);
    if (m_failed || root == nullptr)
        return nullptr;
    // A stream that ended where a separator was due holds no after part.
    if (in.atEnd())
        return root;
    if (!readAfterPart(in, root, depth)) {
        fail("kz::graphics::engine::ObjectSerializer::read", __LINE__, "after-record cut short or unsupported");
        discard(root);
        return nullptr;
    }
    return root;
}

// Items sit one level deeper than their group, so a group at depth 1 reads its items at depth 2.
// The local Ref holds everything read so far, and an early return on failure releases it all.
BaseObject* ObjectSerializer::readGroup(ByteReader& in, int depth)
{
    auto group = makeRef<DummyObject>(OBJECT_TYPE_DUMMY);
    group->setVariation(kGroupVariation);
    while (!in.atEnd()) {
        if (in.u8() == kSeparatorEnd)
            break;
        BaseObject* item = readItem(in, group.get(), depth + 1);
        if (m_failed)
            return nullptr;
        // A nested group comes back unattached; it joins this group like a tree item.
        if (item != nullptr && item->getParent() == nullptr) {
            // addChild takes a reference of its own, so the adopted creation reference is dropped
            // at the end of this block.
            const auto unattached = Ref<BaseObject>::adopt(item);
            group->addChild(unattached.get());
        }
    }
    // A group of exactly one item is unwrapped and that item returned. An empty group, or one with
    // several items, is returned as the dummy itself.
    if (group->getChildrenCount() != 1)
        return group.detach();
    // This extra reference keeps the item alive when removeChild drops the group's, and detach
    // passes it to the caller.
    Ref<BaseObject> only(group->getChild(0));
    group->removeChild(only.get());
    return only.detach();
}

// Reads type, sub-type, record and then children until the end separator. An object of another
// type has no sub-type or record here, so object stays null and its children are read with a null
// parent.
BaseObject* ObjectSerializer::readEntry(ByteReader& in, BaseObject* parent, int depth)
{
    static const char* const kFunction = "kz::graphics::engine::ObjectSerializer::readFirst";
    if (depth > kMaxDepth) {
        fail(kFunction, __LINE__, "nesting too deep");
        return nullptr;
    }
    const int32_t type = in.i32();
    if (!in.ok()) {
        fail(kFunction, __LINE__, "stream ends inside an entry");
        return nullptr;
    }

    BaseObject* object = nullptr;
    if (type == OBJECT_TYPE_GRAPHICS || type == OBJECT_TYPE_PHYSICS) {
        const int32_t subType = in.i32();
        if (!in.ok()) {
            fail(kFunction, __LINE__, "stream ends inside an entry");
            return nullptr;
        }
        // Checked before the cast to uint8_t, which would otherwise turn 257 into 1 and build the
        // wrong kind.
        if (subType <= 0 || subType > ObjectFactory::kMaxSubType) {
            fail(kFunction, __LINE__, "sub-type out of range");
            return nullptr;
        }
        const uint8_t kind = static_cast<uint8_t>(subType);
        const bool known = type == OBJECT_TYPE_GRAPHICS ? ObjectFactory::isGraphicsKindRegistered(kind)
                                                         : ObjectFactory::isPhysicsKindRegistered(kind);
        if (!known) {
            // Its record length is not stored, so nothing after it can be found.
            ::kz::logMessage(1, 1, 3, __FILE__, kFunction, __LINE__, "No kind %d of object type %d\n", subType, type);
            fail(kFunction, __LINE__, "unknown sub-type");
            return nullptr;
        }
        // Records read themselves from the stream, brought up to date here.
        InputStream& records = *in.stream();
        object = type == OBJECT_TYPE_GRAPHICS ? ObjectFactory::createGraphics(kind, records)
                                              : ObjectFactory::createPhysics(kind, records);
        if (object == nullptr) {
            fail(kFunction, __LINE__, "record cut short or invalid");
            return nullptr;
        }
    }

    // Attaching before the children are read lets discard take the whole partial tree off the
    // parent if one of them fails.
    if (parent != nullptr && object != nullptr) {
        // The parent holds it now; what this returns is a view of it.
        parent->addChild(object);
        object->release();
    }

    while (!in.atEnd()) {
        if (in.u8() == kSeparatorEnd)
            break;
        // With a non-null object the child is attached to it on return, so the result needs no
        // further handling here.
        BaseObject* child = readEntry(in, object, depth + 1);
        if (m_failed) {
            discard(object);
            return nullptr;
        }
        // Children of an entry of unknown type are read to stay in step, then dropped.
        if (object == nullptr && child != nullptr)
            child->release();
    }
    return object;
}

// Visits the object and then its children, skipping those isWritten rejects, which is the order
// writeAfter uses. After-records carry no marker, so any difference in order would hand bytes to
// the wrong object.
bool ObjectSerializer::readAfterPart(ByteReader& in, BaseObject* object, int depth)
{
    if (object == nullptr)
        return true;
    if (depth > kMaxDepth)
        return false;
    if (!object->readAfter(*in.stream()))
        return false;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        BaseObject* child = object->getChild(i);
        if (isWritten(child) && !readAfterPart(in, child, depth + 1))
            return false;
    }
    return true;
}

// ---- Writing ----

bool ObjectSerializer::isWrittenWith(const BaseObject* object, const BaseObject* root)
{
    // The root's flags are not tested, since writeFirst writes the object it is given whatever its
    // flags. Reaching the top without meeting root gives false.
    for (const BaseObject* at = object; at != nullptr; at = at->getParent()) {
        if (at == root)
            return true;
        if (!isWritten(at))
            return false;
    }
    return false;
}

bool ObjectSerializer::write(OutputStream& out, BaseObject* object)
{
    if (!writeFirst(out, object))
        return false;
    return writeAfter(out, object);
}

bool ObjectSerializer::writeFirst(OutputStream& out, BaseObject* object)
{
    // The list stays valid for the following writeAfter, so both passes of a tree must go through
    // the same serializer.
    m_skipped.clear();
    return writeEntry(out, object);
}

bool ObjectSerializer::wasSkipped(const BaseObject* object) const
{
    return std::find(m_skipped.begin(), m_skipped.end(), object) != m_skipped.end();
}

// A graphics dummy with one mesh child becomes 1, 1, record, separator 1, then 1, 2, record,
// separator 0 for the mesh, and a last 0 for the dummy.
bool ObjectSerializer::writeEntry(OutputStream& out, BaseObject* object)
{
    if (object == nullptr)
        return false;
    const int start = out.getWritePosition();
    const uint8_t type = object->getType();
    out.writeInt32(type);
    bool written = true;
    if (type == OBJECT_TYPE_GRAPHICS || type == OBJECT_TYPE_PHYSICS) {
        out.writeInt32(object->getSubTypeByte());
        written = object->write(out);
    }
    if (!written) {
        KZ_LOG_ERROR("Exception writefirst object %s : %s\r\n", nameText(object), identifierText(object));
        out.setWritePosition(start);
        // Only the object that failed is listed. Its descendants need no entry, because writeAfter
        // stops at it.
        m_skipped.push_back(object);
        return false;
    }
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        BaseObject* child = object->getChild(i);
        if (!isWritten(child))
            continue;
        // A failed child also loses its separator. With the separator at 100 the child starts at
        // 101; the failure moves back to 101 and this level to 100. The parent still counts as
        // written.
        const int separator = out.getWritePosition();
        out.writeUInt8(kSeparatorMore);
        if (!writeEntry(out, child))
            out.setWritePosition(separator);
    }
    out.writeUInt8(kSeparatorEnd);
    return true;
}

bool ObjectSerializer::writeAfter(OutputStream& out, BaseObject* object)
{
    // A skipped object counts as success here, as its failure was already reported by the first
    // pass.
    if (object == nullptr || wasSkipped(object))
        return true;
    const int start = out.getWritePosition();
    if (!object->writeAfter(out)) {
        KZ_LOG_ERROR("Exception writeafter %s : %s\r\n", nameText(object), identifierText(object));
        out.setWritePosition(start);
        return false;
    }
    // A failing child does not stop its siblings; it only turns the result to false.
    bool complete = true;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        BaseObject* child = object->getChild(i);
        if (isWritten(child) && !writeAfter(out, child))
            complete = false;
    }
    return complete;
}

} // namespace kz::graphics::engine
