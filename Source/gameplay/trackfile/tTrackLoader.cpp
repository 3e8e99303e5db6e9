// The track file container: header, compressed chunk stream, the chunk walk, saves, object-group
// files and the loader's buffers and files.
#include "Source/gameplay/trackfile/tTrackLoader.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditorHighlightPause.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoaderBodies.h"
#include "Source/gameplay/trackfile/tTrackLoaderObjectsOld.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzTime.h"
#include "kz/compression/kzCompressorLZMA.h"
#include "kz/compression/kzLZMACoder.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace track_loader_container {

constexpr int kCompressLevel = kz::compression::kLevelStrongest;
constexpr int kCompressHint = 127;
// The LZMA properties and the 32-bit unpacked size that follows them: 5 + 4 = 9 bytes.
constexpr int kBodyHeaderSize = kz::compression::kLZMAPropertiesSize + 4;
// The header bytes that follow the size field: user id 8, timestamp 4, pallastreId 8 and parentId
// 8 make 28. It must change together with the fields that saveTrackTo writes.
constexpr int kSaveHeaderSize = 28;

// Compares exactly four bytes, because ids are read into a char[4] without a terminator. The logs
// print them with %.4s for the same reason.
bool isId(const char* id, const char* expected) { return std::memcmp(id, expected, 4) == 0; }

// A chunk stream being built on a growable stream in the files' byte order.
struct ChunkStream {
    kz::MemoryStream& stream;
    kz::ByteWriter writer{stream, kz::ByteOrder::Swapped};

    explicit ChunkStream(kz::MemoryStream& target) : stream(target) {}
    // The bytes written so far, in place.
    const unsigned char* data()
    {
        // Synced first, so that the stream holds everything written through the writer. Take the
        // pointer only when writing is done, since a growing stream may move its bytes.
        writer.sync();
        return stream.getData();
    }
    int size()
    {
        writer.sync();
        return stream.getSize();
    }
};

// Room for the chunks of a save of `objects` objects: their object records and a margin for the
// other chunks.
int savedChunksCapacity(int objects) { return 4096 + objects * 48; }

} // namespace track_loader_container
using namespace track_loader_container;

TrackLoader::TrackLoader(Track& track)
    : m_track(track),
      m_trackBuffer(kTrackBufferSize),
      m_companionBuffer(kCompanionBufferSize),
      m_groupBuffer(kObjectGroupBufferSize),
      m_copyBuffer(kObjectGroupBufferSize)
{
    // The race mode's skill game is borrowed when there is one; otherwise the loader makes and
    // owns one. Either way m_skillGame is set from here on, and getScoreConfig relies on that.
    m_skillGame = GameModeRace::skillGame();
    if (m_skillGame == nullptr) {
        m_ownSkillGame = std::make_unique<GameModeSkillGame>();
        m_skillGame = m_ownSkillGame.get();
    }
    // The track's settings order a skill game's medal limits by the configurations read here.
    m_track.getSettings().setSkillGame(m_skillGame);
}

TrackLoader::~TrackLoader()
{
    // Cleared only while the settings still hold this loader's skill game, so one that was set
    // later stays. Without this the settings could keep a pointer to m_ownSkillGame after it is
    // destroyed.
    if (m_track.getSettings().getSkillGame() == m_skillGame)
        m_track.getSettings().setSkillGame(nullptr);
}

ScoreValueConfig& TrackLoader::getScoreConfig(int index) const
{
    return m_skillGame->getScoreConfig(index);
}

kz::BaseObject* TrackLoader::createObject(uint32_t typeId, uint32_t variation)
{
    return m_track.createObject(typeId, variation, false);
}

void TrackLoader::objectLoaded(kz::BaseObject* object)
{
    // m_loadingBaseTrack tells the track which load the object belongs to, so loadBaseTrack must
    // have set it before the chunks are read.
    m_track.addAndActivateObject(object, nullptr, nullptr, true, m_loadingBaseTrack);
    rememberLoadedObject(object);
}

void TrackLoader::rememberLoadedObject(kz::BaseObject* object)
{
    // The list and the map hold the same objects and must change together: the list keeps the load
    // order, while the map, with each object as its own key, answers whether an object was loaded.
    m_loadedObjects.pushBack(object);
    m_loadedObjectSet.insert(object, object);
}

void TrackLoader::clearLoadedObjects()
{
    m_loadedObjects.clear();
    m_loadedObjectSet.clear();
}

// ---- Version characters ----

int TrackLoader::versionNumber(char c)
{
    // Digits give 0 to 9, capitals 10 to 35 and small letters 36 to 61: '7' is 7, 'B' is 11 and
    // 'c' is 38. Any other character gives -1.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 36;
    return -1;
}

int TrackLoader::managerChunkVersion(const char* id)
{
    // The first three characters name the family and the fourth holds the version. How far the
    // version may run depends on the family: "TRIa" gives 36, but "PHYa" gives -1 because PHY
    // takes no small letters. An unlisted family gives -1 too.
    const char c = id[3];
    if (std::memcmp(id, "TRI", 3) == 0 || std::memcmp(id, "CON", 3) == 0)
        return versionNumber(c);
    if (std::memcmp(id, "PHY", 3) == 0)
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ? versionNumber(c) : -1;
    static const char* const kDigitFamilies[] = {"SEE", "FOR", "VIB", "PAR", "AFO", "TER", "GRP", "CAM", "SOU"};
    for (const char* family : kDigitFamilies)
        if (std::memcmp(id, family, 3) == 0)
            return c - '0';
    return -1;
}

// ---- Loading ----

bool TrackLoader::currentUserIds(uint64_t& first, uint64_t& second)
{
    // Both ids are set before any early return, so a caller may ignore the result, as loadTrack
    // does, and work with zeros.
    first = 0;
    second = 0;
    kz::system::System* system = kz::system::System::getInstance();
    if (system == nullptr || system->m_profileManager == nullptr)
        return false;
    const kz::system::Profile* profile = system->m_profileManager->getActiveProfile();
    if (profile == nullptr)
        return false;
    first = profile->getId();
    second = profile->getOnlineId();
    return true;
}

bool TrackLoader::decompressBody(kz::ByteReader& in, std::vector<unsigned char>& chunks)
{
    // The reader must stand directly behind the file header. Tracks and object groups share this
    // body format, so both kinds of load come through here.
    std::vector<unsigned char> packed(kBodyHeaderSize);
    if (in.bytes(packed.data(), kBodyHeaderSize) != kBodyHeaderSize)
        return false;
    // Five property bytes, then the chunk stream's size, little-endian.
    const uint32_t size = kz::ByteReader(packed.data() + 5, 4, kz::ByteOrder::Little).u32();
    // The size comes from the file: refused before anything is allocated for it.
    if (size > kMaxChunkStreamSize || size == 0)
        return false;
    // The body has no packed length of its own: all that remains of the input belongs to it. It is
    // placed behind the nine header bytes because the decompressor is handed header and data as
    // one block.
    const int rest = in.remaining();
    packed.resize(static_cast<size_t>(kBodyHeaderSize + rest));
    if (in.bytes(packed.data() + kBodyHeaderSize, rest) != rest)
        return false;
    // Decoded into memory that is not cleared first: a short body claiming a large size touches
    // only what it really decodes, and the chunks are kept only when the whole size came out.
    const std::unique_ptr<unsigned char[]> decoded(new unsigned char[size]);
    kz::compression::CompressorLZMA lzma;
    const int got = lzma.decompressToBuffer(packed.data(), static_cast<int>(packed.size()), decoded.get(),
                                            static_cast<int>(size), kCompressHint);
    if (got != static_cast<int>(size))
        return false;
    // The only place where chunks is changed, so after a failure the caller's vector is as it was.
    chunks.assign(decoded.get(), decoded.get() + size);
    return true;
}

int TrackLoader::loadTrack(kz::InputStream& in, bool dryRun)
{
    // State from the previous load is reset before the body is read, so a file that lacks some of
    // it does not inherit old values. loadElapsedMs in Track measures from this start time.
    m_loadStartTime = kz::time::getMilliseconds();
    m_metadataGameMode = -1;
    s_oldCheckpoints = false;
    in.setByteSwap(true);
    kz::ByteReader reader(in, kz::ByteOrder::Swapped);
    const uint32_t magic = reader.u32();
    const uint8_t version = reader.u8();
    // Only header versions 3 and 4 carry these ids; for other versions they stay 0 and the body
    // follows the version byte directly.
    m_pallastreId = 0;
    m_parentId = 0;
    m_userId = 0;
    uint64_t first = 0;
    uint64_t second = 0;
    // The base track is the game's own and is loaded by the start-up job, while the loader thread's
    // log-in may still sign the profile in: it reads no profile.
    if (!m_loadingBaseTrack)
        currentUserIds(first, second);
    // Version 4 puts a size field before the ids and version 3 does not, so the body starts at
    // byte 4 + 1 + 4 + 28 = 37 in version 4 and at byte 33 in version 3.
    if (version == 3 || version == 4) {
        if (version == 4)
            reader.i32();
        m_userId = reader.u64();
        KZ_LOG_INFO("Load track, userId: %llu, currentUserId: %llu, loadForEditor: %d \n",
                    static_cast<unsigned long long>(m_userId), static_cast<unsigned long long>(first),
                    m_loadForEditor ? 1 : 0);
        // A match with either of the profile's ids is enough. Without a profile both are 0, so
        // only a track with user id 0 can be opened for the editor. The flag is used up by this
        // test whether it passes or not, and the next editor load has to set it again.
        if (m_loadForEditor && m_userId != first && m_userId != second) {
            m_loadForEditor = false;
            return kOtherUsersTrack;
        }
        m_loadForEditor = false;
        reader.u32();
        m_pallastreId = reader.u64();
        m_parentId = reader.u64();
        KZ_LOG_INFO("Load track, pallastreId: %llu, parentId: %llu \n",
                    static_cast<unsigned long long>(m_pallastreId), static_cast<unsigned long long>(m_parentId));
    }
    // One test covers all the header reads above, so a header that was cut short ends here, before
    // the body is touched.
    if (!reader.ok() || magic != kTrackMagic)
        return kFormatError;
    std::vector<unsigned char> chunks;
    if (!decompressBody(reader, chunks))
        return kFormatError;
    kz::ByteReader chunkReader(chunks.data(), static_cast<int>(chunks.size()), kz::ByteOrder::Swapped);
    // The null group marks this as a track load; loadObjectGroup runs the same walk with its
    // group.
    const int result = loadChunks(chunkReader, dryRun, nullptr);
    KZ_LOG_INFO("Load track, result: %d \n", result);
    return result;
}

// Offers the chunk to one family after another. kNoReader means that nobody claimed the id and the
// search goes on; any other result, an error included, is final. A new reader must therefore keep
// kNoReader for ids that are not its own.
int TrackLoader::dispatchChunk(const char* id, kz::ByteReader& in, int32_t size, bool dryRun, ObjectGroup* group)
{
    if (std::memcmp(id, "MET", 3) == 0 && id[3] >= '0' && id[3] <= '2')
        return loadMetadataChunk(id[3], in, static_cast<uint32_t>(size), dryRun);
    // OBJ versions Q to X go to the current reader, and other letters only count if the old
    // layouts list them. An OBJ letter found in neither place falls through to the families below.
    if (std::memcmp(id, "OBJ", 3) == 0 && id[3] >= 'Q' && id[3] <= 'X')
        return loadObjects(id[3], in, static_cast<uint32_t>(size), dryRun, group);
    if (std::memcmp(id, "OBJ", 3) == 0 && old_object_chunks::layoutOf(id[3]) != nullptr)
        return loadOldObjects(id[3], in, static_cast<uint32_t>(size), dryRun, group);
    if (const int result = dispatchSettingsChunk(id, in, size, dryRun); result != kNoReader)
        return result;
    // Start objects, content packs, control points, checkpoints, checkpoint cameras, removed world
    // objects, building bases, glue groups and the manager families.
    if (const int result = loadSmallChunk(id, in, size, dryRun); result != kNoReader)
        return result;
    // [join] The other chunk families: metadata, start objects, content packs, objects of
    // versions 5 to P, control points, checkpoints, checkpoint cameras, removed world objects,
    // building bases, glue groups, areas, the manager families (with managerChunkVersion),
    // bike settings, settings and environment.
    return kNoReader;
}

int TrackLoader::loadChunks(kz::ByteReader& in, bool dryRun, ObjectGroup* group)
{
    // A chunk is a four-byte id, a four-byte size and the body. The first id is read here and
    // later ones at the end of the loop, so an empty stream is a format error.
    char id[4];
    if (in.bytes(id, 4) != 4)
        return kFormatError;
    for (;;) {
        if (in.remaining() < 4)
            return kFormatError;
        const int32_t size = in.i32();
        KZ_LOG_INFO("loadChunks, chunkId: %.4s, chunkSize: %d \n", id, size);
        // The loop does not skip the body by its size: the reader that takes a chunk must leave
        // the input exactly at its end, because the next four bytes are read as an id.
        const int result = dispatchChunk(id, in, size, dryRun, group);
        if (result == kNoReader) {
            // The end chunk has no reader, so it arrives here as kNoReader with its size already
            // read. Any other unclaimed id fails the load instead of being skipped, so a chunk
            // from an unknown format is not silently lost.
            if (isId(id, "END0")) {
                KZ_LOG_INFO("End chunk: %.4s \n", id);
                return kOk;
            }
            KZ_LOG_WARNING("Unknown chunk: %.4s \n", id);
            return kFormatError;
        }
        if (result != kOk)
            return result;
        // Running out of data between chunks is an error: only END0 ends a stream successfully.
        if (in.bytes(id, 4) != 4)
            return kFormatError;
    }
}

int TrackLoader::readFileInto(const kz::String& path, bool ownPath, unsigned char* buffer, int capacity, int& length)
{
    // Reset first, so that a file which does not open or is too large leaves an empty buffer, not
    // the old length over old bytes. A short read keeps the count it got but still reports
    // kFormatError.
    length = 0;
    int result = kOk;
    std::unique_ptr<kz::file::File> file(openFileForRead(path, ownPath, &result));
    if (file == nullptr)
        return result;
    const uint32_t size = file->getSize();
    // Tested before the read, since the buffer has a fixed size and does not grow.
    if (size > static_cast<uint32_t>(capacity))
        return kFormatError;
    const uint32_t got = file->read(buffer, size);
    length = static_cast<int>(got);
    return got == size ? kOk : kFormatError;
}

int TrackLoader::readFile(const kz::String& path, bool ownPath)
{
    // The track buffer is shared with saveTrackToMemory, so reading a file replaces a track saved
    // there.
    return readFileInto(path, ownPath, m_trackBuffer.data(), kTrackBufferSize, m_trackLength);
}

int TrackLoader::loadTrackFromBuffer(bool dryRun)
{
    // The stream only views the buffer and does not own it. Each call starts a new stream at the
    // beginning, so the same bytes can be loaded repeatedly: Track::loadFile does a dry run first
    // and then the real load.
    kz::MemoryStream stream(m_trackBuffer.data(), m_trackLength, kz::BaseStream::FLAG_NOT_OWNER);
    return loadTrack(stream, dryRun);
}

int TrackLoader::loadTrackFromFile(const kz::String& path, bool dryRun, bool ownPath)
{
    const int result = readFile(path, ownPath);
    return result == kOk ? loadTrackFromBuffer(dryRun) : result;
}

int TrackLoader::loadBaseTrack(int32_t number)
{
    // Set for the whole load: loadTrack then leaves the user profile alone, and objectLoaded
    // passes the flag on with each object.
    m_loadingBaseTrack = true;
    m_track.removeSecondaryObjects();
    char path[64];
    // Number 2 gives "tracks/track65002.trk".
    std::snprintf(path, sizeof(path), "tracks/track6500%d.trk", static_cast<int>(number));
    int result = readFile(kz::String(path), true);
    if (result == kOk)
        result = loadTrackFromBuffer(false);
    // Cleared on a read failure too, so that later loads never land in the base-track table.
    m_loadingBaseTrack = false;
    // The number is recorded only after a full load, so a failed one leaves the track's base
    // number as it was.
    if (result == kOk)
        m_track.setBaseTrackNumber(number);
    return result;
}

bool TrackLoader::decompressTrackBuffer(std::vector<unsigned char>& chunks)
{
    // Needs the header form that has a size field, as saveTrackTo writes it. The field lets the
    // ids be skipped unread: a size of 28 leads straight to the body. A negative size is refused
    // before the skip.
    kz::ByteReader reader(m_trackBuffer.data(), m_trackLength, kz::ByteOrder::Swapped);
    const uint32_t magic = reader.u32();
    reader.u8();
    const int32_t headerSize = reader.i32();
    if (headerSize < 0 || !reader.skip(headerSize) || magic != kTrackMagic)
        return false;
    return decompressBody(reader, chunks);
}

int TrackLoader::loadTrackMetadataFromTrackBuffer()
{
    std::vector<unsigned char> chunks;
    if (!decompressTrackBuffer(chunks))
        return kFormatError;
    kz::ByteReader in(chunks.data(), static_cast<int>(chunks.size()), kz::ByteOrder::Swapped);
    char id[4];
    // Only the first chunk is examined, which works because saveTrackTo writes the metadata before
    // anything else. A stream that starts with another chunk is a format error here.
    if (in.bytes(id, 4) != 4 || std::memcmp(id, "MET", 3) != 0 || id[3] < '0' || id[3] > '2')
        return kFormatError;
    const int32_t size = in.i32();
    const int result = in.ok() ? dispatchChunk(id, in, size, false, nullptr) : kFormatError;
    // kNoReader has a meaning only between the chunk readers, so callers get a format error in its
    // place.
    return result == kNoReader ? kFormatError : result;
}

int TrackLoader::loadTrackStartObjectsFromTrackBuffer()
{
    std::vector<unsigned char> chunks;
    if (!decompressTrackBuffer(chunks))
        return kFormatError;
    kz::ByteReader in(chunks.data(), static_cast<int>(chunks.size()), kz::ByteOrder::Swapped);
    char id[4];
    // Unlike loadChunks, this walk steps over the chunks it does not want by their size, so it
    // builds no other objects and does not stop at unknown ids.
    while (in.bytes(id, 4) == 4) {
        const int32_t size = in.i32();
        if (!in.ok())
            break;
        // Reaching the end without a STA0 chunk is a success: the track simply has no start
        // objects.
        if (isId(id, "END0"))
            return kOk;
        if (isId(id, "STA0"))
            return track_loader_bodies::readBody(id, in, size, true,
                                                 [&](kz::ByteReader& body) { return loadStartObjects(body, false); });
        // A negative size is refused, as the walk must only move forward.
        if (size < 0 || !in.skip(size))
            break;
    }
    return kFormatError;
}

// ---- Saving ----

TrackLoader::Stamp TrackLoader::stampCurrentUser()
{
    const UserTrackManager::CreatorStamp creator = UserTrackManager::makeCreatorStamp();
    Stamp stamp;
    stamp.userId = creator.creatorId;
    stamp.timestamp = creator.creationTime;
    return stamp;
}

bool TrackLoader::compressBody(const std::vector<unsigned char>& chunks, kz::ByteWriter& out)
{
    // Scratch memory for this one call. The track and group saves use the other overload with
    // m_savePacked, which keeps its memory between saves.
    std::vector<unsigned char> packed;
    return compressBody(chunks.data(), static_cast<int>(chunks.size()), packed, out);
}

bool TrackLoader::compressBody(const unsigned char* chunks, int length, std::vector<unsigned char>& packed,
                               kz::ByteWriter& out)
{
    // LZMA grows incompressible data by a little over 1/128; the header needs 9 bytes more.
    const int capacity = length + length / 64 + 1024;
    // The scratch buffer grows but does not shrink, so the length to write is got and not
    // packed.size(). For 64000 bytes of chunks the capacity is 64000 + 1000 + 1024 = 66024.
    if (packed.size() < static_cast<size_t>(capacity))
        packed.resize(static_cast<size_t>(capacity));
    kz::compression::CompressorLZMA lzma;
    const int got = lzma.compressToBuffer(chunks, length, packed.data(), capacity, kCompressLevel, kCompressHint);
    if (got <= 0)
        return false;
    out.bytes(packed.data(), got);
    return out.ok();
}

kz::MemoryStream& TrackLoader::reusedStream(std::unique_ptr<kz::MemoryStream>& kept, int capacity)
{
    // The capacity counts only when the stream is first made. Later calls get the same stream
    // back, so only one chunk stream can be built on it at a time.
    if (kept == nullptr)
        kept = std::make_unique<kz::MemoryStream>(capacity, true, kz::BaseStream::FLAG_BINARY);
    kept->flush();
    kept->setByteSwap(true);
    return *kept;
}

int TrackLoader::saveFailure()
{
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::StorageDeviceManager* devices = system != nullptr ? system->m_storageDeviceManager : nullptr;
    // A failure while a device is selected and present is reported as the device's; with no usable
    // device, or no system at all, it is the general kSaveFailed.
    if (devices != nullptr && devices->isDeviceSelected() && !devices->isDeviceRemoved())
        return kSaveDeviceFailed;
    return kSaveFailed;
}

bool TrackLoader::numberObjects(ObjectIndexMap& indices, const kz::HashMap<kz::BaseObject*, kz::BaseObject*>* only) const
{
    int32_t next = 0;
    for (kz::BaseObject* object : m_track.getObjects()) {
        // Objects outside the set are passed over without using up a place: for A, B, C and a set
        // of A and C, C comes directly after A. A null set takes all objects.
        if (only != nullptr && only->find(object) == nullptr)
            continue;
        // Exactly kMaxStoredObjects objects pass. One more fails the whole save, so no object is
        // dropped unnoticed.
        if (next >= kMaxStoredObjects) {
            KZ_LOG_WARNING("Too many objects to save: more than %d \n", kMaxStoredObjects);
            return false;
        }
        indices.add(object);
        ++next;
    }
    return true;
}

int TrackLoader::saveTrackTo(kz::ByteWriter& out, bool fullSave)
{
    // The editor's highlight colours never reach a saved track.
    const EditorHighlightPause highlightsOff;
    s_groupSaveMode = false;
    // A full save places the checkpoints first (a type change may replace an object), so the
    // stored order and types are current.
    if (fullSave)
        m_track.refreshCheckpoints(false);
    // Numbered after the checkpoint refresh, which may replace objects. The writers below share
    // these indices, so the track's objects must not change until the last chunk is written.
    ObjectIndexMap indices;
    if (!numberObjects(indices, nullptr))
        return kSaveFailed;
    // 1000 objects reserve 4096 + 48000 = 52096 bytes. This is only a starting size, since the
    // stream can grow.
    ChunkStream chunks(reusedStream(m_saveChunks, savedChunksCapacity(indices.getCount())));
    // Must stay the first chunk: loadTrackMetadataFromTrackBuffer looks no further.
    writeMetadataChunk(chunks.writer);
    if (fullSave) {
        writeContentPacks(chunks.writer, indices);
        writeStartObjects(chunks.writer);
    }
    writeObjectChunk(chunks.writer, indices, nullptr);
    writeControlPoints(chunks.writer);
    writeCheckpoints(chunks.writer, indices);
    if (fullSave)
        writeCheckpointCameras(chunks.writer, indices);
    writeRemovedWorldObjects(chunks.writer);
    writeManagerChunks(chunks.writer, indices, false);
    writeBuildingBases(chunks.writer);
    // The track's bike settings, play settings and environment close the track.
    saveBikeSettings(chunks.writer);
    saveTrackSettings(chunks.writer, indices);
    saveEnvironment(chunks.writer);
    writeEndChunk(chunks.writer);
    // One test for all the chunks. Nothing has gone to out yet, so a failure up to here leaves it
    // untouched.
    if (!chunks.writer.ok())
        return kSaveFailed;

    const Stamp stamp = stampCurrentUser();
    out.u32(kTrackMagic).u8(kTrackVersion).i32(kSaveHeaderSize);
    // The user id and timestamp are made new for each save, while the other two ids are those the
    // loader holds from the last load.
    out.u64(stamp.userId).u32(stamp.timestamp).u64(m_pallastreId).u64(m_parentId);
    KZ_LOG_INFO("Save track, userId: %llu, timestamp: %u, pallastreId: %llu, parentId: %llu \n",
                static_cast<unsigned long long>(stamp.userId), stamp.timestamp,
                static_cast<unsigned long long>(m_pallastreId), static_cast<unsigned long long>(m_parentId));
    // The header is already in out, so a failure here leaves a partial track there.
    // saveTrackToMemory then sets its length to 0, and saveTrackToFile returns before it writes.
    if (!compressBody(chunks.data(), chunks.size(), m_savePacked, out))
        return saveFailure();
    return kOk;
}

int TrackLoader::saveTrack(kz::OutputStream& out, bool fullSave)
{
    out.setByteSwap(true);
    kz::ByteWriter writer(out, kz::ByteOrder::Swapped);
    return saveTrackTo(writer, fullSave);
}

bool TrackLoader::saveTrackToMemory()
{
    kz::ByteWriter writer(m_trackBuffer.data(), kTrackBufferSize, kz::ByteOrder::Swapped);
    const int result = saveTrackTo(writer, true);
    // A save that did not fit is never kept as a track.
    m_trackLength = result == kOk ? writer.position() : 0;
    // True means failure here, not success; saveObjectGroupToBuffer keeps the same convention.
    return result != kOk;
}

int TrackLoader::saveTrackToFile(const kz::String& path, bool fullSave, bool ownPath)
{
    // Opened before the save is built, so a path that cannot be opened returns kSaveCannotOpen
    // without that work.
    int result = kOk;
    std::unique_ptr<kz::file::File> file(openFileForWrite(path, ownPath, &result));
    if (file == nullptr)
        return result;
    kz::MemoryStream bytes(kSaveHeaderSize + 64, true, kz::BaseStream::FLAG_BINARY);
    bytes.setByteSwap(true);
    ChunkStream saved(bytes);
    // Built completely in memory and written with one call, so a save that fails while it is built
    // sends no bytes to the file.
    result = saveTrackTo(saved.writer, fullSave);
    if (result != kOk)
        return result;
    const uint32_t size = static_cast<uint32_t>(saved.size());
    if (file->write(saved.data(), size) != size)
        return saveFailure();
    return kOk;
}

int TrackLoader::writeBufferToFile(const kz::String& path, bool ownPath, const unsigned char* data, int length)
{
    int result = kOk;
    std::unique_ptr<kz::file::File> file(openFileForWrite(path, ownPath, &result));
    if (file == nullptr)
        return result;
    return file->write(data, static_cast<uint32_t>(length)) == static_cast<uint32_t>(length) ? kOk : kSaveDeviceFailed;
}

int TrackLoader::writeTrackBufferToFile(const kz::String& path, bool ownPath)
{
    return writeBufferToFile(path, ownPath, m_trackBuffer.data(), m_trackLength);
}

int TrackLoader::writeCompanionBufferToFile(const kz::String& path, bool ownPath)
{
    return writeBufferToFile(path, ownPath, m_companionBuffer.data(), m_companionLength);
}

int TrackLoader::writeObjectGroupBufferToFile(const kz::String& path, bool ownPath)
{
    return writeBufferToFile(path, ownPath, m_groupBuffer.data(), m_groupLength);
}

void TrackLoader::writeEndChunk(kz::ByteWriter& out)
{
    // The zero size is needed although the chunk has no body: loadChunks reads a size behind each
    // id before it recognises END0.
    out.bytes("END0", 4).i32(0);
}

namespace track_loader_container {

// Names from tracks, the sharing layer or packets stay inside the file manager's mounts.
kz::file::File* openWithMode(const kz::String& path, uint32_t mode, bool ownPath, int failure, int* result)
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    // A missing file manager counts as a failed open. The caller owns the returned file; the
    // callers here put it in a unique_ptr at once.
    kz::file::File* file =
        files != nullptr ? files->openFile(path, ownPath ? mode : (mode | kz::file::FILE_MODE_CONFINED), false) : nullptr;
    // The result pointer is optional: getFileSize passes null because it only needs the file.
    if (result != nullptr)
        *result = file != nullptr ? TrackLoader::kOk : failure;
    return file;
}

} // namespace track_loader_container
using namespace track_loader_container;

kz::file::File* TrackLoader::openFileForRead(const kz::String& path, bool ownPath, int* result)
{
    return openWithMode(path, kz::file::FILE_MODE_READ, ownPath, kMissing, result);
}

kz::file::File* TrackLoader::openFileForWrite(const kz::String& path, bool ownPath, int* result)
{
    return openWithMode(path, kz::file::FILE_MODE_WRITE, ownPath, kSaveCannotOpen, result);
}

uint32_t TrackLoader::getFileSize(const kz::String& path, bool ownPath)
{
    std::unique_ptr<kz::file::File> file(openFileForRead(path, ownPath, nullptr));
    // 0 stands both for an empty file and for one that does not open.
    return file != nullptr ? file->getSize() : 0;
}

// ---- Object groups ----

int TrackLoader::saveObjectGroupTo(kz::ByteWriter& out)
{
    // The selection is highlighted while it is written: its colours go out as they are.
    const EditorHighlightPause highlightsOff;
    // A static flag shared with the track saves, so it has to be turned off again on the early
    // return as well as after the last chunk.
    s_groupSaveMode = true;
    // The selection with every child of the glue groups whose glue objects it holds.
    GlueGroupManager* glueGroups = m_track.getGlueGroupManager();
    // A map of each object to itself, used as a set. An object reached both through the selection
    // and through its glue group is still stored once, because numberObjects walks the track's
    // list and only asks whether the object is in here.
    kz::HashMap<kz::BaseObject*, kz::BaseObject*> collected;
    const int count = m_selection != nullptr ? m_selection->getCount() : 0;
    for (int i = 0; i < count; ++i) {
        kz::BaseObject* object = m_selection->getMember(i);
        collected.insert(object, object);
        if (GlueGroup* glue = glueGroups != nullptr ? glueGroups->findGroup(object) : nullptr)
            for (int32_t m = 0; m < glue->getMemberCount(); ++m)
                collected.insert(glue->getMember(m), glue->getMember(m));
    }
    ObjectIndexMap indices;
    // The stored order is the track's, not the order of selection.
    if (!numberObjects(indices, &collected)) {
        s_groupSaveMode = false;
        return kSaveFailed;
    }
    // Without a selection the pivot is the origin. A track save passes null to the same object
    // writer.
    const kz::Vector3<float> pivot =
        m_selection != nullptr ? m_selection->getPivotPosition() : kz::Vector3<float>(0.0f, 0.0f, 0.0f);
    ChunkStream chunks(reusedStream(m_saveChunks, savedChunksCapacity(indices.getCount())));
    writeContentPacks(chunks.writer, indices);
    writeObjectChunk(chunks.writer, indices, &pivot);
    writeManagerChunks(chunks.writer, indices, true);
    writeEndChunk(chunks.writer);
    s_groupSaveMode = false;
    if (!chunks.writer.ok())
        return kSaveFailed;
    // A group's header is these five bytes only: it has no size field, user id or timestamp, and
    // the body follows at once.
    out.u32(kObjectGroupMagic).u8(kObjectGroupVersion);
    if (!compressBody(chunks.data(), chunks.size(), m_savePacked, out))
        return saveFailure();
    return kOk;
}

int TrackLoader::saveObjectGroup(kz::OutputStream& out)
{
    out.setByteSwap(true);
    kz::ByteWriter writer(out, kz::ByteOrder::Swapped);
    return saveObjectGroupTo(writer);
}

bool TrackLoader::saveObjectGroupToBuffer()
{
    kz::ByteWriter writer(m_groupBuffer.data(), kObjectGroupBufferSize, kz::ByteOrder::Swapped);
    const int result = saveObjectGroupTo(writer);
    // The length covers header and packed body. After a failure it is 0, so the bytes left in the
    // buffer are not taken for a group.
    m_groupLength = result == kOk ? writer.position() : 0;
    return result != kOk;
}

int TrackLoader::copyObjectGroup()
{
    // A failed save returns before the copy is touched, so the group copied earlier can still be
    // pasted.
    if (saveObjectGroupToBuffer())
        return 1;
    // Fits without a test, since both buffers are made with kObjectGroupBufferSize.
    std::memcpy(m_copyBuffer.data(), m_groupBuffer.data(), static_cast<size_t>(m_groupLength));
    m_copyLength = m_groupLength;
    return 0;
}

int TrackLoader::loadObjectGroup(ObjectGroup* group, kz::InputStream& in, bool dryRun)
{
    in.setByteSwap(true);
    kz::ByteReader reader(in, kz::ByteOrder::Swapped);
    const uint32_t magic = reader.u32();
    // The version byte is read past without a test; the chunk ids carry versions of their own.
    reader.u8();
    if (!reader.ok() || magic != kObjectGroupMagic)
        return kFormatError;
    std::vector<unsigned char> chunks;
    if (!decompressBody(reader, chunks))
        return kFormatError;
    kz::ByteReader chunkReader(chunks.data(), static_cast<int>(chunks.size()), kz::ByteOrder::Swapped);
    return loadChunks(chunkReader, dryRun, group);
}

int TrackLoader::loadObjectGroupFromBuffer(ObjectGroup* group, bool dryRun)
{
    kz::MemoryStream stream(m_groupBuffer.data(), m_groupLength, kz::BaseStream::FLAG_NOT_OWNER);
    return loadObjectGroup(group, stream, dryRun);
}

int TrackLoader::pasteObjectGroup(ObjectGroup* group, bool dryRun)
{
    // Nothing has been copied yet. The copy has its own buffer, so reading or saving a group file
    // between copy and paste does not change what is pasted.
    if (m_copyLength == 0)
        return kMissing;
    kz::MemoryStream stream(m_copyBuffer.data(), m_copyLength, kz::BaseStream::FLAG_NOT_OWNER);
    return loadObjectGroup(group, stream, dryRun);
}

int TrackLoader::readObjectGroupFile(const kz::String& path, bool ownPath)
{
    // Fills the same buffer as saveObjectGroupToBuffer, so the last of the two decides what
    // loadObjectGroupFromBuffer loads.
    return readFileInto(path, ownPath, m_groupBuffer.data(), kObjectGroupBufferSize, m_groupLength);
}
