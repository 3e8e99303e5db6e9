/*
 * Keeps the joints of one track in a list keyed by their owner objects, and finds them again by
 * owner, by pivot object or by the bodies they join. The body lookup is an index that linkTarget
 * and unlinkTarget keep up to date. Track events such as a move, a removal or a glueing name an
 * object; collectConnections turns it into its physics bodies, reads the index and hands the
 * joints to the caller, which then updates, detaches or retargets them. A connection has to be
 * unlinked from its bodies before the list lets go of it, or the index would keep a dangling
 * pointer.
 */
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tGuideLineSink.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"

#include <utility>

PhysicsConnectionManager::PhysicsConnectionManager(Track& track)
    : PhysicsConnectionManager(track, PhysicsConnectionPresets::load())
{
}

PhysicsConnectionManager::PhysicsConnectionManager(Track& track, PhysicsConnectionPresets presets)
    : m_track(track), m_presets(std::move(presets))
{
}

PhysicsConnectionManager::~PhysicsConnectionManager()
{
    // The body of the destructor runs before the members are destroyed, so the connections, which
    // hold a reference to this manager, go while its indexes and presets still exist.
    clear();
}

void PhysicsConnectionManager::clear()
{
    // Each connection leaves the indexes before it goes, so that no lookup meets it half deleted.
    for (PhysicsConnection* connection : m_connections)
        unlinkBoth(connection);
    m_connections.clear();
    m_pivotIndex.clear();
    m_targetLinks.clear();
}

// Gives a connection object its joint; other types get null. The joint is a copy only when the
// source is a different object that has a connection itself, otherwise it starts from the presets.
// The new connection is not stored until the end, so the owner lookup before that still yields the
// previous one.
PhysicsConnection* PhysicsConnectionManager::onObjectAdded(kz::BaseObject* object, kz::BaseObject* source)
{
    if (object == nullptr || TrackLoader::typeIdOf(object) != librarytypes::kPhysicsConnection)
        return nullptr;
    const PhysicsConnection* original = source != nullptr && source != object ? findConnection(source) : nullptr;
    auto* connection = original != nullptr ? new PhysicsConnection(*this, object, *original)
                                           : new PhysicsConnection(*this, object);
    // A previous connection of the owner leaves its bodies' entries; the list deletes it.
    if (PhysicsConnection* previous = findConnection(object))
        unlinkBoth(previous);
    return m_connections.store(object, connection);
}

// Touches only the index: the connection keeps its targets, so both sides can still be read
// afterwards.
void PhysicsConnectionManager::unlinkBoth(PhysicsConnection* connection)
{
    for (int32_t side = 0; side < 2; ++side)
        if (kz::BulletObject* body = connection->getConstraintTarget(side))
            unlinkTarget(connection, body);
}

// An owner takes its whole connection with it. Removing a joined object instead leaves the
// connection in the list and only detaches the sides that held it.
void PhysicsConnectionManager::removeObject(kz::BaseObject* object)
{
    if (PhysicsConnection* connection = findConnection(object)) {
        unlinkBoth(connection);
        m_connections.remove(object);
        return;
    }
    Connections found;
    collectConnections(object, found);
    for (PhysicsConnection* connection : found)
        connection->detachObject(object);
}

void PhysicsConnectionManager::onObjectMoved(kz::BaseObject* object)
{
    // A moved pivot gets its new mode before the update, so the update already runs with mode 4.
    // The object is then also looked up as a joined body.
    if (PhysicsConnection* owner = findConnectionByPivot(object)) {
        owner->setPivotMode(object, 4);
        owner->update(object, false, false);
    }
    Connections found;
    collectConnections(object, found);
    for (PhysicsConnection* connection : found)
        connection->update(object, false, false);
}

void PhysicsConnectionManager::restoreAllPivots(bool partialReset)
{
    for (PhysicsConnection* connection : m_connections)
        connection->restorePivots(partialReset);
}

// Works in two passes, so that missing poses are stored for all connections before the first
// update runs. In a single pass, a later connection could store a pose that an earlier update had
// already changed. Poses stored before are kept.
void PhysicsConnectionManager::resetAll(bool partialReset)
{
    for (PhysicsConnection* connection : m_connections) {
        if (!connection->arePivotPosesStored())
            connection->storePivotPoses();
        if (!connection->areTargetPosesStored())
            connection->storeTargetPoses();
    }
    for (PhysicsConnection* connection : m_connections)
        connection->update(nullptr, false, partialReset);
}

void PhysicsConnectionManager::disableMasters()
{
    for (PhysicsConnection* connection : m_connections)
        connection->master().removeFromWorld();
}

void PhysicsConnectionManager::applyPivotVisibility(int32_t mask)
{
    for (PhysicsConnection* connection : m_connections)
        for (int32_t side = 0; side < 2; ++side)
            if (kz::BaseObject* pivot = connection->getPivotObject(side))
                m_track.applyObjectVisibility(pivot, mask);
}

bool PhysicsConnectionManager::isObjectAnchored(kz::BaseObject* object) const
{
    Connections found;
    collectConnections(object, found);
    for (PhysicsConnection* connection : found)
        if (connection->isAnchored())
            return true;
    return false;
}

void PhysicsConnectionManager::pivotsFromFrames()
{
    for (PhysicsConnection* connection : m_connections)
        connection->pivotsFromFrames();
}

void PhysicsConnectionManager::drawDebugLines() const
{
    GuideLineSink* lines = m_track.getGuideLines();
    if (lines == nullptr)
        return;
    for (PhysicsConnection* connection : m_connections)
        connection->drawDebugLines(*lines);
}

void PhysicsConnectionManager::reenableConnectionsOf(kz::BaseObject* object) const
{
    Connections found;
    collectConnections(object, found);
    for (PhysicsConnection* connection : found)
        connection->reenable();
}

// Moves the sides that hold the member over to the glued body. The connections are collected
// first, since setTarget changes what they are joined to.
void PhysicsConnectionManager::refixToBody(kz::BaseObject* member, kz::BaseObject* body)
{
    Connections found;
    collectConnections(member, found);
    kz::BulletObject* glued = PhysicsConnection::resolveBody(body);
    for (PhysicsConnection* connection : found) {
        for (int32_t side = 0; side < 2; ++side) {
            if (!connection->isTargetBodyOf(side, member))
                continue;
            // A joint must not link a body to itself. If side 0 holds member A and side 1 member
            // B, refixing A puts the body on side 0; refixing B then finds the body on the other
            // side and clears side 1.
            const bool otherIsBody = glued != nullptr && connection->getConstraintTarget(1 - side) == glued;
            connection->setTarget(side, otherIsBody ? nullptr : body, true);
        }
    }
}

void PhysicsConnectionManager::rebuildConnectionsOf(kz::BaseObject* object, bool restPose) const
{
    Connections found;
    collectConnections(object, found);
    for (PhysicsConnection* connection : found) {
        connection->rebuildConstraints();
        if (restPose)
            connection->update(nullptr, false, false);
        connection->reenable();
    }
}

// Records each joined side and clears it. Returns null without connections, else a heap list that
// the caller owns until reattachEnds deletes it.
PhysicsConnectionManager::DetachedEnds* PhysicsConnectionManager::detachEnds(kz::BaseObject* object)
{
    Connections found;
    if (!collectConnections(object, found))
        return nullptr;
    kz::ObjectList bodies;
    GameUtils::collectPhysicsObjects(object, bodies, kz::OBJECT_VARIATION_ALL);
    auto* ends = new DetachedEnds();
    for (PhysicsConnection* connection : found) {
        for (int32_t side = 0; side < 2; ++side) {
            kz::BulletObject* target = connection->getConstraintTarget(side);
            for (int32_t i = 0; target != nullptr && i < bodies.getCount(); ++i) {
                if (bodies[i] != target)
                    continue;
                // Stores the body's position in the collected list, not its pointer, so the bodies
                // may be recreated in between as long as their order stays the same: the third
                // body is index 2 and is found again as bodies[2].
                ends->push_back({connection, side, i});
                connection->setTarget(side, nullptr, false);
                break;
            }
        }
    }
    return ends;
}

void PhysicsConnectionManager::reattachEnds(kz::BaseObject* object, DetachedEnds* ends, bool recompute)
{
    if (ends == nullptr)
        return;
    kz::ObjectList bodies;
    GameUtils::collectPhysicsObjects(object, bodies, kz::OBJECT_VARIATION_ALL);
    for (const DetachedEnd& end : *ends) {
        // The connection may have been deleted since detachEnds, so its pointer is only compared
        // with the listed ones before it is used.
        bool alive = false;
        for (PhysicsConnection* connection : m_connections)
            alive = alive || connection == end.connection;
        if (!alive)
            continue;
        // An index past the end, when the object now has fewer bodies, clears the side.
        end.connection->setTarget(end.side, end.bodyIndex < bodies.getCount() ? bodies[end.bodyIndex] : nullptr,
                                  recompute);
        end.connection->reenable();
    }
    delete ends;
}

void PhysicsConnectionManager::writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    for (PhysicsConnection* connection : m_connections)
        connection->writeRecord(out, objects);
}

// Records are matched to connections by list order alone, so the list must hold the same
// connections in the same order as when writeChunk ran. After a failed read the remaining
// connections are left as they are.
void PhysicsConnectionManager::readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    for (PhysicsConnection* connection : m_connections) {
        if (!in.ok())
            return;
        connection->readRecord(in, objects, version);
    }
}

// Does not look for duplicates: a connection linked twice to one body is listed twice and needs
// two unlinks.
void PhysicsConnectionManager::linkTarget(PhysicsConnection* connection, kz::BaseObject* body)
{
    if (Connections* entry = m_targetLinks.find(body)) {
        entry->pushBack(connection);
        return;
    }
    Connections entry;
    entry.pushBack(connection);
    m_targetLinks.insert(body, std::move(entry));
}

// Drops one occurrence and keeps the order of the rest: taking A from A, B, A leaves B, A. An
// entry that becomes empty is erased, so the index keeps no key for a body without joints.
void PhysicsConnectionManager::unlinkTarget(PhysicsConnection* connection, kz::BaseObject* body)
{
    Connections* entry = m_targetLinks.find(body);
    if (entry == nullptr)
        return;
    Connections kept;
    bool removed = false;
    for (PhysicsConnection* linked : *entry) {
        if (linked == connection && !removed)
            removed = true;
        else
            kept.pushBack(linked);
    }
    if (kept.isEmpty())
        m_targetLinks.erase(body);
    else
        *entry = std::move(kept);
}

// Appends to the list without clearing it, so the result is meaningful only for a list passed in
// empty. A connection that joins two bodies of the same object appears twice, and callers must
// tolerate that.
bool PhysicsConnectionManager::collectConnections(kz::BaseObject* object, Connections& out) const
{
    if (object == nullptr)
        return false;
    // A glue group's handle stands for the group's body.
    const GlueGroupManager* glue = m_track.getGlueGroupManager();
    if (const GlueGroup* group = TrackLoader::typeIdOf(object) == librarytypes::kGlueHandle && glue != nullptr
                                     ? glue->findGroupByHandle(object)
                                     : nullptr)
        object = group->getBody();
    // Tested again because the group's body, which replaced the handle, may be null.
    if (object == nullptr)
        return false;
    kz::ObjectList bodies;
    GameUtils::collectPhysicsObjects(object, bodies, kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < bodies.getCount(); ++i)
        if (const Connections* entry = m_targetLinks.find(bodies[i]))
            for (PhysicsConnection* connection : *entry)
                out.pushBack(connection);
    return !out.isEmpty();
}

// Maps a target to its counterpart in a paste, where copies[i] was made from sources[i]. If the
// object is on side 0 of the connection of sources[1], the result is whatever side 0 of the
// connection of copies[1] holds, even null. The first match wins; without one the object itself is
// returned.
kz::BaseObject* PhysicsConnectionManager::pastedTargetOf(kz::BaseObject* object, const kz::DynamicArray<kz::BaseObject*>& copies,
                                                        const kz::DynamicArray<kz::BaseObject*>& sources, int32_t count) const
{
    for (int32_t i = 0; object != nullptr && i < count; ++i) {
        const PhysicsConnection* source = findConnection(sources[i]);
        const PhysicsConnection* copy = source != nullptr ? findConnection(copies[i]) : nullptr;
        if (copy == nullptr)
            continue;
        for (int32_t side = 0; side < 2; ++side)
            if (source->isTargetBodyOf(side, object))
                return copy->getConstraintTarget(side);
    }
    return object;
}

// Both lists run in parallel, newObjects[j] being the copy of oldObjects[j]; surplus entries of
// the longer one are not paired. A copied connection whose target lies in an old object is moved
// to the object of the same name in its copy. A target outside the old objects is not changed, so
// the copy stays joined to the original there.
void PhysicsConnectionManager::retargetCopies(const kz::DynamicArray<kz::BaseObject*>& newObjects,
                                              const kz::DynamicArray<kz::BaseObject*>& oldObjects)
{
    for (kz::BaseObject* copy : newObjects) {
        PhysicsConnection* connection = findConnection(copy);
        if (connection == nullptr)
            continue;
        for (int32_t j = 0; j < oldObjects.getCount() && j < newObjects.getCount(); ++j) {
            // Collected afresh for each old object, because a setTarget in an earlier round may
            // have changed the links.
            Connections old;
            collectConnections(oldObjects[j], old);
            bool among = false;
            for (PhysicsConnection* candidate : old)
                among = among || candidate == connection;
            if (!among)
                continue;
            for (int32_t side = 0; side < 2; ++side) {
                kz::BulletObject* target = connection->getConstraintTarget(side);
                if (target != nullptr && connection->isTargetBodyOf(side, oldObjects[j]))
                    connection->setTarget(side, newObjects[j]->findObject(target->getName()), true);
            }
        }
    }
}
