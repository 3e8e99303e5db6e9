// Object chunks of versions 5 to P, as older track and object-group files carry them. One reader
// walks the layout row of the chunk's version: the header records and transform planes, the
// creation steps that turn the stored game flags into the current ones, then the sections.
#include "Source/gameplay/trackfile/tTrackLoaderObjectsOld.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/gameplay/trackfile/tTrackLoaderBodies.h"
#include "Source/gameplay/trackfile/tTrackLoaderObjectParts.h"
#include "Source/gameplay/trackfile/tTrackLoaderTriggerReferences.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzQuaternion.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <cmath>
#include <limits>
#include <vector>

namespace old_object_chunks {

using kz::BaseObject;
using kz::BulletObject;

// These types get the physics-off flag in the NoPhysicsWide step although they need not be
// switchable. NoPhysicsArea, the step of row P, tests for the area condition alone.
constexpr uint32_t kPhysicsLessTypes[] = {librarytypes::kAreaCondition, librarytypes::kDrivingLinePoint,
                                          librarytypes::kAreaClear, librarytypes::kOneShotSound};
// Flags-word bit that remembers a physics-off the file asked for itself.
constexpr uint16_t kFlagKeptPhysicsOff = 0x0100;
// Close to 1/255, so a stored byte 255 gives about 1.0 and 128 gives about 0.502.
constexpr float kByteToUnit = 0.003921569f;
// Position and rotation: seven f32 planes.
constexpr int kPlaneBytes = 7 * 4;
// A value that a record does not hold, or that was not a number.
constexpr float kAbsent = std::numeric_limits<float>::quiet_NaN();

// Infinities count as absent as well as NaN, so neither can reach a body or the object's data.
bool present(float value) { return std::isfinite(value); }

// One physics record, absent fields left as kAbsent or -1.
struct PhysicsRecord {
    // Named mass in the record but applied as the density of the body, both in its settings block
    // and through setDensity.
    float mass = kAbsent;
    float friction = kAbsent;
    float restitution = kAbsent;
    float angularDamping = kAbsent;
    float linearDamping = kAbsent;
    float gravityY = kAbsent;
    // Buoyancy, hit points and force factor go to the object's TrackObjectData in applyPhysics;
    // applyToBody does not look at them.
    float buoyancy = kAbsent;
    float hitPoints = kAbsent;
    float forceFactor = kAbsent;
    // Three states for this and the next two fields: -1 when the row does not store the value,
    // otherwise the stored 0 or 1. Code must test for -1 first, since it would pass as true.
    int worldGravity = -1;
    int globalDamping = -1;
    int enabled = -1;
};

// The flags mean "custom" while the stored value means "use the world's", so the sense is
// inverted: 1 leaves the flag cleared, 0 clears and sets it again, and -1 leaves the body as it
// was.
void setPhysicsFlag(BulletObject* body, uint8_t flag, int useWorld)
{
    if (useWorld < 0)
        return;
    body->removePhysicsFlags(flag);
    if (useWorld == 0)
        body->addPhysicsFlags(flag);
}

// The record's values on one rigid body; bodies keep sharing their settings until a stored value
// really differs from them.
void applyToBody(BulletObject* body, const PhysicsRecord& record)
{
    const BulletObject::BulletObjectData* own = body->getBulletData();
    // The comparison is exact and covers just the three values written to the block below. A body
    // without settings skips the block but still gets the setter calls that follow.
    if (own != nullptr && ((present(record.mass) && own->m_density != record.mass) ||
                           (present(record.angularDamping) && own->m_angularDamping != record.angularDamping) ||
                           (present(record.linearDamping) && own->m_linearDamping != record.linearDamping))) {
        body->makeDataUnique();
        // The pointer is fetched again because the one in own was taken before the split and may
        // still be the block shared with other bodies. Writing through it would change those too.
        BulletObject::BulletObjectData* unique = body->getBulletData();
        if (present(record.mass))
            unique->m_density = record.mass;
        if (present(record.angularDamping))
            unique->m_angularDamping = record.angularDamping;
        if (present(record.linearDamping))
            unique->m_linearDamping = record.linearDamping;
    }
    if (present(record.mass))
        body->setDensity(record.mass);
    if (present(record.friction))
        body->setFriction(record.friction);
    if (present(record.restitution))
        body->setRestitution(record.restitution);
    // The record holds only the vertical component; x and z become zero.
    if (present(record.gravityY))
        body->setGravity(kz::Vector3<float>(0.0f, record.gravityY, 0.0f));
    setPhysicsFlag(body, BulletObject::CustomGravity, record.worldGravity);
    setPhysicsFlag(body, BulletObject::CustomDamping, record.globalDamping);
    body->applyPhysicsSettings();
    // Only the contact-response bit changes and the other flag bits are carried over. Without a
    // stored value the body keeps the state the creation steps gave it.
    if (record.enabled >= 0) {
        const uint16_t flags = body->getFlags();
        body->setFlags(record.enabled != 0 ? static_cast<uint16_t>(flags & ~kz::OBJECT_FLAG_NO_CONTACT_RESPONSE)
                                           : static_cast<uint16_t>(flags | kz::OBJECT_FLAG_NO_CONTACT_RESPONSE));
    }
}

bool isSerializedObject(const BaseObject* object)
{
    return object->getType() == kz::OBJECT_TYPE_GRAPHICS && object->getSubType() == kz::OBJECT_TYPE_SERIALIZED;
}

} // namespace old_object_chunks

// Reads one old object chunk through its layout row. Lives for one call.
class OldObjectChunkReader {
    using BaseObject = kz::BaseObject;
    using BulletObject = kz::BulletObject;
    using Layout = old_object_chunks::Layout;
    using Section = old_object_chunks::Section;
    using Step = old_object_chunks::Step;

public:
    // The group is dropped for rows that do not take one, so later code need only test m_group for
    // null. The replaced count is noted here because the byte reader counts across chunks, and
    // report() wants this chunk's share.
    OldObjectChunkReader(TrackLoader& loader, const Layout& layout, kz::ByteReader& in, bool dryRun, ObjectGroup* group)
        : m_loader(loader), m_track(loader.m_track), m_layout(layout), m_in(in), m_dryRun(dryRun),
          m_group(layout.takesGroup ? group : nullptr), m_replacedBefore(in.replacedCount())
    {
        // A stored float that is not a number keeps the field's value.
        m_in.setNonFinite(kz::NonFinite::Replace);
    }
    // The byte reader outlives this object, so the mode is put back on every way out, failed reads
    // included.
    ~OldObjectChunkReader() { m_in.setNonFinite(kz::NonFinite::Keep); }
    // A copy would reset the mode of the shared byte reader when it is destroyed, while the first
    // object might still be reading.
    OldObjectChunkReader(const OldObjectChunkReader&) = delete;
    OldObjectChunkReader& operator=(const OldObjectChunkReader&) = delete;

    // Reads the body, then reports, also after a failure. The size matters only to rows with
    // sizeCheck, which is P alone; for the others the reader stays where the body ended.
    int read(uint32_t size)
    {
        const long long start = m_in.position();
        const int result = readBody();
        report();
        if (result != TrackLoader::kOk || !m_layout.sizeCheck)
            return result;
        // Summed in 64 bits, since a 32-bit size added to the position could overflow.
        const long long end = start + size;
        const long long at = m_in.position();
        if (at == end)
            return TrackLoader::kOk;
        // A body that ended early is still an error, but the reader is moved to the chunk's end
        // first. With start 100, size 50 and position 140 it skips 10 bytes and then returns
        // kFormatError. After an overrun it stays where it is.
        if (at < end && end - at <= m_in.remaining())
            m_in.skip(static_cast<int>(end - at));
        return TrackLoader::kFormatError;
    }

private:
    // The header record and transform of one stored object.
    struct Stored {
        // The defaults here are what a field keeps when its stored float is not a number. This
        // works per component: a bad w alone leaves 1 beside the stored x, y and z.
        uint32_t type = 0;
        uint32_t variation = 0;
        uint16_t flags = 0;
        float buoyancy = old_object_chunks::kAbsent;
        kz::Vector3<float> position{0.0f, 0.0f, 0.0f};
        kz::Quaternion<float> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    };

    int readBody()
    {
        const int count = m_in.u16();
        // Section records name objects by index into this list, so it must be emptied before this
        // chunk's objects are made. Entries from an earlier chunk would otherwise take the
        // records. A dry run empties it too.
        m_loader.clearLoadedObjects();
        // The whole table is checked before anything is allocated. Row P needs 10 header bytes and
        // 28 transform bytes per object, so 100 objects need 3800 bytes.
        if (!m_in.need(static_cast<long long>(count) * (m_layout.headerBytes() + old_object_chunks::kPlaneBytes)))
            return TrackLoader::kFormatError;
        std::vector<Stored> stored(static_cast<size_t>(count));
        readTable(stored);
        // All objects must exist before the first section, as any record may name any of them. A
        // dry run only checks the types and then walks the sections without objects.
        const int created = m_dryRun ? checkTypes(stored) : createObjects(stored);
        if (created != TrackLoader::kOk)
            return created;
        // Unused slots of a row are zero, which is End. A chunk with no objects still has its
        // sections read.
        for (const Section section : m_layout.sections) {
            if (section == Section::End)
                break;
            if (!readSection(section) || !m_in.ok())
                return TrackLoader::kFormatError;
        }
        return m_in.ok() ? TrackLoader::kOk : TrackLoader::kFormatError;
    }

    // Header records lie one after another, but the transforms are stored as planes: for two
    // objects the order is x0 x1 y0 y1 z0 z1, then the four rotation components in the same way.
    // The loops must keep the component outside and the object inside.
    void readTable(std::vector<Stored>& stored)
    {
        for (Stored& object : stored) {
            object.type = m_in.u32();
            object.variation = m_in.u32();
            object.flags = m_layout.flagBytes == 2 ? m_in.u16() : m_in.u8();
            if (m_layout.headerBuoyancy)
                m_in.readF32(object.buoyancy);
        }
        // Indexing from x relies on the components lying next to each other in memory as floats,
        // in stored order.
        for (int axis = 0; axis < 3; ++axis)
            for (Stored& object : stored)
                m_in.readF32((&object.position.x)[axis]);
        for (int component = 0; component < 4; ++component)
            for (Stored& object : stored)
                m_in.readF32((&object.rotation.x)[component]);
    }

    // The first type the library lacks fails the chunk; nothing is made.
    int checkTypes(const std::vector<Stored>& stored)
    {
        auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
        for (const Stored& object : stored)
            if (library == nullptr || library->findEntry(object.type, false) == nullptr)
                return TrackLoader::kFormatError;
        return TrackLoader::kOk;
    }

    // Stops at the first entry for which not even a placeholder comes back. Objects made before it
    // have by then been passed to objectLoaded and the group.
    int createObjects(const std::vector<Stored>& stored)
    {
        for (const Stored& entry : stored) {
            BaseObject* object = m_loader.createOrPlaceholder(entry.type, entry.variation);
            if (object == nullptr)
                return TrackLoader::kFormatError;
            object->setPosition(entry.position);
            object->setRotation(entry.rotation);
            runSteps(object, entry);
            m_loader.objectLoaded(object);
            if (m_group != nullptr)
                m_group->addObject(object);
        }
        return TrackLoader::kOk;
    }

    void runSteps(BaseObject* object, const Stored& entry)
    {
        namespace parts = track_loader_objects;
        TrackObjectData* data = TrackObjectData::of(object);
        // Stands in for the flags word of an object without TrackObjectData. The steps then run
        // the same way and still switch physics or activity, while the resulting flags are
        // dropped.
        uint16_t own = 0;
        uint16_t& flags = data != nullptr ? data->flags : own;
        const bool switchable = (parts::entryFlags(object) & parts::kKindSwitchable) != 0;
        // The steps share one flags word, so their order within a row matters. No row fills all
        // nine slots, so End is always reached.
        for (const Step step : m_layout.steps) {
            switch (step) {
            case Step::End:
                return;
            case Step::StoreLow7:
                // Drops bit 7 and, in the rows with two flag bytes, the high byte: 0x0141 becomes
                // 0x0041. A stored kept-physics-off bit therefore does not survive this step, but
                // does survive StoreAll.
                flags = static_cast<uint16_t>(entry.flags & 0x7F);
                break;
            case Step::StoreAll:
                flags = entry.flags;
                break;
            case Step::NoPhysicsWide:
                // Sets only the flag. The bodies are switched off by a later NoPhysicsKeep or
                // NoPhysicsPlain, in the rows that have one.
                if (switchable || parts::isOneOf(entry.type, old_object_chunks::kPhysicsLessTypes))
                    flags |= TrackObjectData::FlagPhysicsOff;
                break;
            case Step::NoPhysicsArea:
                if (entry.type == librarytypes::kAreaCondition)
                    flags |= TrackObjectData::FlagPhysicsOff;
                break;
            case Step::Visibility: {
                // A definition without the value counts as every bit set.
                const kz::DBValue* value = ObjectProperty::getValueForObject(object, ObjectKeys::gameVisibilityFlag);
                // Only bit 0 counts: a value of 6 ghosts the object and 7 does not. The step never
                // clears a ghosted bit that came from the file.
                if (value != nullptr && (value->getUInt() & 1u) == 0)
                    flags |= TrackObjectData::FlagGhosted;
                break;
            }
            case Step::PhysicsState:
                // Comes before NoPhysicsFromBody in every row that has both, so that step reads
                // the bodies as this call left them.
                if ((flags & TrackObjectData::FlagDynamic) != 0)
                    m_track.updateObjectPhysicsState(object, true, false, false);
                break;
            case Step::NoPhysicsFromBody: {
                kz::ObjectList bodies;
                object->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false,
                                             kz::OBJECT_VARIATION_ALL);
                // The first body decides for the whole object; an object without bodies keeps its
                // flags.
                if (bodies.getCount() > 0 && (bodies[0]->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0)
                    flags |= TrackObjectData::FlagPhysicsOff;
                break;
            }
            case Step::NoPhysicsKeep: {
                // With ghosted as 0x0008 and physics-off as 0x0040, a stored 0x0008 ends as 0x0048
                // without the kept bit, 0x0040 as 0x0140 and 0x0048 as 0x0148. This must run
                // before Toggle and Activate, which clear the ghosted bit of switchable objects.
                bool keep = true;
                if ((flags & TrackObjectData::FlagGhosted) != 0) {
                    keep = (flags & TrackObjectData::FlagPhysicsOff) != 0;
                    flags |= TrackObjectData::FlagPhysicsOff;
                }
                if ((flags & TrackObjectData::FlagPhysicsOff) != 0) {
                    GameUtils::setPhysicsEnabledRecursive(object, false);
                    if (keep)
                        flags |= old_object_chunks::kFlagKeptPhysicsOff;
                }
                break;
            }
            case Step::NoPhysicsPlain:
                // Takes the flag as it stands after the earlier steps; a ghosted bit does not
                // imply physics-off here.
                if ((flags & TrackObjectData::FlagPhysicsOff) != 0)
                    GameUtils::setPhysicsEnabledRecursive(object, false);
                break;
            case Step::Toggle:
                // For switchable objects the ghosted bit means off: 0x0008 becomes 0, and 0
                // becomes 0x0002. It must run before Activate, which reads the effect bit set
                // here. A ghosted bit added by Visibility counts as well.
                if (switchable) {
                    if ((flags & TrackObjectData::FlagGhosted) != 0)
                        flags &= static_cast<uint16_t>(~TrackObjectData::FlagGhosted);
                    else
                        flags |= TrackObjectData::FlagEffectOn;
                }
                break;
            case Step::Activate:
            case Step::ActivateOrLoop:
                if (switchable) {
                    GameUtils::setObjectActive(object, (flags & TrackObjectData::FlagEffectOn) != 0);
                    GameUtils::setFlag16(flags, false, TrackObjectData::FlagGhosted);
                } else if (step == Step::ActivateOrLoop) {
                    flags |= TrackObjectData::FlagLooping;
                }
                break;
            case Step::HeaderBuoyancy:
                // The rows with this step have no buoyancy in their physics records, so neither
                // value can overwrite the other.
                if (data != nullptr && old_object_chunks::present(entry.buoyancy))
                    data->buoyancy = entry.buoyancy;
                break;
            }
        }
    }

    // The object a record names; null in a dry run and for an index naming none, which is
    // counted for the chunk's warning.
    BaseObject* target(uint16_t index)
    {
        // Not counted, because a dry run has no objects and every record would look skipped.
        // Callers must read the whole record even when they get null, or the next record would
        // start at the wrong byte.
        if (m_dryRun)
            return nullptr;
        const TrackLoader::ObjectList& objects = m_loader.m_loadedObjects;
        if (index < objects.getCount() && objects[index] != nullptr)
            return objects[index];
        ++m_skippedRecords;
        return nullptr;
    }

    template <typename ReadRecord>
    bool records(ReadRecord readRecord)
    {
        const int count = m_in.u16();
        // Stops as soon as the reader fails, so a count larger than the data does not run on.
        for (int r = 0; r < count && m_in.ok(); ++r)
            readRecord();
        return m_in.ok();
    }

    bool readSection(Section section)
    {
        switch (section) {
        case Section::Property:
            return records([&] { readPropertyRecord(); });
        case Section::ControlPoints:
            return readControlPoints();
        case Section::TriggerSystem:
            return readTriggerSystem();
        case Section::Physics:
            return records([&] { readPhysicsRecord(); });
        case Section::Light:
            return records([&] { readLightRecord(); });
        case Section::ForceFactor:
            return records([&] {
                BaseObject* object = target(m_in.u16());
                // A stored value that is not a number leaves the neutral factor 1. Rows G to K
                // carry this value in the physics record instead.
                float factor = 1.0f;
                m_in.readF32(factor);
                if (TrackObjectData* data = TrackObjectData::of(object))
                    data->objectFactor = factor;
            });
        case Section::Scale:
            return records([&] {
                BaseObject* object = target(m_in.u16());
                float scale = 1.0f;
                m_in.readF32(scale);
                // For other types the scale is read and dropped. Position and rotation are passed
                // back unchanged, as the call takes the whole transform.
                if (object != nullptr &&
                    track_loader_objects::isOneOf(TrackLoader::typeIdOf(object), librarytypes::kScalableTypes))
                    m_track.applyObjectTransform(object, object->getPosition(), object->getRotation(),
                                                 kz::Vector3<float>(scale, scale, scale));
            });
        case Section::End:
            break;
        }
        return true;
    }

    // The record always ends where its byte count says, whatever the object made of the data.
    void readPropertyRecord()
    {
        BaseObject* object = target(m_in.u16());
        const uint32_t bytes = m_in.u32();
        // Must come before the cast and the allocation, so that a byte count beyond the data
        // reserves no memory.
        if (!m_in.need(bytes))
            return;
        const int length = static_cast<int>(bytes);
        if (object == nullptr || !old_object_chunks::isSerializedObject(object)) {
            m_in.skip(length);
            return;
        }
        std::vector<unsigned char> data(bytes);
        m_in.bytes(data.data(), length);
        // The object reads from a copy, so it cannot move the chunk's reader however much it
        // takes. The vector owns the memory and must outlive the stream.
        kz::MemoryStream stream(data.data(), length, kz::BaseStream::FLAG_NOT_OWNER);
        // Swapping is needed when the chunk's byte order is not little-endian, as the copied bytes
        // are still in file order.
        stream.setByteSwap(m_in.order() != kz::ByteOrder::Little);
        object->readProperties(stream, true);
    }

    // A real load reads one entry for every point of the driving line that has a control handle,
    // whatever the count says; a dry run reads the count's entries.
    bool readControlPoints()
    {
        const int count = m_in.u8();
        if (m_dryRun) {
            // An entry is one byte, plus four for the length if it is not automatic. Three entries
            // with one automatic take 11 bytes.
            for (int i = 0; i < count && m_in.ok(); ++i)
                if (!m_in.boolean())
                    m_in.skip(4);
            return m_in.ok();
        }
        DrivingLineSet& lines = m_track.getDrivingLines();
        for (auto* node = lines.getMasterPoints().getHead(); node != nullptr; node = node->m_next) {
            const DrivingLineControlPoint& point = node->m_value;
            if (point.object == nullptr)
                continue;
            const bool automatic = m_in.boolean();
            // Starts from the point's present length, which is passed on when the entry is
            // automatic or its float is not a number.
            float length = point.tangentLength;
            if (!automatic)
                m_in.readF32(length);
            // Checked before the point is changed, so an entry cut off by the end of the data is
            // not applied.
            if (!m_in.ok())
                return false;
            lines.setControlPointTangent(point.object, length, automatic);
        }
        return true;
    }

    // A version-0 trigger-system body of its own size. Its nodes' result does not fail the chunk:
    // the body is left at its end whatever they read, so the sections after it stay aligned.
    bool readTriggerSystem()
    {
        const uint32_t bytes = m_in.u32();
        if (!m_in.ok())
            return false;
        TriggerSystemManager* triggers = TriggerSystemManager::current();
        if (triggers == nullptr) {
            // Checked in the dry run too, so that nothing is dropped unnoticed.
            KZ_LOG_WARNING("Object chunk OBJ%c: no trigger system to take its %u bytes of trigger data \n",
                           m_layout.version, bytes);
            return false;
        }
        const char id[4] = {'O', 'B', 'J', m_layout.version};
        // A count that does not fit int32_t is passed as -1 instead of a wrapped value.
        const int32_t size = bytes > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(bytes);
        const int result = track_loader_bodies::readBody(id, m_in, size, false, [&](kz::ByteReader& body) {
            if (m_dryRun)
                return track_loader_bodies::skipBody(body);
            TrackLoaderTriggerReferences references(m_loader, nullptr);
            // The position is compared too, so that a body which read without error but stopped
            // early also gets the warning.
            if (triggers->readChunk(body, references, 0) != TrackLoader::kOk || !body.ok() || body.position() != size)
                KZ_LOG_WARNING("Object chunk OBJ%c: its trigger data did not read whole; the nodes keep what they read \n",
                               m_layout.version);
            return TrackLoader::kOk;
        });
        return result == TrackLoader::kOk;
    }

    // The optional fields are read in stored order, so the blocks must not be rearranged. Row C
    // takes 4 + 4 + 1 + 8 = 17 bytes and row L takes 34, each after the two-byte index. Nothing is
    // applied until the record has been read whole.
    void readPhysicsRecord()
    {
        namespace old = old_object_chunks;
        BaseObject* object = target(m_in.u16());
        old::PhysicsRecord record;
        m_in.readF32(record.mass);
        float* const scaled[] = {&record.friction, &record.restitution, &record.angularDamping, &record.linearDamping};
        for (float* field : scaled) {
            // The byte form has no way to say absent, so these four values are always applied in
            // such rows.
            if ((m_layout.physics & old::kPhysicsBytes) != 0)
                *field = static_cast<float>(m_in.u8()) * old::kByteToUnit;
            else
                m_in.readF32(*field);
        }
        if ((m_layout.physics & old::kPhysicsEnabled) != 0)
            record.enabled = m_in.boolean() ? 1 : 0;
        if ((m_layout.physics & old::kPhysicsGravity) != 0) {
            m_in.readF32(record.gravityY);
            record.worldGravity = m_in.boolean() ? 1 : 0;
        }
        if ((m_layout.physics & old::kPhysicsGlobalDamping) != 0)
            record.globalDamping = m_in.boolean() ? 1 : 0;
        if ((m_layout.physics & old::kPhysicsBuoyancy) != 0) {
            m_in.readF32(record.buoyancy);
            m_in.readF32(record.hitPoints);
        }
        if ((m_layout.physics & old::kPhysicsForceFactor) != 0)
            m_in.readF32(record.forceFactor);
        if (object == nullptr || !m_in.ok())
            return;
        applyPhysics(object, record);
    }

    void applyPhysics(BaseObject* object, old_object_chunks::PhysicsRecord& record)
    {
        using old_object_chunks::present;
        // The object's data comes before the bodies because this part may force record.enabled to
        // 0, and applyToBody must see that result.
        if (TrackObjectData* data = TrackObjectData::of(object)) {
            if (present(record.buoyancy))
                data->buoyancy = record.buoyancy;
            if (present(record.hitPoints))
                data->defaultHitpoints = data->hitpoints = record.hitPoints;
            if (present(record.forceFactor))
                data->objectFactor = record.forceFactor;
            if (record.enabled >= 0) {
                // A ghosted object keeps no physics; such a physics-off is not the file's own.
                bool keep = true;
                // A ghosted object stored with physics on ends with physics-off but not the kept
                // bit; stored with physics off it gets both. Switchable objects have lost their
                // ghosted bit in the Activate step by now, so for them the record's own value
                // holds.
                if ((data->flags & TrackObjectData::FlagGhosted) != 0) {
                    keep = record.enabled == 0;
                    record.enabled = 0;
                }
                // Sets or clears, so a stored "on" also removes a physics-off that the creation
                // steps gave an object that is not ghosted.
                GameUtils::setFlag16(data->flags, record.enabled == 0, TrackObjectData::FlagPhysicsOff);
                if ((data->flags & TrackObjectData::FlagPhysicsOff) != 0 && keep)
                    data->flags |= old_object_chunks::kFlagKeptPhysicsOff;
            }
        }
        kz::ObjectList bodies;
        object->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false,
                                     kz::OBJECT_VARIATION_ALL);
        // Runs for objects without TrackObjectData too.
        for (int32_t i = 0; i < bodies.getCount(); ++i)
            old_object_chunks::applyToBody(static_cast<BulletObject*>(bodies[i]), record);
    }

    // Reads the record whole before looking at the object, so skipped records keep the reader
    // aligned. Intensity comes before the colour and shadows come last, each only if the row has
    // it.
    void readLightRecord()
    {
        namespace old = old_object_chunks;
        BaseObject* object = target(m_in.u16());
        track_loader_objects::LightRecord record;
        record.hasIntensity = (m_layout.light & old::kLightIntensity) != 0;
        record.hasShadows = (m_layout.light & old::kLightShadows) != 0;
        record.enabled = m_in.boolean();
        if (record.hasIntensity)
            m_in.readF32(record.intensity);
        record.colour = TrackLoader::readColorRGB(m_in);
        record.cutoffDegrees = m_in.u8();
        m_in.readF32(record.range);
        if (record.hasShadows)
            record.shadows = m_in.boolean();
        if (object == nullptr || !m_in.ok())
            return;
        // Kinds marked with a fixed light radius keep their own radius whatever range is stored.
        const bool setRadius = (track_loader_objects::entryFlags(object) & track_loader_objects::kKindFixedLightRadius) == 0;
        track_loader_objects::applyLightRecord(object, record, setRadius);
        if ((m_layout.light & old::kLightRefresh) != 0)
            m_track.refreshObjectPhysics(object);
    }

    // Gives one line per kind of problem with a total, so a damaged chunk does not fill the log.
    // Neither count fails the chunk.
    void report()
    {
        const int replaced = m_in.replacedCount() - m_replacedBefore;
        if (replaced > 0)
            KZ_LOG_WARNING("Object chunk OBJ%c: %d stored values were not numbers; their defaults were kept \n",
                           m_layout.version, replaced);
        if (m_skippedRecords > 0)
            KZ_LOG_WARNING("Object chunk OBJ%c: %d records named no object and were skipped \n", m_layout.version,
                           m_skippedRecords);
    }

    TrackLoader& m_loader;
    Track& m_track;
    // Points into the constant kLayouts table, so it stays valid for longer than the reader.
    const Layout& m_layout;
    kz::ByteReader& m_in;
    const bool m_dryRun;
    ObjectGroup* const m_group;
    const int m_replacedBefore;
    // Raised only by target(), once for each record whose index finds no object.
    int m_skippedRecords = 0;
};

// An unknown version fails before any byte is read. A dry run checks types and consumes the
// sections but creates no objects.
int TrackLoader::loadOldObjects(char version, kz::ByteReader& in, uint32_t size, bool dryRun, ObjectGroup* group)
{
    const old_object_chunks::Layout* layout = old_object_chunks::layoutOf(version);
    if (layout == nullptr)
        return kFormatError;
    OldObjectChunkReader reader(*this, *layout, in, dryRun, group);
    return reader.read(size);
}
