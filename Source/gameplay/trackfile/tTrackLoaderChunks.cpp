// The small chunks of a track file: start objects, content packs, driving-line control points,
// checkpoints with their respawn markers and views, removed base-world objects, building bases
// and the old glue-group forms. The manager chunks are in tTrackLoaderManagers.cpp.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/gameplay/trackfile/tTrackLoaderBodies.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cstring>
#include <vector>

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;

namespace track_loader_chunks {

// Compares exactly four bytes, so an id needs no terminating zero but must have four readable
// bytes.
bool isChunkId(const char* id, const char* expected) { return std::memcmp(id, expected, 4) == 0; }

// The start view samples this far ahead of the camera, and takes what stands this close to it.
constexpr float kStartSampleDistance = 20.0f;
constexpr float kStartSampleRadius = 30.0f;
// Added to an object's own bounding radius: one with radius 5 counts up to 25 from the sample
// point.
constexpr float kStartObjectMargin = 20.0f;
// How far beyond its half size the octree's loose root cell reaches.
constexpr float kStartRootReach = 2.1213202f;
// Scene-group flags of groups the start view leaves out.
constexpr uint32_t kStartSkippedGroup = 0x2 | 0x100;
// The scene-group flag of a base-track object the author made a building base.
constexpr uint32_t kBaseGroupFlag = 0x2;
// The last content pack a mask can name.
constexpr int kMaxContentPack = 32;
// The highest count a u16 field can hold; the writers cap their lists with it so that a count does
// not wrap.
constexpr int kMaxChunkCount16 = 65535;

// Reads a whole vector of three floats.
Vec3 readChunkVector(kz::ByteReader& in)
{
    // Three statements, because C++ does not fix the order in which the arguments of one call are
    // evaluated, and the components could change places.
    const float x = in.f32();
    const float y = in.f32();
    const float z = in.f32();
    return Vec3(x, y, z);
}

void writeChunkVector(kz::ByteWriter& out, const Vec3& value) { out.f32(value.x).f32(value.y).f32(value.z); }

} // namespace track_loader_chunks
using namespace track_loader_chunks;
using track_loader_bodies::readBody;
using track_loader_bodies::skipBody;
using track_loader_bodies::writeChunk;

// Picks the reader by id and runs it over the chunk's body alone. An id not listed here goes on to
// loadManagerChunk with the stream still at the start of the body.
int TrackLoader::loadSmallChunk(const char* id, kz::ByteReader& in, int32_t size, bool dryRun)
{
    // Several of these readers answer kOk even when the body ran out under them; the check in
    // readBody turns that, or bytes left over, into kFormatError.
    const auto checked = [&](auto read) { return readBody(id, in, size, true, read); };
    if (isChunkId(id, "STA0"))
        return checked([&](kz::ByteReader& body) { return loadStartObjects(body, dryRun); });
    // Read in full in a dry run as well, since it changes nothing in the track.
    if (isChunkId(id, "DLC0"))
        return checked([&](kz::ByteReader& body) { return loadContentPacks(body); });
    if (isChunkId(id, "CPS0") || isChunkId(id, "CPS1")) {
        // CPS1 stores its count in two bytes, CPS0 in one.
        const bool wide = id[3] == '1';
        return checked([&](kz::ByteReader& body) { return dryRun ? skipBody(body) : loadControlPoints(body, wide); });
    }
    if (isChunkId(id, "CHE0"))
        return checked([&](kz::ByteReader& body) { return loadCheckpoints0(body, dryRun); });
    if (isChunkId(id, "CHE1"))
        return checked([&](kz::ByteReader& body) { return dryRun ? skipBody(body) : loadCheckpoints(body); });
    if (isChunkId(id, "CPC0"))
        return checked([&](kz::ByteReader& body) { return loadCheckpointCameras(body, dryRun); });
    if (isChunkId(id, "WOR1"))
        return checked([&](kz::ByteReader& body) { return loadRemovedWorldObjects01(body, dryRun); });
    if (isChunkId(id, "BAS0") || isChunkId(id, "BAS1")) {
        // BAS1 has a second list, of base-track objects, after the building positions that BAS0
        // ends with.
        const bool both = id[3] == '1';
        return checked([&](kz::ByteReader& body) { return loadBuildingBases(body, both, dryRun); });
    }
    // Here the digit 0 marks the richer form: GLU0 members carry a boolean that lets them name a
    // base-world object, GLU1 members are positions among the loaded objects only.
    if (isChunkId(id, "GLU0") || isChunkId(id, "GLU1")) {
        // The old glue forms are read without a size check.
        const bool world = id[3] == '0';
        return readBody(id, in, size, false,
                        [&](kz::ByteReader& body) { return loadGlueGroups(body, world, dryRun); });
    }
    return loadManagerChunk(id, in, size, dryRun);
}

// ---- Start objects ----

int TrackLoader::loadStartObjects(kz::ByteReader& in, bool dryRun)
{
    if (dryRun)
        return skipBody(in);
    const int count = in.u16();
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    for (int i = 0; i < count && in.ok(); ++i) {
        const uint32_t typeId = in.u32();
        // Goes on instead of leaving the loop, so that without a library the remaining ids are
        // still consumed and the size check holds.
        if (!in.ok() || library == nullptr)
            continue;
        // A type the library does not know is passed over and does not fail the load.
        if (library->findEntry(typeId, false) != nullptr)
            acquireStartObject(typeId);
    }
    return kOk;
}

// Touches the mesh resources of the type's prototype; no object is placed in the track. A missing
// library, entry or prototype makes the call do nothing.
void TrackLoader::acquireStartObject(uint32_t typeId)
{
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    const auto* info = library != nullptr ? library->findEntry(typeId, false) : nullptr;
    if (BaseObject* prototype = info != nullptr ? info->getPrototypeObject() : nullptr)
        GameUtils::touchMeshResources(prototype);
}

// The user's default camera goes before default camera 0. Null without a camera manager, which
// checkpointViewCamera relies on.
CameraObject* TrackLoader::startViewCamera() const
{
    CameraObjectManager* cameras = m_track.getCameraObjectManager();
    if (cameras == nullptr)
        return nullptr;
    if (CameraObject* user = cameras->getUserDefaultCamera())
        return user;
    return cameras->getDefaultCamera(0);
}

// Const for the loader, yet it moves the track's first local bike, and neither caller here puts it
// back. Does nothing without a local bike.
void TrackLoader::placeFirstBikeAt(const Checkpoint& checkpoint) const
{
    if (Bike* bike = m_track.getLocalBike(0))
        bike->placeAtCheckpoint(checkpoint);
}

CameraObject* TrackLoader::checkpointViewCamera() const
{
    CameraObject* camera = startViewCamera();
    // A camera that is not null proves that the manager exists, so it is used here without a test
    // of its own.
    CameraObjectDefault* global = camera != nullptr ? m_track.getCameraObjectManager()->getDefaultCamera(0) : nullptr;
    // Only default camera 0 with a bike to look at is computed anew; a user camera is returned as
    // it stands. The filled Reference is dropped, so the call counts only for its effect on the
    // camera.
    if (camera == global && global != nullptr && m_track.getLocalBike(0) != nullptr) {
        CameraObjectDefault::Reference reference;
        global->computeView(reference, false, false);
    }
    return camera;
}

// Writes the types of the objects around a point ahead of the start camera, for loadStartObjects
// to touch their meshes. No chunk is written without a camera, without an octree, with the point
// out of reach or with no type found.
void TrackLoader::writeStartObjects(kz::ByteWriter& out)
{
    // The start view is the one a rider at the start sees: the first local bike stands at the
    // first checkpoint before the camera is asked.
    if (!m_track.getCheckpoints().isEmpty())
        placeFirstBikeAt(*m_track.getCheckpoints().getHead()->m_value);
    CameraObject* camera = startViewCamera();
    kz::Octree<kz::OctreeItem>* octree = m_track.getSceneObjectTable();
    if (camera == nullptr || octree == nullptr)
        return;
    Vec3 position;
    Vec3 target;
    camera->getPosition(position, false);
    camera->getTarget(target, false);
    // Only the direction to the target counts, not its distance: a camera at (0, 0, 10) with its
    // target at (100, 0, 10) samples around (20, 0, 10).
    const Vec3 sample = position + (target - position).getNormalized() * kStartSampleDistance;
    // With a root half size of 1000 this is about 2151, the farthest from the origin that the
    // sample sphere can still touch the root cell.
    const float reach = octree->getRootHalfSize() * kStartRootReach + kStartSampleRadius;
    // Compared as squares to spare a root. The negated form also returns when the sample is not a
    // number, because such a comparison is false.
    if (!(reach * reach > sample.getLengthSQ()))
        return;
    kz::DynamicArray<kz::OctreeItem*> items{2};
    octree->collectItemsInSphere(octree->getRoot(), Vec3(0.0f, 0.0f, 0.0f), octree->getRootHalfSize(), sample,
                                 kStartSampleRadius, items);
    // A set of types, written in ascending order: the items come in the octree's order, which
    // depends on the order the objects entered the scene, and the same track must save to the
    // same bytes whether it was edited or read back.
    std::vector<uint32_t> types;
    for (kz::OctreeItem* item : items) {
        // The flags belong to the scene group, so a skipped group drops all the objects attached
        // to it.
        if ((item->getFlags() & kStartSkippedGroup) != 0)
            continue;
        for (BaseObject* object : item->getAttachedObjects()) {
            const uint32_t type = typeIdOf(object);
            if (isEditorIcon(object) || type == librarytypes::kPhysicsActivation ||
                type == librarytypes::kDefaultCamera || type == librarytypes::kEditorOnly)
                continue;
            // The octree query only narrows the choice to whole items; each attached object is
            // then measured by its own position and size.
            const float distance = (object->getPosition() - sample).getLength();
            if (distance <= object->getBoundingRadius(false) + kStartObjectMargin)
                types.push_back(type);
        }
    }
    // The sort must come first, since unique removes only neighbouring duplicates: 7, 3, 7 becomes
    // 3, 7, 7 and then 3, 7.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    if (types.empty())
        return;
    writeChunk(out, "STA0", false, [&](kz::ByteWriter& body) {
        // Past 65535 types the highest ids are left out, and the count matches what follows it.
        const size_t count = std::min(types.size(), static_cast<size_t>(kMaxChunkCount16));
        body.u16(static_cast<uint16_t>(count));
        for (size_t i = 0; i < count; ++i)
            body.u32(types[i]);
    });
}

// The editor's icon test: without an editor no object is one.
bool TrackLoader::isEditorIcon(BaseObject* object) const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isEditorIcon(object);
}

// ---- Content packs ----

int TrackLoader::loadContentPacks(kz::ByteReader& in)
{
    // Read for the size check only: the packs a track needs are checked where tracks are listed.
    in.i32();
    // With the four bytes before it this makes five, the exact length writeContentPacks gives the
    // body.
    in.u8();
    return kOk;
}

void TrackLoader::writeContentPacks(kz::ByteWriter& out, const ObjectIndexMap& indices) const
{
    uint32_t mask = 0;
    for (int i = 0; i < indices.getCount(); ++i) {
        const TrackObjectData* data = TrackObjectData::of(indices.at(i));
        // An object without data or without a library entry counts as pack 0, which sets no bit.
        const int pack = data != nullptr && data->entry != nullptr ? data->entry->m_packageId : 0;
        // Pack n sets bit n - 1: packs 1 and 3 give a mask of 5, and pack 32 sets the top bit. The
        // range test keeps the shift within the 32 bits.
        if (pack >= 1 && pack <= kMaxContentPack)
            mask |= 1u << (pack - 1);
    }
    writeChunk(out, "DLC0", true, [&](kz::ByteWriter& body) {
        body.i32(static_cast<int32_t>(mask)).u8(static_cast<uint8_t>(m_track.getBaseTrackNumber()));
    });
}

// ---- Driving-line control points ----

int TrackLoader::loadControlPoints(kz::ByteReader& in, bool wideCount)
{
    // The stored count is two less than the line's points, as writeControlPoints subtracts two: 10
    // in the file needs a line of 12.
    const int count = wideCount ? in.u16() : in.u8();
    DrivingLineSet& lines = m_track.getDrivingLines();
    const DrivingLine::PointList& points = lines.getMasterPoints();
    // Entries carry no ids and are matched to points by order alone, so the driving line must
    // already be built from the file's objects and have the same number of points.
    if (!in.ok() || points.getCount() != count + 2) {
        KZ_LOG_WARNING("Control point chunk: %d points stored, the driving line has %d \n", count + 2,
                       points.getCount());
        return kFormatError;
    }
    // Points without an object have no entry in the file. The pointers lead into the master list,
    // which must not be reallocated while the loop below uses them.
    std::vector<const DrivingLineControlPoint*> handles;
    for (const DrivingLineControlPoint& point : points)
        if (point.object != nullptr)
            handles.push_back(&point);
    for (const DrivingLineControlPoint* point : handles) {
        const bool automatic = in.boolean();
        // An automatic point takes one byte and keeps the length it has; any other takes five,
        // with its length after the boolean.
        const float length = automatic ? point->tangentLength : in.f32();
        // Tested before the point is set, so a cut-off entry is not applied; entries before it
        // stay applied.
        if (!in.ok())
            return kFormatError;
        lines.setControlPointTangent(point->object, length, automatic);
    }
    return kOk;
}

void TrackLoader::writeControlPoints(kz::ByteWriter& out) const
{
    const DrivingLine::PointList& points = m_track.getDrivingLines().getMasterLine().getControlPoints();
    writeChunk(out, "CPS1", true, [&](kz::ByteWriter& body) {
        // Needs a line of at least two points, or the difference would turn negative and wrap in
        // the cast.
        body.u16(static_cast<uint16_t>(points.getCount() - 2));
        for (const DrivingLineControlPoint& point : points) {
            if (point.object == nullptr)
                continue;
            body.boolean(point.autoTangent != 0);
            if (point.autoTangent == 0)
                body.f32(point.tangentLength);
        }
    });
}

// ---- Checkpoints ----

BaseObject* TrackLoader::placeRespawnMarker(Checkpoint& checkpoint, int line)
{
    // The old marker goes first, so loading over a lane that already has one does not leave it
    // behind in the track.
    m_track.removeLineMarker(checkpoint, line);
    BaseObject* marker = m_track.createLineMarker();
    checkpoint.m_lineMarker[line] = marker;
    return marker;
}

int TrackLoader::loadCheckpoints0(kz::ByteReader& in, bool dryRun)
{
    // Set in a dry run as well, before anything is read.
    setOldCheckpointFlag(true);
    const int count = in.u8();
    // A dry run does not know the file's checkpoints: they are the object chunk's, created only
    // by a real load.
    if (!dryRun && count > m_track.getCheckpoints().getCount()) {
        KZ_LOG_WARNING("Checkpoint chunk: %d entries for %d checkpoints \n", count, m_track.getCheckpoints().getCount());
        return kFormatError;
    }
    for (int i = 0; i < count && in.ok(); ++i) {
        BaseObject* object = readObjectReference(in, dryRun);
        const float height = in.f32();
        const float tilt = in.f32();
        // Looked up only after both floats are read, so an entry whose object is no checkpoint is
        // still consumed whole.
        Checkpoint* checkpoint = dryRun || !in.ok() ? nullptr : m_track.findCheckpoint(object);
        if (checkpoint == nullptr)
            continue;
        checkpoint->m_heightOffset = height;
        checkpoint->m_tilt = tilt;
        // This form has a single height and tilt per checkpoint and marks only the first lane.
        placeRespawnMarker(*checkpoint, 0);
    }
    return kOk;
}

int TrackLoader::loadCheckpoints(kz::ByteReader& in)
{
    // The body holds no count: the number of entries is that of the track's checkpoints, so the
    // objects must be loaded before this chunk.
    const int count = m_track.getCheckpoints().getCount();
    for (int i = 0; i < count; ++i) {
        BaseObject* object = readObjectReference(in, false);
        const int lines = in.u8();
        if (!in.ok())
            return kFormatError;
        // The count comes from the file as a byte and indexes the fixed arrays below, so it must
        // be bounded before they are filled.
        if (lines > Checkpoint::kLines) {
            KZ_LOG_WARNING("Checkpoint chunk: %d driving lines, at most %d \n", lines, Checkpoint::kLines);
            return kFormatError;
        }
        float height[Checkpoint::kLines];
        float upper[Checkpoint::kLines];
        int32_t point[Checkpoint::kLines];
        float position[Checkpoint::kLines];
        // Values are grouped by field, not by lane. With two lanes the order is both floor
        // heights, both ceiling heights, both line points, then both line positions.
        for (int l = 0; l < lines; ++l)
            height[l] = in.f32();
        for (int l = 0; l < lines; ++l)
            upper[l] = in.f32();
        for (int l = 0; l < lines; ++l)
            point[l] = in.i32();
        for (int l = 0; l < lines; ++l)
            position[l] = in.f32();
        // When true, a block follows with height, tilt, all positions and then all rotations: for
        // two lanes 8 + 24 + 32 = 64 bytes.
        const bool markers = in.boolean();
        float markerHeight = 0.0f;
        float markerTilt = 0.0f;
        Vec3 markerPosition[Checkpoint::kLines];
        kz::Quaternion<float> markerRotation[Checkpoint::kLines];
        if (markers) {
            markerHeight = in.f32();
            markerTilt = in.f32();
            for (int l = 0; l < lines; ++l)
                markerPosition[l] = readChunkVector(in);
            for (int l = 0; l < lines; ++l) {
                const float x = in.f32();
                const float y = in.f32();
                const float z = in.f32();
                const float w = in.f32();
                markerRotation[l] = kz::Quaternion<float>(x, y, z, w);
            }
        }
        // The checkpoint is touched only after its whole entry has been read, so a body that ends
        // early does not leave one half filled.
        if (!in.ok())
            return kFormatError;
        Checkpoint* checkpoint = m_track.findCheckpoint(object);
        if (checkpoint == nullptr)
            continue;
        for (int l = 0; l < lines; ++l) {
            checkpoint->m_floorHeight[l] = height[l];
            checkpoint->m_ceilingHeight[l] = upper[l];
            checkpoint->m_linePoint[l] = point[l];
            checkpoint->m_linePosition[l] = position[l];
        }
        // Without the block the checkpoint keeps its height offset, tilt and markers.
        if (!markers)
            continue;
        checkpoint->m_heightOffset = markerHeight;
        checkpoint->m_tilt = markerTilt;
        for (int l = 0; l < lines; ++l) {
            // The chunk stores no scale, so the marker keeps the one it was created with.
            if (BaseObject* marker = placeRespawnMarker(*checkpoint, l))
                m_track.applyObjectTransform(marker, markerPosition[l], markerRotation[l], marker->getScale());
        }
    }
    // Done once, after all entries are applied; the error returns above leave the order as it was.
    m_track.sortCheckpoints();
    return kOk;
}

void TrackLoader::writeCheckpoints(kz::ByteWriter& out, const ObjectIndexMap& indices) const
{
    // One lane count serves all checkpoints. It must not exceed Checkpoint::kLines, the size of
    // the arrays and the most loadCheckpoints accepts.
    const int lines = m_track.getDrivingLines().getLineCount();
    writeChunk(out, "CHE1", true, [&](kz::ByteWriter& body) {
        for (const Checkpoint* checkpoint : m_track.getCheckpoints()) {
            writeObjectReference(body, indices, checkpoint->m_object);
            body.u8(static_cast<uint8_t>(lines));
            for (int l = 0; l < lines; ++l)
                body.f32(checkpoint->m_floorHeight[l]);
            for (int l = 0; l < lines; ++l)
                body.f32(checkpoint->m_ceilingHeight[l]);
            for (int l = 0; l < lines; ++l)
                body.i32(checkpoint->m_linePoint[l]);
            for (int l = 0; l < lines; ++l)
                body.f32(checkpoint->m_linePosition[l]);
            // The first lane decides for the whole checkpoint: if it has a marker, all lanes are
            // written and a load tries to place a marker on each.
            const bool markers = checkpoint->hasLineMarker(0);
            body.boolean(markers);
            if (!markers)
                continue;
            body.f32(checkpoint->m_heightOffset).f32(checkpoint->m_tilt);
            // A lane without a marker of its own gives where one would stand.
            for (int l = 0; l < lines; ++l) {
                const BaseObject* marker = checkpoint->m_lineMarker[l];
                writeChunkVector(body, marker != nullptr ? marker->getPosition() : checkpoint->getLinePosition(l, false));
            }
            for (int l = 0; l < lines; ++l) {
                const BaseObject* marker = checkpoint->m_lineMarker[l];
                const kz::Quaternion<float> rotation =
                    marker != nullptr ? marker->getRotation() : checkpoint->getLineOrientation(l);
                body.f32(rotation.x).f32(rotation.y).f32(rotation.z).f32(rotation.w);
            }
        }
    });
}

int TrackLoader::loadCheckpointCameras(kz::ByteReader& in, bool dryRun)
{
    // A dry run does not know the file's checkpoints: it reads the entries the body holds.
    const int count = m_track.getCheckpoints().getCount() - 1;
    // The last checkpoint has no entry: five checkpoints give four. The dry run's loop still ends,
    // as each pass either uses up bytes or fails the test below.
    for (int i = 0; dryRun ? in.remaining() > 0 : i < count; ++i) {
        BaseObject* object = readObjectReference(in, dryRun);
        const Vec3 position = readChunkVector(in);
        const Vec3 direction = readChunkVector(in);
        if (!in.ok())
            return kFormatError;
        Checkpoint* checkpoint = dryRun ? nullptr : m_track.findCheckpoint(object);
        if (checkpoint == nullptr)
            continue;
        checkpoint->m_cameraPosition = position;
        // What is stored here is the normalized direction that writeCheckpointCameras wrote, not a
        // point in the world.
        checkpoint->m_cameraTarget = direction;
    }
    return kOk;
}

void TrackLoader::writeCheckpointCameras(kz::ByteWriter& out, const ObjectIndexMap& indices) const
{
    const int count = m_track.getCheckpoints().getCount() - 1;
    writeChunk(out, "CPC0", true, [&](kz::ByteWriter& body) {
        int written = 0;
        for (const Checkpoint* checkpoint : m_track.getCheckpoints()) {
            // Stops before the last checkpoint: with three, count is 2 and the third pass breaks
            // off.
            if (written++ >= count)
                break;
            // The view of a bike standing at the checkpoint; without bikes the camera as it stands.
            placeFirstBikeAt(*checkpoint);
            // Asked after the bike has been placed, because the view may depend on where the bike
            // stands.
            CameraObject* camera = checkpointViewCamera();
            Vec3 position;
            Vec3 target;
            if (camera != nullptr) {
                camera->getPosition(position, false);
                camera->getTarget(target, false);
            }
            // Written even without a camera, with zero vectors, because the loader counts on one
            // entry for each checkpoint but the last.
            writeObjectReference(body, indices, checkpoint->m_object);
            writeChunkVector(body, position);
            writeChunkVector(body, camera != nullptr ? (target - position).getNormalized() : Vec3(0.0f, 0.0f, 0.0f));
        }
    });
}

// ---- Removed base-world objects ----

int TrackLoader::loadRemovedWorldObjects01(kz::ByteReader& in, bool dryRun)
{
    const int count = in.u16();
    for (int i = 0; i < count && in.ok(); ++i) {
        const uint32_t id = in.u32();
        // The id is read before this test, so a dry run uses up the same bytes as a real load.
        if (dryRun || !in.ok())
            continue;
        BaseObject* object = m_track.getWorldObjectsById().findValue(id);
        if (object == nullptr) {
            KZ_LOG_INFO("World does not contain the removed object anymore. Skipping.\n");
            continue;
        }
        m_track.removeObject(object, true, false);
    }
    return kOk;
}

void TrackLoader::writeRemovedWorldObjects(kz::ByteWriter& out) const
{
    // Objects an area clear hides are left out: the area clear hides them again after a load.
    const AreaClearManager* clears = m_track.getAreaClearManager();
    // Gathered before writing, since the count stands in front of the ids and the filter decides
    // how many there are.
    std::vector<uint32_t> ids;
    for (auto it = m_track.getRemovedWorldObjects().begin(); it.isValid(); it.next())
        if (static_cast<int>(ids.size()) < kMaxChunkCount16 &&
            (clears == nullptr || !clears->holdsClearedObject(it.getValue())))
            ids.push_back(it.getKey());
    writeChunk(out, "WOR1", true, [&](kz::ByteWriter& body) {
        body.u16(static_cast<uint16_t>(ids.size()));
        for (const uint32_t id : ids)
            body.u32(id);
    });
}

// ---- Building bases ----

int TrackLoader::loadBuildingBases(kz::ByteReader& in, bool bothLists, bool dryRun)
{
    const int seeds = in.u16();
    std::vector<BuildingSeed*> seedList;
    // In a dry run the list stays empty, so the positions below are read and then passed over.
    if (const BuildingSeedManager* manager = dryRun ? nullptr : m_track.getBuildingSeedManager())
        for (BuildingSeed* seed : manager->getSeeds())
            seedList.push_back(seed);
    for (int i = 0; i < seeds && in.ok(); ++i) {
        // A base building the track replaced by an editable copy; positions past the list and
        // buildings of the track's own are passed over.
        const int position = in.u16();
        if (in.ok() && position < static_cast<int>(seedList.size()) && seedList[static_cast<size_t>(position)]->isBase())
            seedList[static_cast<size_t>(position)]->setHidden(true);
    }
    // BAS0 ends here; reading a second count would run past its body.
    if (!bothLists)
        return kOk;
    const int objects = in.u16();
    // Copied so that a position can be used as an index. The positions hold only while the base
    // track lists its objects in the same order as when the file was saved.
    std::vector<BaseObject*> baseTrack;
    if (!dryRun)
        for (BaseObject* object : m_track.getSecondaryObjects())
            baseTrack.push_back(object);
    for (int i = 0; i < objects && in.ok(); ++i) {
        const int position = in.u16();
        if (dryRun || !in.ok() || position >= static_cast<int>(baseTrack.size()))
            continue;
        // The flag goes on the scene group, so objects that share the group share it as well.
        if (kz::OctreeItem* group = m_track.sceneGroupOf(baseTrack[static_cast<size_t>(position)]))
            group->addFlag(kBaseGroupFlag);
    }
    return kOk;
}

void TrackLoader::writeBuildingBases(kz::ByteWriter& out) const
{
    std::vector<uint16_t> positions;
    int position = 0;
    for (BaseObject* object : m_track.getSecondaryObjects()) {
        const kz::OctreeItem* group = m_track.sceneGroupOf(object);
        // The highest position kept is 65534, so there are at most 65535 entries and their count
        // fits its u16 too.
        if (group != nullptr && (group->getFlags() & kBaseGroupFlag) != 0 && position < kMaxChunkCount16)
            positions.push_back(static_cast<uint16_t>(position));
        // Counts every object, flagged or not, because the loader indexes the full list.
        ++position;
    }
    std::vector<uint16_t> hiddenSeeds;
    if (const BuildingSeedManager* manager = m_track.getBuildingSeedManager()) {
        int place = 0;
        for (const BuildingSeed* seed : manager->getSeeds()) {
            if (seed->isBase() && seed->isHidden() && place < kMaxChunkCount16)
                hiddenSeeds.push_back(static_cast<uint16_t>(place));
            // Advances for each seed, also those left out, to match the loader's index into all
            // seeds.
            ++place;
        }
    }
    // The order must match loadBuildingBases: buildings first, then objects. With both lists empty
    // the body is just the two zero counts, four bytes.
    writeChunk(out, "BAS1", true, [&](kz::ByteWriter& body) {
        body.u16(static_cast<uint16_t>(hiddenSeeds.size()));
        for (const uint16_t at : hiddenSeeds)
            body.u16(at);
        body.u16(static_cast<uint16_t>(positions.size()));
        for (const uint16_t at : positions)
            body.u16(at);
    });
}

// ---- Old glue-group forms ----

int TrackLoader::loadGlueGroups(kz::ByteReader& in, bool worldMembers, bool dryRun)
{
    GlueGroupManager* glue = m_track.getGlueGroupManager();
    const int groups = in.u16();
    for (int g = 0; g < groups && in.ok(); ++g) {
        const int32_t key = in.i32();
        const bool kindFlag = in.boolean();
        const int count = in.u16();
        std::vector<BaseObject*> members;
        for (int m = 0; m < count && in.ok(); ++m) {
            BaseObject* member = nullptr;
            // The boolean is read only in the GLU0 form. A member there takes five bytes as a
            // world id or three as a position; in GLU1 it takes two.
            if (worldMembers && in.boolean()) {
                const uint32_t id = in.u32();
                member = dryRun ? nullptr : m_track.getWorldObjectsById().findValue(id);
            } else {
                const int index = in.u16();
                member = dryRun || index >= m_loadedObjects.getCount() ? nullptr : m_loadedObjects[index];
            }
            // Members not found, not accepted or already listed are dropped, but their bytes have
            // been read, so the next one starts at the right place.
            if (member != nullptr && glue != nullptr && glue->acceptsMember(member) &&
                std::find(members.begin(), members.end(), member) == members.end())
                members.push_back(member);
        }
        // Comes after the members, so that an entry is consumed whole even when there is no
        // manager to receive it.
        if (dryRun || !in.ok() || glue == nullptr)
            continue;
        // The key is a signed position among the loaded objects, so both ends are tested.
        BaseObject* keyObject = key >= 0 && key < m_loadedObjects.getCount() ? m_loadedObjects[key] : nullptr;
        // No group is created here: the key object, or a parent of it, must already be in one, so
        // the groups have to exist before this chunk is read.
        GlueGroup* group = keyObject != nullptr ? glue->findGroupOfObjectOrParent(keyObject) : nullptr;
        if (group == nullptr) {
            KZ_LOG_WARNING("Glue group chunk: object %d is in no glue group; its group is skipped \n", key);
            continue;
        }
        // Set even when none of the members could be used.
        group->setMode(kindFlag ? GlueGroup::ModeGeometricCentre : GlueGroup::ModeFixed);
        if (!members.empty())
            group->addMembers(members.data(), static_cast<int32_t>(members.size()), true);
    }
    // Tested here because readBody is called unchecked for these forms and would pass a kOk
    // straight through.
    return in.ok() ? kOk : kFormatError;
}
