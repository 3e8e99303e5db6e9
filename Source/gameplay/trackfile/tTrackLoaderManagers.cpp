// The manager chunks of a track file: the body belongs to the manager that owns the family; the
// loader frames it, passes the version and checks that the manager used exactly the body.
#include "Source/gameplay/trackfile/tTrackLoader.h"

#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoaderBodies.h"
#include "Source/gameplay/trackfile/tTrackLoaderCameraObjects.h"
#include "Source/gameplay/trackfile/tTrackLoaderTriggerReferences.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

#include <cstring>

using kz::BaseObject;

namespace track_loader_managers {

// The highest camera record version.
constexpr int kLastCameraVersion = 9;

// Compares only the family letters; the fourth character of an id carries the version. The id
// needs no terminator, but at least three readable bytes.
bool hasLetters(const char* id, const char* letters) { return std::memcmp(id, letters, 3) == 0; }

// The save's numbering as the glue group manager takes it.
void fillIndexTable(GlueGroupManager::IndexTable& table, const TrackLoader::ObjectIndexMap& indices)
{
    // The position in the map serves as the object's number, so the map has to list the objects in
    // the order of their stored indices.
    for (int i = 0; i < indices.getCount(); ++i)
        table.insert(indices.at(i), i);
}

} // namespace track_loader_managers
using namespace track_loader_managers;
using track_loader_bodies::readBody;
using track_loader_bodies::skipBody;
using track_loader_bodies::writeChunk;

namespace track_loader_managers {

// The body of a manager whose records pair with the objects of this load by list order.
template <typename Manager>
int readRecordChunk(Manager& manager, const char* id, kz::ByteReader& in, int32_t size, int version, bool dryRun,
                    const CameraRecordObjects& objects)
{
    // A dry run passes over the body inside the same frame, so the manager and its records stay
    // untouched.
    if (dryRun)
        return readBody(id, in, size, true, skipBody);
    // The manager's readChunk reports no result here, so the callback returns kOk in every case
    // and a body of the wrong length can only be noticed by the size check that the fourth
    // argument of readBody switches on.
    return readBody(id, in, size, true, [&](kz::ByteReader& body) {
        manager.readChunk(body, objects, version);
        return TrackLoader::kOk;
    });
}

} // namespace track_loader_managers

// The trigger system comes from a global accessor and not from the track, so it can be absent
// while the track is there. Both tests for that stand before the dry run test: a dry run already
// refuses a chunk with triggers that nothing could take in.
int TrackLoader::loadTriggerSystemChunk(const char* id, kz::ByteReader& in, int32_t size, int version, bool dryRun)
{
    TriggerSystemManager* triggers = TriggerSystemManager::current();
    // An empty chunk (a group of objects without triggers) holds nothing to lose.
    if (triggers == nullptr && size == 0)
        return kOk;
    if (triggers == nullptr) {
        KZ_LOG_ERROR("Chunk %.4s: the trigger system is not part of the game; the track cannot be loaded \n", id);
        return kFormatError;
    }
    if (dryRun)
        return readBody(id, in, size, true, skipBody);
    // Loading has no save numbering, hence the null index map; writeManagerChunks passes its map
    // to the same class.
    TrackLoaderTriggerReferences references(*this, nullptr);
    // Unlike the record managers, the trigger system returns a result of its own, which is passed
    // on as the loader's result code.
    return readBody(id, in, size, true,
                    [&](kz::ByteReader& body) { return static_cast<int>(triggers->readChunk(body, references, version)); });
}

// The buildings' records name user blocks by their place in this load's object table.
int TrackLoader::loadBuildingSeedChunk(BuildingSeedManager& seeds, const char* id, kz::ByteReader& in, int32_t size,
                                       int version, bool dryRun)
{
    if (dryRun)
        return readBody(id, in, size, true, skipBody);
    // A version of -1 does not arrive from loadManagerChunk, which answers it with kNoReader; this
    // catches the other negative values.
    if (version < 0) {
        KZ_LOG_WARNING("Chunk %.4s: building seeds of this version are not known \n", id);
        return kFormatError;
    }
    return readBody(id, in, size, true, [&](kz::ByteReader& body) {
        // The seeds find their blocks by index in m_loadedObjects, so the objects must be loaded
        // before this chunk. readSeeds returns 0 for success, and other values become
        // kFormatError.
        return seeds.readSeeds(body, m_loadedObjects.getData(), m_loadedObjects.getCount(), version,
                               isLoadingBaseTrack()) == 0
                   ? kOk
                   : kFormatError;
    });
}

// Picks the manager by the first three letters of the id and hands it the body with the version
// taken from the fourth. Each test below fetches its manager only if the letters match, so a known
// family whose manager is missing falls through all of them to the ownership test near the end and
// fails the load. An id without a known version gives kNoReader instead, which lets the caller
// tell an unknown chunk from a broken one.
int TrackLoader::loadManagerChunk(const char* id, kz::ByteReader& in, int32_t size, bool dryRun)
{
    const bool glue = std::memcmp(id, "GLU2", 4) == 0 || std::memcmp(id, "GLU3", 4) == 0;
    const bool areas = hasLetters(id, "ARE") && id[3] >= '0' && id[3] <= '2';
    // Glue and area clear chunks carry their version as a plain digit, so GLU3 gives 3 and ARE0
    // gives 0. The other ids, among them those with a letter at the end such as PHYD, go through
    // managerChunkVersion.
    const int version = glue ? id[3] - '0' : areas ? id[3] - '0' : managerChunkVersion(id);
    if (version == -1 && !glue && !areas)
        return kNoReader;
    if (hasLetters(id, "TRI"))
        return loadTriggerSystemChunk(id, in, size, version, dryRun);
    // The temporary object lookup lives until the end of the full expression, and so through the
    // whole call that reads the body. The null index map marks it as one for loading; the
    // following families use the same pattern.
    if (VibrationObjectManager* vibration = hasLetters(id, "VIB") ? m_track.getVibrationObjectManager() : nullptr)
        return readRecordChunk(*vibration, id, in, size, version, dryRun, TrackLoaderCameraObjects(*this, nullptr));
    if (SoundObjectManager* sounds = hasLetters(id, "SOU") ? m_track.getSoundObjectManager() : nullptr)
        return readRecordChunk(*sounds, id, in, size, version, dryRun, TrackLoaderCameraObjects(*this, nullptr));
    if (PhysicsConnectionManager* joints = hasLetters(id, "PHY") ? m_track.getPhysicsConnectionManager() : nullptr)
        return readRecordChunk(*joints, id, in, size, version, dryRun, TrackLoaderCameraObjects(*this, nullptr));
    if (ForceObjectManager* forces = hasLetters(id, "FOR") ? m_track.getForceObjectManager() : nullptr)
        return readRecordChunk(*forces, id, in, size, version, dryRun, TrackLoaderCameraObjects(*this, nullptr));
    if (AreaForceManager* areaForces = hasLetters(id, "AFO") ? m_track.getAreaForceManager() : nullptr)
        return readRecordChunk(*areaForces, id, in, size, version, dryRun, TrackLoaderCameraObjects(*this, nullptr));
    if (ParticleEffectManager* effects = hasLetters(id, "PAR") ? m_track.getParticleEffectManager() : nullptr)
        return readRecordChunk(*effects, id, in, size, version, dryRun, TrackLoaderCameraObjects(*this, nullptr));
    if (BuildingSeedManager* seeds = hasLetters(id, "SEE") ? m_track.getBuildingSeedManager() : nullptr)
        return loadBuildingSeedChunk(*seeds, id, in, size, version, dryRun);
    // This tests the flag and not the letters, so only ARE0, ARE1 and ARE2 reach the area clear
    // manager.
    if (AreaClearManager* clears = areas ? m_track.getAreaClearManager() : nullptr)
        return readRecordChunk(*clears, id, in, size, version, dryRun, TrackLoaderCameraObjects(*this, nullptr));
    if (TerrainModificationManager* stamps = hasLetters(id, "TER") ? m_track.getTerrainModificationManager() : nullptr)
        return readRecordChunk(*stamps, id, in, size, version, dryRun, TrackLoaderCameraObjects(*this, nullptr));
    if (AreaConditionManager* zones = hasLetters(id, "CON") ? m_track.getAreaConditionManager() : nullptr)
        return readRecordChunk(*zones, id, in, size, version, dryRun, TrackLoaderCameraObjects(*this, nullptr));
    // The group table gets no version. It resolves its members through the table of loaded
    // objects, so it too depends on the objects being loaded first.
    if (ObjectGroupTable* groups = hasLetters(id, "GRP") ? m_track.getObjectGroupTable() : nullptr) {
        if (dryRun)
            return readBody(id, in, size, true, skipBody);
        return readBody(id, in, size, true, [&](kz::ByteReader& body) {
            groups->read(body, m_loadedObjects.getData(), m_loadedObjects.getCount());
            return kOk;
        });
    }
    GlueGroupManager* glueGroups = m_track.getGlueGroupManager();
    CameraObjectManager* cameras = m_track.getCameraObjectManager();
    // Families with a manager have returned by now, apart from glue and cameras. Whatever else
    // gets this far has no manager to hold its content and counts as not owned.
    const bool owned = glue ? glueGroups != nullptr : hasLetters(id, "CAM") && cameras != nullptr;
    if (!owned) {
        // Checked in the dry run too, so that a track whose content the game cannot hold fails
        // before the running track is cleared, and nothing is dropped unnoticed.
        const char* owner = glue ? "glue group manager" : "camera object manager";
        if (areas)
            owner = "area clear manager";
        else if (hasLetters(id, "TER"))
            owner = "terrain modification manager";
        KZ_LOG_ERROR("Chunk %.4s: the %s is not part of the game; the track cannot be loaded \n", id, owner);
        return kFormatError;
    }
    // Only after the ownership test may a dry run skip the body; placed earlier, it would report
    // success for content that the real load then refuses.
    if (dryRun)
        return readBody(id, in, size, true, skipBody);
    if (glue) {
        // The reverse of m_loadedObjects, from object to index. Together with the array it lets
        // the glue manager look up in both directions, and it matches the table that
        // fillIndexTable builds for saving.
        GlueGroupManager::IndexTable loaded;
        for (int i = 0; i < m_loadedObjects.getCount(); ++i)
            loaded.insert(m_loadedObjects[i], i);
        // GLU2 is read without the size check and never fails the load.
        return readBody(id, in, size, version != 2, [&](kz::ByteReader& body) {
            glueGroups->read(body, m_loadedObjects.getData(), m_loadedObjects.getCount(), loaded, version);
            return kOk;
        });
    }
    // The bound has to grow together with the id that writeManagerChunks uses for cameras. CAM9 is
    // the highest version accepted now, so a CAM chunk with version 10 would be refused on
    // loading.
    if (version < 0 || version > kLastCameraVersion) {
        KZ_LOG_WARNING("Chunk %.4s: camera records of version %d are not known \n", id, version);
        return kFormatError;
    }
    const TrackLoaderCameraObjects objects(*this, nullptr);
    return readBody(id, in, size, true, [&](kz::ByteReader& body) {
        cameras->readCameras(body, objects, version);
        return kOk;
    });
}

// Writes the manager chunks in a fixed order, each through writeChunk, whose third argument keeps
// a chunk even if its body is empty. Managers that the track lacks are passed over. The indices
// must be the numbering under which this save stores its objects, because the records refer to
// objects by those numbers. An id changed here needs a matching version in loadManagerChunk, or
// the saved track cannot be loaded again.
void TrackLoader::writeManagerChunks(kz::ByteWriter& out, const ObjectIndexMap& indices, bool groupSave) const
{
    if (GlueGroupManager* glue = m_track.getGlueGroupManager()) {
        // Glue groups take a plain table from object to number instead of the lookup object that
        // the record managers share.
        GlueGroupManager::IndexTable table;
        fillIndexTable(table, indices);
        writeChunk(out, "GLU3", groupSave, [&](kz::ByteWriter& body) { glue->write(body, table); });
    }
    // ARE2, then (track saves) CONC, SEE7, FOR4, AFO7 or (group saves) FOR4, AFO7, CONC, then SOU3,
    // TER4, PHYD. A track save writes a chunk when its manager writes something; a group save
    // writes every one of its chunks, those with nothing for the group's objects with an empty body.
    if (const AreaClearManager* clears = m_track.getAreaClearManager()) {
        // With the index map given, the lookup turns objects into the numbers of this save.
        const TrackLoaderCameraObjects objects(*this, &indices);
        writeChunk(out, "ARE2", groupSave, [&](kz::ByteWriter& body) { clears->writeChunk(body, objects); });
    }
    // The two force chunks stay together, but their place depends on the kind of save. The lambda
    // is called once per save, by one of the two opposite groupSave tests around the condition and
    // seed chunks.
    const auto writeForces = [&] {
        const TrackLoaderCameraObjects objects(*this, &indices);
        if (const ForceObjectManager* forces = m_track.getForceObjectManager())
            writeChunk(out, "FOR4", groupSave, [&](kz::ByteWriter& body) { forces->writeChunk(body, objects); });
        if (const AreaForceManager* areaForces = m_track.getAreaForceManager())
            writeChunk(out, "AFO7", groupSave, [&](kz::ByteWriter& body) { areaForces->writeChunk(body, objects); });
    };
    if (groupSave)
        writeForces();
    if (const AreaConditionManager* zones = m_track.getAreaConditionManager()) {
        const TrackLoaderCameraObjects objects(*this, &indices);
        writeChunk(out, "CONC", groupSave, [&](kz::ByteWriter& body) { zones->writeChunk(body, objects); });
    }
    // A group save sets the manager to null here and so leaves out the building seeds altogether,
    // without even an empty chunk.
    if (const BuildingSeedManager* seeds = groupSave ? nullptr : m_track.getBuildingSeedManager()) {
        writeChunk(out, "SEE7", groupSave, [&](kz::ByteWriter& body) {
            seeds->writeSeeds(body, [&](kz::BaseObject* object) {
                const int32_t* index = indices.find(object);
                // An object outside this save is stored as -1, which is no valid place in the
                // object table on loading.
                return index != nullptr ? *index : -1;
            });
        });
    }
    if (!groupSave)
        writeForces();
    if (const SoundObjectManager* sounds = m_track.getSoundObjectManager()) {
        const TrackLoaderCameraObjects objects(*this, &indices);
        writeChunk(out, "SOU3", groupSave, [&](kz::ByteWriter& body) { sounds->writeChunk(body, objects); });
    }
    if (const TerrainModificationManager* stamps = m_track.getTerrainModificationManager()) {
        const TrackLoaderCameraObjects objects(*this, &indices);
        writeChunk(out, "TER4", groupSave, [&](kz::ByteWriter& body) { stamps->writeChunk(body, objects); });
    }
    if (const PhysicsConnectionManager* joints = m_track.getPhysicsConnectionManager()) {
        const TrackLoaderCameraObjects objects(*this, &indices);
        writeChunk(out, "PHYD", groupSave, [&](kz::ByteWriter& body) { joints->writeChunk(body, objects); });
    }
    const TriggerSystemManager* triggers = TriggerSystemManager::current();
    // A group save writes this chunk even without a trigger system. Its body is then empty, and
    // loadTriggerSystemChunk accepts size 0 in a game that has no trigger system either.
    if (triggers != nullptr || groupSave) {
        const TrackLoaderTriggerReferences references(*this, &indices);
        writeChunk(out, "TRIg", groupSave, [&](kz::ByteWriter& body) {
            if (triggers != nullptr)
                triggers->writeChunk(body, references);
        });
    }
    // The fixed true keeps this chunk in both kinds of save, even when there are no groups to
    // write.
    if (const ObjectGroupTable* groups = m_track.getObjectGroupTable())
        writeChunk(out, "GRP0", true, [&](kz::ByteWriter& body) { groups->write(body, indices); });
    if (CameraObjectManager* cameras = m_track.getCameraObjectManager()) {
        const TrackLoaderCameraObjects objects(*this, &indices);
        // The digit in the id is the version that loadManagerChunk hands to readCameras, so a
        // changed record layout needs a new id and a higher kLastCameraVersion.
        writeChunk(out, "CAM9", groupSave, [&](kz::ByteWriter& body) { cameras->writeCameras(body, objects); });
    }
    if (const VibrationObjectManager* vibration = m_track.getVibrationObjectManager()) {
        const TrackLoaderCameraObjects objects(*this, &indices);
        writeChunk(out, "VIB0", groupSave, [&](kz::ByteWriter& body) { vibration->writeChunk(body, objects); });
    }
    if (const ParticleEffectManager* effects = m_track.getParticleEffectManager()) {
        const TrackLoaderCameraObjects objects(*this, &indices);
        writeChunk(out, "PAR2", groupSave, [&](kz::ByteWriter& body) { effects->writeChunk(body, objects); });
    }
}
