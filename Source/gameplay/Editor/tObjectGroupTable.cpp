/*
 * Keeps track of which objects are grouped together. m_groups owns the groups and m_groupOfObject
 * leads from an object to its group, so both must change along with a group's member list.
 * leaveGroup is the common way out of a group and may delete it. Copies of grouped objects wait in
 * m_pendingCopies until formCopiedGroups, and write and read carry the groups through a save as
 * object indices.
 */
#include "Source/gameplay/Editor/tObjectGroupTable.h"

#include "Source/gameplay/Editor/tObjectGroup.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <utility>

ObjectGroupTable::~ObjectGroupTable()
{
    clear();
}

void ObjectGroupTable::clear()
{
    for (ObjectGroup* group : m_groups)
        delete group;
    // The other containers refer to the same groups, so all three are emptied together.
    m_groups.clear();
    m_groupOfObject.reset();
    m_pendingCopies.clear();
}

ObjectGroup* ObjectGroupTable::onObjectAdded(kz::BaseObject* object, kz::BaseObject* source)
{
    ObjectGroup* group = source != nullptr ? findGroup(source) : nullptr;
    if (group == nullptr)
        return nullptr;
    // Copies are gathered under the group of their source, so copying members of two groups at
    // once later gives two separate groups.
    if (MemberList* copies = m_pendingCopies.find(group)) {
        copies->pushBack(object);
    } else {
        MemberList first(2);
        first.pushBack(object);
        m_pendingCopies.insert(group, std::move(first));
    }
    return group;
}

void ObjectGroupTable::formCopiedGroups()
{
    // A single copy stays ungrouped. createGroup does not touch m_pendingCopies, so the list can
    // be walked while groups are made.
    for (const MemberList& copies : m_pendingCopies)
        if (copies.getCount() > 1)
            createGroup(copies);
    m_pendingCopies.clear();
}

void ObjectGroupTable::removeObject(kz::BaseObject* object)
{
    forgetPendingCopy(object);
    leaveGroup(object);
}

void ObjectGroupTable::leaveGroup(kz::BaseObject* object)
{
    ObjectGroup* group = findGroup(object);
    if (group == nullptr)
        return;
    // The lookup entry goes first, and group must not be used after dissolveIfSmall, which may
    // have deleted it.
    m_groupOfObject.erase(object);
    group->removeMember(object);
    dissolveIfSmall(group);
}

ObjectGroup* ObjectGroupTable::createGroup(const MemberList& members)
{
    auto* group = new ObjectGroup();
    for (kz::BaseObject* object : members) {
        if (object == nullptr || group->contains(object))
            continue;
        // A full group refuses quietly here: the object keeps the group it has.
        if (group->getCount() >= ObjectGroup::kMaxMembers)
            break;
        // Leaving can dissolve the old group: taking two objects out of a group of three also
        // frees the third.
        leaveGroup(object);
        group->addObject(object);
        m_groupOfObject.insert(object, group);
    }
    m_groups.insert(group, group);
    return group;
}

void ObjectGroupTable::removeObjects(const MemberList& members)
{
    for (kz::BaseObject* object : members)
        leaveGroup(object);
}

bool ObjectGroupTable::isWholeGroup(const MemberList& members) const
{
    // Matching counts and a shared group together prove the lists equal, provided the caller names
    // no object twice.
    if (members.getCount() < 2)
        return false;
    const ObjectGroup* group = findGroup(members[0]);
    if (group == nullptr || group->getCount() != members.getCount())
        return false;
    for (kz::BaseObject* object : members)
        if (findGroup(object) != group)
            return false;
    return true;
}

// A copy that leaves the track before the copy completes forms no group.
void ObjectGroupTable::forgetPendingCopy(kz::BaseObject* object)
{
    for (MemberList& copies : m_pendingCopies) {
        for (int i = 0; i < copies.getCount(); ++i) {
            if (copies[i] != object)
                continue;
            // Later copies move down one place, which keeps the order they were made in.
            for (int j = i + 1; j < copies.getCount(); ++j)
                copies[j - 1] = copies[j];
            copies.truncate(copies.getCount() - 1);
            return;
        }
    }
}

void ObjectGroupTable::dissolveIfSmall(ObjectGroup* group)
{
    if (group->getCount() > 1)
        return;
    // The remaining member's entry must go before the group is deleted, or findGroup would still
    // return it.
    if (kz::BaseObject* last = group->getFirstMember())
        m_groupOfObject.erase(last);
    destroyGroup(group);
}

void ObjectGroupTable::destroyGroup(ObjectGroup* group)
{
    m_groups.erase(group);
    delete group;
}

void ObjectGroupTable::write(kz::ByteWriter& out, const TrackLoader::ObjectIndexMap& indices) const
{
    // Only members the save holds are written; a group with none of them is left out. Records
    // follow the order the groups were made in.
    kz::DynamicArray<kz::DynamicArray<uint16_t>> records;
    // Records are gathered before anything is written because the group count comes first. Each
    // record is then a member count followed by its indices, all 16 bits wide.
    for (const ObjectGroup* group : m_groups) {
        kz::DynamicArray<uint16_t> saved;
        for (kz::BaseObject* member : group->getMembers())
            if (const int32_t* index = indices.find(member))
                saved.pushBack(static_cast<uint16_t>(*index));
        // A group with a single saved member is still written; read skips such a record.
        if (!saved.isEmpty())
            records.pushBack(std::move(saved));
    }
    out.u16(static_cast<uint16_t>(records.getCount()));
    for (const kz::DynamicArray<uint16_t>& record : records) {
        out.u16(static_cast<uint16_t>(record.getCount()));
        for (uint16_t index : record)
            out.u16(index);
    }
}

void ObjectGroupTable::read(kz::ByteReader& in, kz::BaseObject* const* objects, int32_t objectCount)
{
    const uint16_t groups = in.u16();
    for (uint16_t g = 0; g < groups && in.ok(); ++g) {
        const uint16_t count = in.u16();
        MemberList members(2);
        kz::HashMap<kz::BaseObject*, uint8_t> seen;
        for (uint16_t i = 0; i < count && in.ok(); ++i) {
            const uint16_t index = in.u16();
            // An index is used only if the read succeeded and it lies within the loaded objects;
            // otherwise the entry is skipped and reading goes on with the next.
            kz::BaseObject* object = in.ok() && index < objectCount ? objects[index] : nullptr;
            if (object != nullptr && !seen.contains(object)) {
                seen.insert(object, 1);
                members.pushBack(object);
            }
        }
        // A record cut short by the body's end creates nothing; the chunk's size check reports it.
        if (in.ok() && members.getCount() > 1)
            createGroup(members);
    }
}
