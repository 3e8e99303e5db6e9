/*
 * Owns the glue groups of a track and finds them by glue object, by handle or through a member's
 * parent. The onObject methods turn additions, moves and removals of track objects into group
 * changes and keep the two maps in step. Before this class removes a handle or body through the
 * track, it takes the group out of the maps, because such a removal can lead back here. write and
 * read identify a group by nothing but its position in m_groups, so saving and loading need the
 * same order and matching index tables.
 */
#include "Source/gameplay/track/physics/tGlueGroupManager.h"

#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"

#include <cmath>
#include <vector>

using kz::BaseObject;

namespace {

// A world matrix's rotation with its uniform scale divided out.
kz::Quaternion<float> rotationWithoutScale(const kz::Matrix<float>& world)
{
    kz::Matrix<float> m = world;
    const float determinant = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                              m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                              m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
    // A rotation scaled uniformly by s has the determinant s cubed: a scale of 2 gives 8, whose
    // cube root is 2 again. A negative scale comes out negative and is divided away too; at zero
    // the matrix is left as it is.
    const float scale = std::cbrt(determinant);
    if (scale != 0.0f) {
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                m.m[row][column] /= scale;
    }
    return kz::Quaternion<float>::fromMatrix(m);
}

} // namespace

GlueGroupManager::GlueGroupManager(Track& track) : m_track(track)
{
    clear();
}

GlueGroupManager::~GlueGroupManager()
{
    // Frees the groups alone. Handles and members stay with the track; clear is the method that
    // sends them back or removes them.
    for (GlueGroup* group : m_groups)
        delete group;
}

uint32_t GlueGroupManager::typeIdOf(const BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0;
}

void GlueGroupManager::clear()
{
    m_handles.clear();
    // The groups are copied out and both maps emptied first, so calls that come back during the
    // loop find no group and cannot change the container being walked.
    std::vector<GlueGroup*> groups(m_groups.begin(), m_groups.end());
    m_groups.clear();
    for (GlueGroup* group : groups) {
        // Members return to the track first: they stay filed there, and the track's clear removes
        // them after its managers; left under the body they would go with it and then be removed
        // a second time.
        if (group->getMemberCount() > 0) {
            kz::DynamicArray<BaseObject*> members;
            group->dissolve(members);
        }
        if (BaseObject* handle = group->getHandle())
            m_track.removeObject(handle, true, true);
        delete group;
    }
}

GlueGroup* GlueGroupManager::findGroup(BaseObject* object) const
{
    return object != nullptr ? m_groups.findValue(object) : nullptr;
}

GlueGroup* GlueGroupManager::findGroupByHandle(BaseObject* object) const
{
    return object != nullptr ? m_handles.findValue(object) : nullptr;
}

GlueGroup* GlueGroupManager::findGroupOfParent(BaseObject* object) const
{
    return object != nullptr ? findGroup(object->getParent()) : nullptr;
}

GlueGroup* GlueGroupManager::findGroupOfObjectOrParent(BaseObject* object) const
{
    // Tried in the order glue object, handle, member; the first match decides.
    if (GlueGroup* group = findGroup(object))
        return group;
    if (GlueGroup* group = findGroupByHandle(object))
        return group;
    return findGroupOfParent(object);
}

void GlueGroupManager::enter(GlueGroup* group)
{
    if (group->getHandle() != nullptr)
        m_handles.insert(group->getHandle(), group);
    if (GlueGroup** entry = m_groups.find(group->getBody()))
        *entry = group;
    else
        m_groups.insert(group->getBody(), group);
}

void GlueGroupManager::forget(GlueGroup* group)
{
    // Both erasures take their keys from the group, so this must run before forgetHandle or the
    // deletion of the group.
    m_groups.erase(group->getBody());
    if (group->getHandle() != nullptr)
        m_handles.erase(group->getHandle());
}

void GlueGroupManager::onObjectAdded(BaseObject* object, BaseObject* source)
{
    if (object == nullptr)
        return;
    // An object that is not a glue object matters only if its source is a member. A glue object
    // gets a new group, which is filled from the source's group if there is one and then entered
    // in the maps.
    if (typeIdOf(object) != librarytypes::kGlueObject) {
        // A copy of a member joins its source's group.
        if (GlueGroup* group = findGroupOfParent(source))
            group->addMember(object);
        return;
    }
    auto* group = new GlueGroup(m_track, object);
    GlueGroup* sourceGroup = typeIdOf(source) == librarytypes::kGlueObject ? findGroup(source) : nullptr;
    if (sourceGroup != nullptr)
        copyGroup(*group, *sourceGroup, object, source);
    enter(group);
}

void GlueGroupManager::copyGroup(GlueGroup& group, GlueGroup& source, BaseObject* body, BaseObject* sourceBody)
{
    // The body takes its pose before the members arrive, because addMembers computes their
    // rotations relative to it.
    body->setPosition(sourceBody->getPosition());
    body->setRotation(sourceBody->getRotation());
    body->updateTransformMatrix();
    group.setMode(source.getMode());

    // The members are listed beforehand because each clone joins the source group for a while; a
    // loop over the live group would meet its own clones and keep growing.
    std::vector<BaseObject*> members;
    for (int32_t i = 0; i < source.getMemberCount(); ++i)
        members.push_back(source.getMember(i));
    std::vector<BaseObject*> clones;
    for (BaseObject* member : members) {
        // When the editor is full the copy is cut short, and the clones made so far still form the
        // new group.
        if (!m_track.editorHasRoom()) {
            m_track.raiseEditorLimitWarning();
            break;
        }
        BaseObject* clone = m_track.editorCloneObject(member);
        if (clone == nullptr)
            break;
        // The clone first joins the source's group as a copy of its member.
        m_track.addObject(clone, nullptr, member, true, false, true);
        clones.push_back(clone);
    }
    // addMembers pulls the clones out of the source group again. A source of three members grows
    // to six while cloning and is back at three afterwards.
    if (!clones.empty())
        group.addMembers(clones.data(), static_cast<int32_t>(clones.size()), false);
}

void GlueGroupManager::onObjectMoved(BaseObject* object)
{
    if (object == nullptr)
        return;
    if (GlueGroup* group = findGroup(object)) {
        // In the editor, a moved glue object takes its new place as the pose it is reset to.
        if (m_track.editorOutsideTestDrive() && (m_track.isPaused() || m_track.editorSimulatingSelectionMove())) {
            if (kz::BulletObject::isBulletObject(object))
                static_cast<kz::BulletObject*>(object)->setStartTransform(object->getPosition(), object->getScale(),
                                                                          object->getRotation());
        }
        if (BaseObject* handle = group->getHandle())
            m_track.applyObjectTransform(handle, object->getPosition(), object->getRotation(), object->getScale());
        return;
    }
    if (GlueGroup* group = findGroupByHandle(object)) {
        BaseObject* body = group->getBody();
        // The handle's place becomes the body's origin. It has to be set before setMode, whose
        // rebuild reads it as the fixed origin and re-places the members around it, so that they
        // stay put in the world.
        body->setPosition(object->getPosition());
        body->updateTransformMatrix();
        group->setMode(GlueGroup::ModeFixed);
        return;
    }
    GlueGroup* group = findGroupOfParent(object);
    if (group == nullptr)
        return;
    // Members moved together in the editor rebuild the group once, for the last of them.
    if (m_track.isEditorGameState() && m_track.editorToolMode() == 2 && group->getMode() != GlueGroup::ModeFixed &&
        m_track.editorSelectsLaterMember(object, group->getBody()))
        return;
    // The moved member is passed as the key: a fixed origin re-places this member alone, the other
    // modes place the whole group anew.
    group->recomputeCentreOfMass(object, false);
}

// Returns true when the object was a glue object, a handle or a member. Removing a glue object or
// its handle ends the group; removing a member leaves the group in place, even if it was the last
// one.
bool GlueGroupManager::onObjectRemoved(BaseObject* object)
{
    if (object == nullptr)
        return false;
    if (GlueGroup* group = findGroup(object)) {
        forget(group);
        // Members still under the body return to the track first: they are filed there and
        // would otherwise go with the body.
        kz::DynamicArray<BaseObject*> members;
        if (group->getMemberCount() > 0)
            group->dissolve(members);
        if (BaseObject* handle = group->getHandle())
            m_track.removeObject(handle, true, true);
        delete group;
        return true;
    }
    if (GlueGroup* group = findGroupByHandle(object)) {
        forget(group);
        // The handle is already on its way out; with the pointer cleared, the rebuild inside
        // dissolve no longer moves it.
        group->forgetHandle();
        kz::DynamicArray<BaseObject*> members;
        if (group->getMemberCount() > 0)
            group->dissolve(members);
        // The body's pointer is taken before the group is deleted. The group has left the maps by
        // now, so removing the body does not find it a second time.
        BaseObject* body = group->getBody();
        delete group;
        m_track.removeObject(body, true, true);
        return true;
    }
    if (GlueGroup* group = findGroupOfParent(object)) {
        group->removeMember(object);
        return true;
    }
    return false;
}

void GlueGroupManager::updateHandles()
{
    for (GlueGroup* group : m_groups) {
        BaseObject* handle = group->getHandle();
        if (handle == nullptr)
            continue;
        BaseObject* body = group->getBody();
        // The body's world pose is used, so handles follow a group that the simulation moves. The
        // body's scale is divided out of the rotation because the handle keeps its own.
        m_track.applyObjectTransform(handle, body->getTransformedPosition(),
                                     rotationWithoutScale(body->getTransformMatrix()), handle->getScale());
    }
}

void GlueGroupManager::setHandleVisibility(int32_t mode)
{
    for (GlueGroup* group : m_groups) {
        if (BaseObject* handle = group->getHandle())
            m_track.applyObjectVisibility(handle, mode);
    }
}

void GlueGroupManager::drawGlueLines()
{
    for (GlueGroup* group : m_groups) {
        BaseObject* body = group->getBody();
        const kz::Vector3<float> start = body->getTransformedPosition();
        for (int32_t i = 0; i < group->getMemberCount(); ++i)
            m_track.addGlueLine(start, getObjectWorldPosition(group->getMember(i), false), body, group->getMember(i));
    }
}

bool GlueGroupManager::write(kz::ByteWriter& out, const IndexTable& indices) const
{
    for (GlueGroup* group : m_groups) {
        // A group whose body has no index writes no record; read skips by the same test, which
        // keeps records and groups aligned.
        if (!indices.contains(group->getBody()))
            continue;
        // Members without an index are dropped before the count is written, so the count matches
        // the entries that follow. A record is one byte of mode, two of count and two per member:
        // two members make 7 bytes.
        std::vector<uint16_t> written;
        for (int32_t i = 0; i < group->getMemberCount(); ++i) {
            if (const int32_t* index = indices.find(group->getMember(i)))
                written.push_back(static_cast<uint16_t>(*index));
        }
        out.u8(static_cast<uint8_t>(group->getMode()));
        out.u16(static_cast<uint16_t>(written.size()));
        for (const uint16_t index : written)
            out.u16(index);
    }
    return out.ok();
}

bool GlueGroupManager::acceptsMember(BaseObject* object) const
{
    // Glue objects and handles are refused both by type and by map, so groups cannot be nested.
    const uint32_t type = typeIdOf(object);
    return object != nullptr && type != librarytypes::kGlueObject && type != librarytypes::kGlueHandle &&
           findGroup(object) == nullptr && findGroupByHandle(object) == nullptr;
}

int32_t GlueGroupManager::read(kz::ByteReader& in, BaseObject* const* objects, int32_t objectCount,
                               const IndexTable& indices, int32_t version)
{
    // A copy: a group emptied by a later record loses its glue object and leaves the table.
    std::vector<GlueGroup*> groups(m_groups.begin(), m_groups.end());
    std::vector<BaseObject*> bodies;
    for (GlueGroup* group : groups)
        bodies.push_back(group->getBody());
    for (size_t g = 0; g < groups.size(); ++g) {
        if (!indices.contains(bodies[g]))
            continue;
        const uint8_t first = in.u8();
        // Up to kLastFlagVersion the byte is a flag: non-zero means centre of mass and 0 means a
        // fixed origin. Later versions store the mode itself.
        const uint32_t mode = version > kLastFlagVersion ? first : (first != 0 ? GlueGroup::ModeCentreOfMass
                                                                               : GlueGroup::ModeFixed);
        const uint16_t count = in.u16();
        // Checked before the members are read: a count of 3 needs 6 more bytes. Groups from
        // earlier records keep what they were given when this fails.
        if (!in.need(2LL * count)) {
            KZ_LOG_WARNING("Glue group chunk ends inside a group of %u members.\n", count);
            return kReadError;
        }
        std::vector<BaseObject*> members;
        for (uint16_t i = 0; i < count; ++i) {
            const uint16_t index = in.u16();
            // An index past the end becomes null, which acceptsMember refuses.
            BaseObject* object = index < objectCount ? objects[index] : nullptr;
            bool repeated = false;
            for (BaseObject* member : members)
                repeated = repeated || member == object;
            // A refused entry has already been consumed, so reading goes on at the next index.
            if (!acceptsMember(object) || repeated) {
                KZ_LOG_WARNING("Glue group member %u skipped: not an object that can join.\n", index);
                continue;
            }
            members.push_back(object);
        }
        // Looked up again by body, since the pointer in groups may belong to a group deleted
        // meanwhile. This comes after the whole record is read, so skipping it leaves the stream
        // at the next record.
        GlueGroup* group = findGroup(bodies[g]);
        if (group == nullptr)
            continue; // emptied and removed by an earlier record
        // The mode is set before the members join, so the forced rebuild places the origin by it.
        // Forcing is needed because loading need not happen while the track counts as being
        // edited.
        group->setMode(mode);
        if (!members.empty())
            group->addMembers(members.data(), static_cast<int32_t>(members.size()), true);
    }
    return in.ok() ? 0 : kReadError;
}
