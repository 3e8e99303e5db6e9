#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzOrderedMap.h"

#include <cstdint>

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
}
class GlueGroup;
class Track;

// Every glue group of the track: finds the group of an object, follows the track's notices of
// objects that are added, moved and removed, keeps the handles on their glue objects and writes
// and reads the glue-group chunk of the track file.
class GlueGroupManager {
public:
    // Result of a chunk that cannot be read.
    static constexpr int32_t kReadError = 1025;
    // The chunk version up to which a group's record starts with a flag instead of its mode.
    static constexpr int32_t kLastFlagVersion = 2;

    // Objects being written or read, by object: their index in the file's object table.
    using IndexTable = kz::HashMap<kz::BaseObject*, int32_t>;
    // Groups by glue object, in the order they were registered.
    using GroupTable = kz::OrderedMap<kz::BaseObject*, GlueGroup*>;

    explicit GlueGroupManager(Track& track);
    ~GlueGroupManager();
    GlueGroupManager(const GlueGroupManager&) = delete;
    GlueGroupManager& operator=(const GlueGroupManager&) = delete;

    // Removes every handle from the track and destroys every group.
    void clear();

    GlueGroup* findGroup(kz::BaseObject* object) const;
    GlueGroup* findGroupByHandle(kz::BaseObject* object) const;
    // The group the object is a member of.
    GlueGroup* findGroupOfParent(kz::BaseObject* object) const;
    GlueGroup* findGroupOfObjectOrParent(kz::BaseObject* object) const;
    const GroupTable& getGroups() const { return m_groups; }

    void onObjectAdded(kz::BaseObject* object, kz::BaseObject* source);
    void onObjectMoved(kz::BaseObject* object);
    // True when the object was a glue object, a handle or a member.
    bool onObjectRemoved(kz::BaseObject* object);
    // Every handle takes its glue object's world pose.
    void updateHandles();
    void setHandleVisibility(int32_t mode);
    void drawGlueLines();

    // The body of the glue-group chunk: per written group its mode, then its written members'
    // indices.
    bool write(kz::ByteWriter& out, const IndexTable& indices) const;
    // 0, or kReadError when the chunk ends inside a record. Indices outside the object table,
    // naming a glue object or a handle, or read twice for a group are skipped with a warning.
    int32_t read(kz::ByteReader& in, kz::BaseObject* const* objects, int32_t objectCount, const IndexTable& indices,
                 int32_t version);

    static uint32_t typeIdOf(const kz::BaseObject* object);
    // Whether the object may become a member of a group read from a file.
    bool acceptsMember(kz::BaseObject* object) const;

private:
    void copyGroup(GlueGroup& group, GlueGroup& source, kz::BaseObject* body, kz::BaseObject* sourceBody);
    void enter(GlueGroup* group);
    void forget(GlueGroup* group);

    Track& m_track;
    GroupTable m_groups;
    kz::HashMap<kz::BaseObject*, GlueGroup*> m_handles;
};
