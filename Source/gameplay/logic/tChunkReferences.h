#pragma once

#include <cstdint>

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

namespace TriggerSystem {

// What a node's record in the trigger-system chunk needs of the track file around it: the saving
// side's table, the reading side's object table and the objects the load created, the file's own
// reference encoding, and the chunk's warnings (each fault is logged once per chunk, so a damaged
// file does not flood the log).
class ChunkReferences {
public:
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kFormatError = 1025;

    enum Fault : uint32_t {
        FaultExtraOutputs = 1u << 0,   // an old sender record lists more outputs than the node has
        FaultIndexOutside = 1u << 1,   // an old sender record names an index outside the table
        FaultZeroInterval = 1u << 2,   // an interval trigger of interval 0
        FaultPropertyCode = 1u << 3,   // a binding names a property code outside 0..466
    };

    virtual ~ChunkReferences() = default;

    // ---- Saving ----
    // The object is in the save table: its node writes a record.
    virtual bool isSaved(kz::BaseObject* object) const = 0;
    // The saved objects in the save table's order, which is the order a load creates them in.
    virtual int32_t getSavedCount() const = 0;
    virtual kz::BaseObject* getSavedObject(int32_t index) const = 0;
    virtual bool canWriteReference(kz::BaseObject* object) const = 0;
    // null, or an object the save cannot name, is written as no object.
    virtual void writeReference(kz::ByteWriter& out, kz::BaseObject* object) const = 0;

    // ---- Reading ----
    // The object was created by the load being read: its node reads a record.
    virtual bool isLoaded(kz::BaseObject* object) const = 0;
    // null for no object or one the file names but the track does not hold.
    virtual kz::BaseObject* readReference(kz::ByteReader& in) const = 0;
    // The file's object table entry, null outside the table.
    virtual kz::BaseObject* tableObject(int32_t index) const = 0;

    // Logs the fault's warning the first time it is reported for this chunk.
    void warnOnce(Fault fault);

private:
    uint32_t m_warned = 0;
};

} // namespace TriggerSystem
