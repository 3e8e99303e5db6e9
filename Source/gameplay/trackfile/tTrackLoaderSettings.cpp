// The track settings chunk: game mode, skill-game targets, driving lines, music, the game
// character, the default cameras, the user's default camera and the physics activation record,
// versions 5 to X; the current version written. Older versions also carried the environment and
// the skill game's scoring, medal limits, descriptions and allowed bikes.
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tObjectReferenceCodec.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/gameplay/trackfile/tTrackLoaderBodies.h"
#include "Source/gameplay/trackfile/tTrackLoaderCameraObjects.h"
#include "Source/gameplay/trackfile/tTrackLoaderEnvironment.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <algorithm>

namespace track_loader_settings {

// Version characters as numbers.
constexpr int kV5 = 5, kV6 = 6, kV7 = 7, kV8 = 8, kV9 = 9, kVA = 10, kVB = 11, kVC = 12, kVD = 13, kVE = 14,
              kVF = 15, kVH = 17, kVI = 18, kVJ = 19, kVL = 21, kVM = 22, kVN = 23, kVO = 24, kVP = 25, kVQ = 26,
              kVR = 27, kVS = 28, kVV = 31, kVW = 32, kVX = 33;
// The mode whose chunk carries score configurations or their targets. Reading and saving both
// branch on it, so the two sides must agree.
constexpr int32_t kModeSkillGame = 3;
// The one character type that is followed by an object reference in the chunk.
constexpr int32_t kCharacterObject = 2;
constexpr int kMaxLines = 4;
// The largest length that the playlist's single length byte can hold.
constexpr int kMaxPlaylist = 255;
// What the oldest default camera records take in a dry run, which skips them unread.
constexpr int kCameraRecordBytes8 = 39;
// Version 8 skips 39 bytes and version 9 skips 63. Versions A to D store the size in the chunk
// instead.
constexpr int kCameraRecordBytes9 = 63;

// The default camera record version that a chunk version carries.
int cameraRecordVersion(int version)
{
    // The ranges must follow the order of the versions, since the first match wins: L is 21,
    // passes the test against J (19) and stops at the one against L, giving record version 3. Only
    // chunk versions from 8 on hold a camera record.
    if (version == kV8)
        return 0;
    if (version <= kVF)
        return 1;
    if (version <= kVJ)
        return 2;
    if (version <= kVL)
        return 3;
    if (version <= kVN)
        return 4;
    if (version <= kVP)
        return 5;
    if (version == kVQ)
        return 6;
    return version <= 29 ? 7 : 8;
}

// The activation record version that a chunk version carries (from L on).
int activationRecordVersion(int version)
{
    // L and M give 0, N gives 1, O to Q give 2, and R and later give 3.
    if (version <= kVM)
        return 0;
    if (version == kVN)
        return 1;
    return version <= kVQ ? 2 : 3;
}

// The data source of an object; none without a trigger system.
TriggerSystem::DataSource* findDataSource(kz::BaseObject* object)
{
    const TriggerSystemManager* triggers = TriggerSystemManager::current();
    return triggers != nullptr ? triggers->findDataSource(object) : nullptr;
}

kz::BaseObject* dataSourceObject(const TriggerSystem::DataSource* source)
{
    return source != nullptr ? source->getObject() : nullptr;
}

// The activation record's references go through the loader as the camera records' do.
class RecordReferences final : public IObjectReferenceCodec {
public:
    // Keeps a reference, so the camera objects must outlive this adapter. Load and save both build
    // the two as locals, in that order.
    explicit RecordReferences(const TrackLoaderCameraObjects& objects) : m_objects(objects) {}
    void writeReference(kz::ByteWriter& out, kz::BaseObject* object) override { m_objects.writeReference(out, object); }
    kz::BaseObject* readReference(kz::ByteReader& in, bool skip) override { return m_objects.readReference(in, skip); }

private:
    const TrackLoaderCameraObjects& m_objects;
};

// Used for version M alone. The logged function name is fixed text and does not follow the caller.
void logScoreValue(const char* what, int32_t index, int32_t value)
{
    ::kz::logMessage(1, 1, 2, "Source/gameplay/trackfile/tTrackLoader", "TrackLoader::loadTrackSettingsM", __LINE__,
                     "loaded score %s %d %d\n", what, static_cast<int>(index), static_cast<int>(value));
}

} // namespace track_loader_settings
using namespace track_loader_settings;

namespace {

// One reading of a settings chunk: the stream, the version and the pass.
struct SettingsReader {
    TrackLoader& loader;
    kz::ByteReader& in;
    int version;
    // Both passes must take the same bytes from the stream. This flag may only decide what is
    // kept, or how a record is skipped.
    bool dryRun;

    // A stored object index: the data source of that object, none outside the loaded objects.
    void readTarget(ScoreValueConfig& config) const
    {
        // The flag and the index are read before the pass is looked at, so that a dry run moves
        // the stream just as far as a load does.
        const bool hasTarget = in.boolean();
        const int32_t index = hasTarget ? in.u16() : -1;
        if (dryRun || !in.ok())
            return;
        const TrackLoader::ObjectList& objects = loader.getLoadedObjects();
        // Without a target the index is -1, which clears the source. An index past the table does
        // the same: with 10 loaded objects, 10 gives none.
        config.dataSource = index >= 0 && index < objects.getCount() ? findDataSource(objects[index]) : nullptr;
    }

    // Versions 5 to R: the five configurations, stored in both passes but for their targets.
    void readScoreConfigs() const
    {
        const bool logged = version == kVM;
        for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i) {
            ScoreValueConfig& config = loader.getScoreConfig(i);
            // Up to version C only a configuration of type 3 has anything after its type byte; the
            // others end there.
            if (version <= kVC) {
                const uint8_t stored = in.u8();
                // Before version C the type was stored one higher: a stored 4 is type 3, and a
                // stored 0 wraps to 255.
                config.setType(version == kVC ? stored : static_cast<uint8_t>(stored - 1));
                if (config.type != 3)
                    continue;
                config.placement = in.u8();
                const uint8_t format = in.u8();
                // The format has the same offset of one before version C.
                config.format = version == kVC ? format : format - 1;
                // Versions B and C add these five bytes. Reading them from an older chunk would
                // shift all that follows.
                if (version >= kVB) {
                    config.visualization = in.u32();
                    config.label = in.u8();
                }
                config.sortAscending = in.boolean();
                config.min = in.i32();
                config.max = in.i32();
                readTarget(config);
                continue;
            }
            // From version D on, placement, visualization, sort order and range are stored for
            // every type. Only format, label and target still depend on type 3.
            config.setType(in.u8());
            if (logged)
                logScoreValue("type", i, config.type);
            config.placement = in.u8();
            config.visualization = in.u32();
            config.sortAscending = in.boolean();
            config.min = in.i32();
            config.max = in.i32();
            if (config.type != 3)
                continue;
            config.format = in.u8();
            config.label = in.u8();
            if (logged) {
                logScoreValue("format", i, config.format);
                logScoreValue("label", i, config.label);
            }
            readTarget(config);
        }
    }

    // A short text that only a load pass stores, and only when it is not empty.
    template <typename Store>
    void readText(Store&& store) const
    {
        // The read comes first in the condition, so the text leaves the stream even when it is
        // empty and nothing is handed to the callback.
        char text[256];
        if (TrackLoader::readShortText(in, text) && text[0] != '\0')
            store(kz::String(text));
    }
};

} // namespace

// Called with dryRun set, it checks the chunk; called without, it applies it. The fields have no
// tags, so each version test below decides whether bytes are taken, and a wrong bound misreads the
// rest of the chunk.
int TrackLoader::loadTrackSettings(char versionChar, kz::ByteReader& in, int32_t size, bool dryRun)
{
    const int version = versionNumber(versionChar);
    if (version < kV5 || version > kVX || size < 0)
        return kFormatError;
    // Kept for the end check at the bottom, which measures the chunk from here.
    const int start = in.position();
    const bool store = !dryRun;
    TrackSettings& settings = m_track.getSettings();
    const SettingsReader reader{*this, in, version, dryRun};

    // Version S has no mode byte: the mode is the one the metadata chunk declared.
    int32_t mode = 0;
    if (version == kVS) {
        // The metadata chunk must therefore have been read first. If it gave no mode (a negative
        // value), the track's current mode decides the layout.
        mode = m_metadataGameMode >= 0 ? m_metadataGameMode : settings.getGameMode();
    } else {
        mode = in.u8();
        if (store)
            settings.setGameMode(mode);
    }
    const bool skillGame = mode == kModeSkillGame;
    if (skillGame && version >= kVF && version <= kVR)
        reader.readText([&settings](const kz::String& text) { settings.setDetailedDescription(text); });
    if (skillGame && version <= kVR)
        reader.readScoreConfigs();
    // From version S on the chunk holds only the targets, one for each configuration that already
    // has the data source type. The types must be set before this point, in a dry run too, or the
    // number of targets read is wrong.
    if (skillGame && version >= kVS)
        for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i)
            if (getScoreConfig(i).type == ScoreValueConfig::TypeDataSource)
                reader.readTarget(getScoreConfig(i));
    // Only these two versions keep the environment inside the settings chunk. They differ in its
    // layout, and a dry run passes null in place of the settings.
    if (version == kV5 || version == kV6)
        track_loader_environment::readOldEnvironment(
            in,
            version == kV5 ? track_loader_environment::OldLayout::OldestLayout
                           : track_loader_environment::OldLayout::ByteSunLayout,
            store ? &settings : nullptr);

    // The count was a signed 16-bit number up to version 7 and is a single byte since.
    const int32_t count = version <= kV7 ? in.i16() : in.u8();
    if (!in.ok())
        return kFormatError;
    // Only the dry run refuses a count outside 1 to 4. The load pass clamps it instead, so 0
    // becomes 1 and 9 becomes 4.
    if (dryRun && (count <= 0 || count > kMaxLines)) {
        KZ_LOG_WARNING("Track settings: %d driving lines\n", static_cast<int>(count));
        return kFormatError;
    }
    const uint8_t gap = in.u8();
    if (store) {
        m_track.getDrivingLines().setLineCount(std::clamp(count, 1, kMaxLines));
        // The gap is stored in tenths: a byte of 25 is a gap of 2.5.
        m_track.getDrivingLines().setLineGap(static_cast<float>(gap) * 0.1f);
    }

    // Two numbers for each medal, read into a local array in both passes and handed over whole in
    // the load pass.
    if (version >= kV7 && version <= kVR) {
        int32_t limits[TrackSettings::kMedalCount][2];
        for (auto& pair : limits) {
            pair[0] = in.i32();
            pair[1] = in.i32();
        }
        if (store)
            settings.setStoredMedalLimits(limits);
    }
    if (version >= kVP && version <= kVR)
        settings.setMedalLimitsChanged(in.boolean() ? 1 : 0);
    if (version >= kVE && version <= kVR) {
        const uint8_t difficulty = in.u8();
        if (store)
            settings.setDifficulty(difficulty);
        reader.readText([&settings, store](const kz::String& text) {
            if (store)
                settings.setDescription(text);
        });
    }
    if (version >= kVF && version <= kVR) {
        // One count byte, then four bytes for each bike.
        const int bikeCount = in.u8();
        kz::DynamicArray<int32_t> bikes{2};
        for (int i = 0; i < bikeCount; ++i)
            bikes.pushBack(in.i32());
        // A list cut short by the end of the data does not replace the track's own.
        if (store && in.ok())
            settings.setAllowedBikes(bikes);
    }
    if (version >= kVH) {
        const uint8_t musicOn = in.u8();
        int32_t playlistType = version >= kVJ ? in.u8() : settings.getPlaylistType();
        // These versions saved a list type that their readers did not keep.
        if (version >= kVQ && version <= kVW && playlistType >= 1 && playlistType <= 3)
            playlistType = 0;
        const uint8_t shuffleOn = in.u8();
        const int length = in.u8();
        kz::DynamicArray<TrackSettings::MusicEntry*> playlist{2};
        // The id is read whether or not it is known. An unknown id is dropped and the order of the
        // rest is kept: five ids with one unknown give a playlist of four.
        for (int i = 0; i < length; ++i)
            if (TrackSettings::MusicEntry* entry = settings.findMusicEntry(in.i32()))
                playlist.pushBack(entry);
        // All music settings are applied together, and only when the whole block could be read.
        if (store && in.ok()) {
            settings.setMusicOn(musicOn);
            if (version >= kVJ)
                settings.setPlaylistType(playlistType);
            settings.setShuffleOn(shuffleOn);
            settings.setPlaylist(playlist);
        }
    }
    if (version >= kVW) {
        const uint8_t character = in.u8();
        // The reference is in the stream only for this character type. It is read in a dry run as
        // well, to keep the position right.
        kz::BaseObject* object = character == kCharacterObject ? readObjectReference(in, dryRun) : nullptr;
        if (store) {
            m_track.setGameCharacterType(character);
            if (character == kCharacterObject)
                m_track.setGameCharacterObject(object);
        }
    }

    // The default cameras, the user's default camera and the activation record.
    CameraObjectManager* cameras = m_track.getCameraObjectManager();
    // A dry run needs the cameras too: from version E on it reads each record through the camera
    // object itself. Camera 0 stands for the whole set here.
    if (cameras != nullptr && cameras->getDefaultCamera(0) == nullptr)
        cameras->createDefaultCameras();
    // Reading needs no save numbering, hence the null map.
    const TrackLoaderCameraObjects objects(*this, nullptr);
    // Before version R the result of a camera or activation record is ignored, and only the
    // stream's state at the end can fail the chunk.
    const bool checked = version >= kVR;
    uint32_t blockSize = 0;
    // One size serves each camera record that the dry run skips. A load pass must still read it to
    // reach the first record.
    if (version >= kVA && version <= kVD)
        blockSize = in.u32();
    const auto readCamera = [&](int32_t index) -> int {
        if (dryRun && version <= kVD) {
            // Picks the length by version: 39 for 8, 63 for 9, the stored size for A to D.
            const uint32_t skipped = version == kV8 ? kCameraRecordBytes8
                                     : version == kV9 ? kCameraRecordBytes9
                                                      : blockSize;
            // The size is compared unsigned before it is cast: a stored 0xFFFFFFFF is larger than
            // what remains and fails here, where a cast first would have made it -1.
            if (skipped > static_cast<uint32_t>(in.remaining()) || !in.skip(static_cast<int>(skipped)))
                return kFormatError;
            return kOk;
        }
        CameraObjectDefault* camera = cameras != nullptr ? cameras->getDefaultCamera(index) : nullptr;
        if (camera == nullptr)
            return kFormatError;
        // The record version follows from the chunk version, as the record is read without a
        // version of its own being passed on.
        const int result = camera->readDefaultRecord(in, objects, cameraRecordVersion(version), dryRun);
        return checked ? result : kOk;
    };
    if (version >= kV8) {
        if (const int result = readCamera(0); result != kOk)
            return result;
    }
    // The mode chooses the tail of the chunk: a second default camera for supercross, otherwise
    // the user's camera and the activation record. saveTrackSettings takes the same branch.
    if (mode == Track::kGameModeSupercross) {
        if (version >= kVI)
            if (const int result = readCamera(1); result != kOk)
                return result;
    } else {
        if (version >= kVV) {
            // The user's camera is stored as a reference to its scene object, and the manager
            // finds the camera from that object.
            kz::BaseObject* object = readObjectReference(in, dryRun);
            if (store && cameras != nullptr)
                cameras->setUserDefaultCameraByObject(object);
        }
        if (version >= kVL) {
            PhysicsActivationObject* activation = m_track.getPhysicsActivation();
            // The record cannot be stepped over without an object to read it, so a track without
            // one fails in both passes.
            if (activation == nullptr)
                return kFormatError;
            RecordReferences references(objects);
            const int result = activation->load(in, references, activationRecordVersion(version), dryRun);
            if (checked && result != kOk)
                return result;
        }
    }

    // Most reads above are not checked one by one. This test catches a stream that ran out at any
    // of them.
    if (!in.ok()) {
        KZ_LOG_WARNING("Track settings chunk SET%c ends early\n", versionChar);
        return kFormatError;
    }
    // From version O on the chunk must also pass the check of its end against the given size.
    // Older versions may leave bytes unread.
    return version < kVO || track_loader_bodies::endsAtSize(in, start, size) ? kOk : kFormatError;
}

// Writes the fields in the order in which loadTrackSettings reads version X. A field added,
// dropped or moved here needs the same change there, and a new version character.
int TrackLoader::saveTrackSettings(kz::ByteWriter& out, const ObjectIndexMap& indices)
{
    const TrackSettings& settings = m_track.getSettings();
    CameraObjectManager* cameras = m_track.getCameraObjectManager();
    // The default cameras are created on demand, so that a track whose cameras were never made
    // still has records to write.
    if (cameras != nullptr && cameras->getDefaultCamera(0) == nullptr)
        cameras->createDefaultCameras();
    const TrackLoaderCameraObjects objects(*this, &indices);
    const int32_t mode = settings.getGameMode();
    track_loader_bodies::writeChunk(out, "SETX", true, [&](kz::ByteWriter& body) {
        body.u8(static_cast<uint8_t>(mode));
        if (mode == kModeSkillGame) {
            // Only the targets go out, as the reader expects from version S on. It relies on the
            // same types being set when it meets them.
            for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i) {
                const ScoreValueConfig& config = getScoreConfig(i);
                if (config.type != 3)
                    continue;
                // A target whose object the save does not number is written as none.
                kz::BaseObject* object = config.dataSource != nullptr ? dataSourceObject(config.dataSource) : nullptr;
                const int32_t* index = object != nullptr ? indices.find(object) : nullptr;
                // The index is written in 16 bits, so 65535 is the last that fits; 65536 would be
                // cut to 0 and point at another object.
                const bool hasTarget = index != nullptr && *index >= 0 && *index <= 0xFFFF;
                body.boolean(hasTarget);
                if (hasTarget)
                    body.u16(static_cast<uint16_t>(*index));
            }
        }
        const DrivingLineSet& lines = m_track.getDrivingLines();
        // A track without driving lines stores one, as loading it would make of it: a stored 0
        // fails the dry run.
        body.u8(static_cast<uint8_t>(std::clamp(lines.getLineCount(), 1, kMaxLines)));
        // The inverse of the factor 0.1 in loading: a gap of 2.5 is stored as 25.
        body.u8(truncatedByte(lines.getLineGap() * 10.0f));
        body.u8(settings.getMusicOn()).u8(static_cast<uint8_t>(settings.getPlaylistType())).u8(settings.getShuffleOn());
        // The length is one byte: a longer playlist keeps its first entries.
        const kz::DynamicArray<TrackSettings::MusicEntry*>& playlist = settings.getPlaylist();
        const int length = std::min(playlist.getCount(), kMaxPlaylist);
        body.u8(static_cast<uint8_t>(length));
        for (int i = 0; i < length; ++i)
            body.i32(playlist[i]->id);
        const int32_t character = m_track.getGameCharacterType();
        body.u8(static_cast<uint8_t>(character));
        // Must stay tied to the type byte just written, since the reader expects a reference after
        // type 2 and none after the others.
        if (character == kCharacterObject)
            writeObjectReference(body, indices, m_track.getGameCharacterObject());
        const auto writeCamera = [&](int32_t index) {
            if (const CameraObjectDefault* camera = cameras != nullptr ? cameras->getDefaultCamera(index) : nullptr)
                camera->writeDefaultRecord(body, objects);
        };
        writeCamera(0);
        // Supercross ends after its second camera; the reader looks for no user camera or
        // activation record in that mode.
        if (mode == Track::kGameModeSupercross) {
            writeCamera(1);
            return;
        }
        const CameraObject* user = cameras != nullptr ? cameras->getUserDefaultCamera() : nullptr;
        // Stored by scene object, because that is what the reader looks the camera up by.
        writeObjectReference(body, indices, user != nullptr ? user->getSceneObject() : nullptr);
        if (const PhysicsActivationObject* activation = m_track.getPhysicsActivation()) {
            RecordReferences references(objects);
            activation->save(body, references);
        }
    });
    return kOk;
}

// Three letters name the chunk and the fourth character is its version, so id needs at least four
// characters. Each kind has its own range: SETX is 33 and is read, while BIKE would be version 14,
// one past D, and has no reader.
int TrackLoader::dispatchSettingsChunk(const char* id, kz::ByteReader& in, int32_t size, bool dryRun)
{
    const char version = id[3];
    const int number = versionNumber(version);
    if (id[0] == 'B' && id[1] == 'I' && id[2] == 'K' && number >= 0 && number <= kVD)
        return loadBikeSettings(version, in, size, dryRun);
    if (id[0] == 'S' && id[1] == 'E' && id[2] == 'T' && number >= kV5 && number <= kVX)
        return loadTrackSettings(version, in, size, dryRun);
    if (id[0] == 'E' && id[1] == 'N' && id[2] == 'V' && number >= 0 && number <= kVB)
        return loadEnvironment(version, in, size, dryRun);
    // A separate result from kFormatError: no reader took the chunk, and nothing was read from the
    // stream here.
    return kNoReader;
}
