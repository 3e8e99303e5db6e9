/*
 * Connects an item in an octree with the scene objects attached to it. Attached objects are told
 * when the item enters or leaves the octree and when its flags change, and objects attached or
 * detached meanwhile are told at once. Position and radius are derived from the attached objects,
 * either from their transformed positions or from the rigid bodies in their trees. All operations
 * work on list 0, the one valid list index.
 */
#include "kz/graphics/engine/scene/kzOctreeItem.h"

#include <algorithm>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzList.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace kz {

namespace {

// Shared by all items. While it is null, or when it returns false for an object, the transformed
// position is used.
OctreeItem::BodyPositionQuery g_bodyPositionQuery = nullptr;

using ObjectNode = List<BaseObject*>::Node;

// Calls visit on every attached object; the next entry is taken before the call, so an object
// may detach itself while it is told.
template <class Visit>
void forEachAttached(const List<BaseObject*>& list, Visit&& visit)
{
    const ObjectNode* node = list.getHead();
    while (node != nullptr) {
        const ObjectNode* next = node->m_next;
        visit(node->m_value);
        node = next;
    }
}

template <class Visit>
void forEachInTree(BaseObject* object, Visit& visit)
{
    visit(object);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        forEachInTree(object->getChild(i), visit);
}

struct Body {
    Vector3<float> m_position;
    float m_radius;
};

// The rigid bodies of a tree, each at its body position (or its transformed position without one).
void collectBodies(BaseObject* root, std::vector<Body>& bodies)
{
    // Callers reuse one vector for several attached objects, so results of the previous tree must
    // go first.
    bodies.clear();
    auto visit = [&bodies](BaseObject* object) {
        if (object->getType() != OBJECT_TYPE_PHYSICS || object->getSubType() != OBJECT_TYPE_BULLET)
            return;
        Vector3<float> position;
        if (g_bodyPositionQuery == nullptr || !g_bodyPositionQuery(object, position))
            position = object->getTransformedPosition();
        bodies.push_back(Body{position, object->getRadius()});
    };
    forEachInTree(root, visit);
}

// The list must not be empty, as the sum is divided by its size; both callers test that first.
Vector3<float> meanOf(const std::vector<Body>& bodies)
{
    Vector3<float> sum;
    for (const Body& body : bodies)
        sum += body.m_position;
    return sum / static_cast<float>(bodies.size());
}

} // namespace

OctreeItem::OctreeItem() = default;

OctreeItem::~OctreeItem()
{
    if (m_octree != nullptr)
        m_octree->removeObject(this);
}

void OctreeItem::setBodyPositionQuery(BodyPositionQuery query)
{
    g_bodyPositionQuery = query;
}

bool OctreeItem::isValidList(int listIndex, const char* function) const
{
    if (listIndex == 0)
        return true;
    ::kz::logMessage(1, 1, 3, __FILE__, function, __LINE__, "No attached object list %d\n", listIndex);
    return false;
}

void OctreeItem::attachObject(BaseObject* object, int listIndex)
{
    if (object == nullptr || !isValidList(listIndex, "kz::OctreeItem::attachObject"))
        return;
    // Outside an octree the object is only listed; enteredOctree tells it later.
    if (m_octree != nullptr)
        object->addToScene(this);
    m_attached[0].pushBack(object);
}

// An object that is not in the list is left alone and gets no removeFromScene call. If it was
// attached twice, one call removes one entry.
void OctreeItem::detachObject(BaseObject* object, int listIndex)
{
    if (object == nullptr || !isValidList(listIndex, "kz::OctreeItem::detachObject"))
        return;
    ObjectNode* node = m_attached[0].findNode(object);
    if (node == nullptr)
        return;
    if (m_octree != nullptr)
        object->removeFromScene(this);
    // The walk above may have changed the list; look the entry up again.
    node = m_attached[0].findNode(object);
    if (node != nullptr)
        m_attached[0].remove(node);
}

void OctreeItem::deleteAttachedObjects()
{
    while (!m_attached[0].isEmpty()) {
        // The entry leaves the list before the object is told, so the loop ends even if
        // removeFromScene detaches the object itself. The release then gives up the list's
        // reference.
        BaseObject* object = m_attached[0].popFront();
        object->removeFromScene(this);
        object->release();
    }
}

void OctreeItem::updateAllAttachedObjects()
{
    forEachAttached(m_attached[0], [](BaseObject* object) { object->updateTransformMatrix(); });
}

void OctreeItem::enteredOctree()
{
    forEachAttached(m_attached[0], [this](BaseObject* object) { object->addToScene(this); });
}

void OctreeItem::leavingOctree()
{
    forEachAttached(m_attached[0], [this](BaseObject* object) { object->removeFromScene(this); });
}

// Takes the mean position of the attached objects, then the radius around it. Objects at x = 0 and
// x = 10 with bounding radius 1 give position 5 and radius 6. The octree is not told; updateOctree
// does that.
void OctreeItem::calculatePositionAndRadius(bool bodiesOnly)
{
    Vector3<float> sum;
    int count = 0;
    std::vector<Body> bodies;
    forEachAttached(m_attached[0], [&](BaseObject* object) {
        if (!bodiesOnly) {
            sum += object->getTransformedPosition();
            ++count;
            return;
        }
        collectBodies(object, bodies);
        // Each object counts once however many bodies it has: bodies at 0 and 2 in one object and
        // 10 in another give means 1 and 10, so the centre is 5.5. Objects without bodies do not
        // pull the mean.
        if (!bodies.empty()) {
            sum += meanOf(bodies);
            ++count;
        }
    });
    // With nothing to average, the former position and radius stay and a division by zero is
    // avoided.
    if (count == 0)
        return;
    m_position = sum / static_cast<float>(count);
    calculateRadius(bodiesOnly);
}

// Measures from the current m_position, which therefore has to be set first. Without attached
// objects the radius becomes 0.
void OctreeItem::calculateRadius(bool bodiesOnly)
{
    const Vector3<float> c = m_position;
    float radius = 0.0f;
    std::vector<Body> bodies;
    forEachAttached(m_attached[0], [&](BaseObject* object) {
        if (!bodiesOnly) {
            const float extent = (object->getTransformedPosition() - c).getLength() + object->getBoundingRadius(false);
            radius = std::max(radius, extent);
            return;
        }
        collectBodies(object, bodies);
        if (bodies.empty())
            return;
        float reach = 0.0f;
        for (const Body& body : bodies)
            reach = std::max(reach, body.m_radius + (body.m_position - c).getLength());
        radius = std::max(radius, (meanOf(bodies) - c).getLength() + reach);
    });
    m_radius = radius;
}

void OctreeItem::notifyFlagsChanged()
{
    forEachAttached(m_attached[0], [this](BaseObject* object) { object->octreeItemFlagsChanged(this); });
}

// Passes the mark to every object in the attached trees, children included, not just to the
// attached roots.
void OctreeItem::markAlphaBlended(bool set)
{
    auto mark = [set](BaseObject* object) {
        if (set)
            object->addFlag(OBJECT_FLAG_ALPHA_BLENDED);
        else
            object->removeFlag(OBJECT_FLAG_ALPHA_BLENDED);
    };
    forEachAttached(m_attached[0], [&mark](BaseObject* object) { forEachInTree(object, mark); });
}

// Notifies even when the value is unchanged, unlike addFlag and removeFlag.
void OctreeItem::setFlags(uint32_t flags)
{
    m_flags = flags;
    notifyFlagsChanged();
}

void OctreeItem::addFlag(uint32_t bits)
{
    // Only bits that really change have an effect: flags 0x1 with bits 0x3 leave 0x2 as newly set.
    // Repeating a call thus triggers no second notification or tree walk.
    const uint32_t newlySet = bits & ~m_flags;
    m_flags |= bits;
    if ((newlySet & OCTREE_ITEM_FLAG_HIDDEN) != 0)
        notifyFlagsChanged();
    if ((newlySet & OCTREE_ITEM_FLAG_ALPHA_BLENDED) != 0)
        markAlphaBlended(true);
}

void OctreeItem::removeFlag(uint32_t bits)
{
    const uint32_t cleared = bits & m_flags;
    // Stored before the notification, so an object that reads the item's flags while being told
    // sees the new value.
    m_flags &= ~bits;
    if ((cleared & OCTREE_ITEM_FLAG_HIDDEN) != 0)
        notifyFlagsChanged();
    if ((cleared & OCTREE_ITEM_FLAG_ALPHA_BLENDED) != 0)
        markAlphaBlended(false);
}

void OctreeItem::updateOctree()
{
    if (m_octree != nullptr)
        m_octree->updateObject(this);
}

// Searches the attached trees in list order and stops at the first match by name or identifier;
// null when there is none.
BaseObject* OctreeItem::findObject(const char* text) const
{
    const HashKey key(text);
    BaseObject* found = nullptr;
    for (const ObjectNode* node = m_attached[0].getHead(); node != nullptr && found == nullptr; node = node->m_next)
        found = node->m_value->findObject(key);
    return found;
}

} // namespace kz
