#pragma once

#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzOrderedMap.h"

#include <cstdint>

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
}
class ObjectGroup;

// The track's named object groups: sets of objects the player grouped in the editor. An object
// belongs to at most one group; a group that drops below two members dissolves. Copies of
// grouped objects form groups of their own once the copy is complete. Saved in the GRP chunk.
class ObjectGroupTable {
public:
    using MemberList = kz::DynamicArray<kz::BaseObject*>;

    ObjectGroupTable() = default;
    ~ObjectGroupTable();
    ObjectGroupTable(const ObjectGroupTable&) = delete;
    ObjectGroupTable& operator=(const ObjectGroupTable&) = delete;

    // Every group goes.
    void clear();
    // An object entered the track as a copy of source: a grouped source's copy waits for
    // formCopiedGroups. Answers the source's group, or null.
    ObjectGroup* onObjectAdded(kz::BaseObject* object, kz::BaseObject* source);
    // The copies of each group's members, when more than one, form a new group.
    void formCopiedGroups();
    // An object left the track.
    void removeObject(kz::BaseObject* object);
    // A new group of the members (each taken out of its old group first). Members past the
    // group's limit stay where they were.
    ObjectGroup* createGroup(const MemberList& members);
    // The members leave their groups; a group left with one member dissolves.
    void removeObjects(const MemberList& members);
    ObjectGroup* findGroup(kz::BaseObject* object) const { return m_groupOfObject.findValue(object); }
    // True when the members, more than one, are exactly one group.
    bool isWholeGroup(const MemberList& members) const;
    int getGroupCount() const { return m_groups.getCount(); }

    // The GRP body: the groups with their members that the save numbers.
    void write(kz::ByteWriter& out, const TrackLoader::ObjectIndexMap& indices) const;
    // Groups of the loaded objects; bad indices and records of fewer than two objects are skipped.
    void read(kz::ByteReader& in, kz::BaseObject* const* objects, int32_t objectCount);

private:
    void destroyGroup(ObjectGroup* group);
    void forgetPendingCopy(kz::BaseObject* object);
    // The object leaves its group, which dissolves when fewer than two members remain.
    void leaveGroup(kz::BaseObject* object);
    // Dissolves the group when fewer than two members remain.
    void dissolveIfSmall(ObjectGroup* group);

    // Every group, owned, in the order of creation.
    kz::OrderedMap<ObjectGroup*, ObjectGroup*> m_groups;
    kz::HashMap<kz::BaseObject*, ObjectGroup*> m_groupOfObject;
    // Per group of a copied object, the copies made since the last formCopiedGroups.
    kz::OrderedMap<ObjectGroup*, MemberList> m_pendingCopies;
};
