#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/managers/tObjectRecordList.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/managers/tPhysicsConnectionPresets.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"

#include <cstdint>
#include <vector>

class CameraRecordObjects;
class Track;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

// The track's physics connections, one per connection object, in the order of the PHY chunk's
// records; which connections use a body, and which connection a pivot object belongs to; and
// the preset collection.
class PhysicsConnectionManager {
public:
    using Connections = kz::DynamicArray<PhysicsConnection*>;

    // Library type id of a connection object, and of the glue boxes whose member records name
    // the object they stand for.
    // The highest chunk version read; the one written.
    static constexpr int32_t kLastChunkVersion = 61;
    static constexpr int32_t kChunkVersion = PhysicsConnection::kRecordVersion;

    // Reads the preset collection.
    explicit PhysicsConnectionManager(Track& track);
    // With a collection already read (tests, tools).
    PhysicsConnectionManager(Track& track, PhysicsConnectionPresets presets);
    ~PhysicsConnectionManager();
    PhysicsConnectionManager(const PhysicsConnectionManager&) = delete;
    PhysicsConnectionManager& operator=(const PhysicsConnectionManager&) = delete;

    Track& getTrack() const { return m_track; }
    const PhysicsConnectionPresets& getPresets() const { return m_presets; }
    void listCategories(kz::DynamicArray<uint32_t>& keys, kz::DynamicArray<kz::String>& names) const
    {
        m_presets.listCategories(keys, names);
    }
    void listPresets(uint32_t category, kz::DynamicArray<uint32_t>& keys, kz::DynamicArray<kz::String>& names) const
    {
        m_presets.listPresets(category, keys, names);
    }

    void clear();
    // A connection object gets a connection: a copy of the source's when it has one. A second
    // connection of one owner replaces the first, which is destroyed.
    PhysicsConnection* onObjectAdded(kz::BaseObject* object, kz::BaseObject* source);
    void removeObject(kz::BaseObject* object);
    void onObjectMoved(kz::BaseObject* object);
    void restoreAllPivots(bool partialReset);
    void resetAll(bool partialReset);
    void disableMasters();
    void applyPivotVisibility(int32_t mask);
    bool isObjectAnchored(kz::BaseObject* object) const;
    // Each editor frame while no reset runs (Editor::updateEditorIcons).
    void pivotsFromFrames();
    // Each connection's editor lines to the track renderer's line batches; nothing without a
    // renderer.
    void drawDebugLines() const;
    // Every connection of the object switched on again (after its bodies were rebuilt).
    void reenableConnectionsOf(kz::BaseObject* object) const;
    // The object joins a glue group: each end fixed to it is fixed to the group's body instead,
    // or let go when the connection's other end is that body.
    void refixToBody(kz::BaseObject* member, kz::BaseObject* body);
    // The constraints of the object's connections are built again (its bodies changed); with
    // restPose the connections also return to their rest pose.
    void rebuildConnectionsOf(kz::BaseObject* object, bool restPose) const;

    // The ends of connections that an object being rebuilt lets go of: the side and the place
    // of its body among the object's unconstrained bodies.
    struct DetachedEnd {
        PhysicsConnection* connection;
        int32_t side;
        int32_t bodyIndex;
    };
    using DetachedEnds = std::vector<DetachedEnd>;
    // Lets the object's bodies go; null when no connection holds them.
    DetachedEnds* detachEnds(kz::BaseObject* object);
    // Fixes each end to the body at the same place of the rebuilt object (none when it has fewer
    // bodies), then deletes the list. Ends of connections gone meanwhile are skipped.
    void reattachEnds(kz::BaseObject* object, DetachedEnds* ends, bool recompute);

    void writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    void readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

    PhysicsConnection* findConnection(kz::BaseObject* owner) const { return m_connections.find(owner); }
    PhysicsConnection* findConnectionByPivot(kz::BaseObject* pivot) const { return m_pivotIndex.findValue(pivot); }
    bool isPivot(kz::BaseObject* object) const { return m_pivotIndex.contains(object); }
    void registerPivot(kz::BaseObject* pivot, PhysicsConnection* connection) { m_pivotIndex.insert(pivot, connection); }
    void unregisterPivot(kz::BaseObject* pivot) { m_pivotIndex.erase(pivot); }
    void linkTarget(PhysicsConnection* connection, kz::BaseObject* body);
    void unlinkTarget(PhysicsConnection* connection, kz::BaseObject* body);
    // Appends the connections of the object's bodies (twice for one that uses two of them).
    bool collectConnections(kz::BaseObject* object, Connections& out) const;
    // When the object is target 0 (tried first) or target 1 of a pasted connection object's
    // connection, the same-numbered target of its copy's connection; else the object.
    kz::BaseObject* pastedTargetOf(kz::BaseObject* object, const kz::DynamicArray<kz::BaseObject*>& copies,
                                   const kz::DynamicArray<kz::BaseObject*>& sources, int32_t count) const;
    void retargetCopies(const kz::DynamicArray<kz::BaseObject*>& newObjects,
                        const kz::DynamicArray<kz::BaseObject*>& oldObjects);
    const kz::List<PhysicsConnection*>& getConnections() const { return m_connections.list(); }

private:
    void unlinkBoth(PhysicsConnection* connection);

    Track& m_track;
    PhysicsConnectionPresets m_presets;
    kz::HashMap<kz::BaseObject*, PhysicsConnection*> m_pivotIndex;
    kz::HashMap<kz::BaseObject*, Connections> m_targetLinks;
    ObjectRecordList<PhysicsConnection> m_connections;
};
