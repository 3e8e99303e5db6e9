#pragma once

#include "Source/GameModeSupport/tScoreValueConfig.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/race/tTrackScore.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"
#include "tTrackMetadata.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
class InputStream;
class MemoryStream;
class OutputStream;
} // namespace kz
namespace kz::file {
class File;
}

class BikeSettingsRecord;
class BuildingSeedManager;
class CameraObject;
class Checkpoint;
class GameModeSkillGame;
class ObjectGroup;
class Track;

// Reads and writes track files and object-group files: a short header, then one LZMA stream of
// chunks, one chunk per kind of track content and version. Also keeps the buffers through which
// tracks, object groups and companion files travel between disk, the sharing layer and the
// running track.
//
// One loader lives for the whole game. It takes no lock: its buffers and the process-wide flags
// are shared by every caller, so the user-track store's jobs must never run while a load or save
// of the main thread is in progress (and the other way round).
class TrackLoader {
public:
    // Results of loads and saves.
    static constexpr int kOk = 0;
    static constexpr int kSaveDeviceFailed = 2;
    static constexpr int kSaveCannotOpen = 3;
    static constexpr int kSaveFailed = 4;
    static constexpr int kFormatError = 1025;
    static constexpr int kEmptyThumbnail = 1026;
    static constexpr int kMissing = 1028;
    static constexpr int kOtherUsersTrack = 1029;

    static constexpr uint32_t kTrackMagic = 0xDEADBABEu;
    static constexpr uint8_t kTrackVersion = 4;
    static constexpr uint32_t kObjectGroupMagic = 0xBABEBABEu;
    static constexpr uint8_t kObjectGroupVersion = 2;
    static constexpr int kTrackBufferSize = 80000;
    static constexpr int kCompanionBufferSize = 60000;
    static constexpr int kObjectGroupBufferSize = 5000;
    // The largest chunk stream a file may announce; larger ones are refused before decoding.
    static constexpr uint32_t kMaxChunkStreamSize = 64u << 20;

    // Reference codes below zero.
    static constexpr int16_t kRefNone = -1;
    static constexpr int16_t kRefBikePart = -2;
    static constexpr int16_t kRefDefaultCamera = -3;
    static constexpr int16_t kRefPart = -4;
    static constexpr int16_t kRefActivationVolume = -5;
    static constexpr int16_t kRefCameraTarget = -6;
    static constexpr int16_t kRefConnectionFirst = -7;
    static constexpr int16_t kRefConnectionSecond = -8;
    // The highest index a reference can carry.
    static constexpr int kMaxReferenceIndex = 32767;
    // The most objects an object chunk can count.
    static constexpr int kMaxStoredObjects = 65535;

    // The saving side's numbering of objects: object to index, and the objects in index order.
    class ObjectIndexMap {
    public:
        // The next index for the object; false when it already has one.
        bool add(kz::BaseObject* object)
        {
            if (m_index.find(object) != nullptr || !m_index.insert(object, m_order.getCount()))
                return false;
            m_order.pushBack(object);
            return true;
        }
        const int32_t* find(kz::BaseObject* object) const { return m_index.find(object); }
        int getCount() const { return m_order.getCount(); }
        kz::BaseObject* at(int index) const { return m_order[index]; }

    private:
        kz::HashMap<kz::BaseObject*, int32_t> m_index;
        kz::DynamicArray<kz::BaseObject*> m_order;
    };
    using ObjectList = kz::DynamicArray<kz::BaseObject*>;

    explicit TrackLoader(Track& track);
    virtual ~TrackLoader();
    TrackLoader(const TrackLoader&) = delete;
    TrackLoader& operator=(const TrackLoader&) = delete;

    // Object creation of the object chunk readers: a new object of the library entry, or null.
    virtual kz::BaseObject* createObject(uint32_t typeId, uint32_t variation);
    // Adds a created object to the track (the base-track table while the base track loads) and
    // appends it to the reading-side object table.
    virtual void objectLoaded(kz::BaseObject* object);

    // ---- Loading ----
    int loadTrack(kz::InputStream& in, bool dryRun);
    // The number of a chunk's version character: '0'..'9', 'A'..'Z', 'a'..'z' as 0..61; -1 else.
    static int versionNumber(char c);
    // The version a manager family's chunk passes to its manager (TRI and CON: the full mapping,
    // PHY: digits and capitals, the others: the character minus '0'); -1 for other ids.
    static int managerChunkVersion(const char* id);
    // The chunk walk over a decompressed chunk stream.
    int loadChunks(kz::ByteReader& chunks, bool dryRun, ObjectGroup* group);
    // Fills the track buffer from the file: 0, kMissing, or kFormatError for a file larger than
    // the buffer or a short read (the length is then 0). Paths are confined to the file manager's
    // mounts unless ownPath says the game built the path itself.
    int readFile(const kz::String& path, bool ownPath = false);
    int loadTrackFromBuffer(bool dryRun);
    int loadTrackFromFile(const kz::String& path, bool dryRun, bool ownPath = false);
    // "tracks/track6500<n>.trk" into the base-track table, after the previous base track's objects
    // are removed.
    int loadBaseTrack(int32_t number);
    bool isLoadingBaseTrack() const { return m_loadingBaseTrack; }
    // The first chunk of the track buffer, which must be a metadata chunk.
    int loadTrackMetadataFromTrackBuffer();
    // Walks the track buffer's chunks to the start-object chunk or the end.
    int loadTrackStartObjectsFromTrackBuffer();

    // ---- Saving ----
    // 0, kSaveDeviceFailed or kSaveFailed.
    int saveTrack(kz::OutputStream& out, bool fullSave);
    // A full save into the track buffer; true when it failed (the length is then 0).
    bool saveTrackToMemory();
    int saveTrackToFile(const kz::String& path, bool fullSave, bool ownPath = false);
    int writeTrackBufferToFile(const kz::String& path, bool ownPath = false);
    int writeCompanionBufferToFile(const kz::String& path, bool ownPath = false);
    int writeObjectGroupBufferToFile(const kz::String& path, bool ownPath = false);
    static void writeEndChunk(kz::ByteWriter& out);
    // Null with *result kMissing, or kSaveCannotOpen for writing; the caller deletes the file.
    static kz::file::File* openFileForRead(const kz::String& path, bool ownPath, int* result);
    static kz::file::File* openFileForWrite(const kz::String& path, bool ownPath, int* result);
    static uint32_t getFileSize(const kz::String& path, bool ownPath = false);

    // ---- Object groups ----
    // The editor's current selection, which the group saves write; the editor sets it.
    void setSelection(ObjectGroup* selection) { m_selection = selection; }
    ObjectGroup* getSelection() const { return m_selection; }
    int saveObjectGroup(kz::OutputStream& out);
    bool saveObjectGroupToBuffer();
    // 1 on failure, else 0.
    int copyObjectGroup();
    int loadObjectGroup(ObjectGroup* group, kz::InputStream& in, bool dryRun);
    int loadObjectGroupFromBuffer(ObjectGroup* group, bool dryRun);
    int pasteObjectGroup(ObjectGroup* group, bool dryRun);
    int readObjectGroupFile(const kz::String& path, bool ownPath = false);

    // ---- Field encodings ----
    // Group-save mode: set while an object group is saved; limits references to what a paste
    // elsewhere can restore.
    static bool isGroupSaveMode() { return s_groupSaveMode; }
    static void setGroupSaveMode(bool on) { s_groupSaveMode = on; }
    void writeObjectReference(kz::ByteWriter& out, const ObjectIndexMap& indices, kz::BaseObject* object) const;
    // With skip set (a dry run) the same bytes are consumed and nothing is looked up.
    kz::BaseObject* readObjectReference(kz::ByteReader& in, bool skip) const;
    bool canWriteObjectReference(kz::BaseObject* object, const ObjectIndexMap& indices) const;
    static void writeColorRGB(kz::ByteWriter& out, const kz::Color& colour);
    static kz::Color readColorRGB(kz::ByteReader& in);
    // Length byte and at most 255 bytes, cut at a character boundary of the UTF-8 text.
    static void writeShortText(kz::ByteWriter& out, const char* text);
    // Into a 256-byte buffer, terminated; false (buffer empty) when the text is cut short.
    static bool readShortText(kz::ByteReader& in, char (&text)[256]);
    // Truncated toward zero, low 8 bits kept; a value no 32-bit integer holds gives 0.
    static uint8_t truncatedByte(float value);
    // The library type id of a track object; 0 for an object without game data.
    static uint32_t typeIdOf(const kz::BaseObject* object);

    // ---- Object chunk ----
    int writeObjectChunk(kz::ByteWriter& out, const ObjectIndexMap& indices, const kz::Vector3<float>* origin);
    // One reader per version character 'Q' to 'X'.
    int loadObjects(char version, kz::ByteReader& in, uint32_t size, bool dryRun, ObjectGroup* group);

    // ---- Bike settings, track settings and environment chunks ----
    // Readers take the version character; the writers write the whole chunk.
    int loadBikeSettings(char version, kz::ByteReader& in, int32_t size, bool dryRun);
    // BIKD from the track's bike settings; no chunk while the track has none.
    int saveBikeSettings(kz::ByteWriter& out);
    static bool writeBikeSettingsChunk(kz::ByteWriter& out, const BikeSettingsRecord& record);
    int loadTrackSettings(char version, kz::ByteReader& in, int32_t size, bool dryRun);
    int saveTrackSettings(kz::ByteWriter& out, const ObjectIndexMap& indices);
    int loadEnvironment(char version, kz::ByteReader& in, int32_t size, bool dryRun);
    int saveEnvironment(kz::ByteWriter& out);

    // ---- Object chunks of versions 5 to P ----
    // One reader for every old version character ('5'..'9', 'A'..'P'), walking that version's
    // layout; only versions A to P add what they create to a group.
    int loadOldObjects(char version, kz::ByteReader& in, uint32_t size, bool dryRun, ObjectGroup* group);

    // ---- Metadata chunk and companion files ----
    // MET0, MET1 or MET2 by the version character: 0, or kFormatError when the body is not read
    // to its end exactly.
    int loadMetadataChunk(char version, kz::ByteReader& in, uint32_t size, bool dryRun);
    // MET2 from the track's settings, the skill game's score configurations and the base-track
    // number.
    void writeMetadataChunk(kz::ByteWriter& out) const;

    static constexpr uint32_t kThumbnailMagic = 0xCE7A1E75u;
    static constexpr uint32_t kReplayMagic = 0xBE7AFE7Au;
    static constexpr uint32_t kMaxThumbnailSize = 30000;
    // Metadata files: version 7 is written, 0 to 7 (and later) are read.
    static int saveMetadata(kz::OutputStream& out, const TrackMetadata& record);
    // True when it failed; the companion buffer then holds nothing.
    bool saveMetadataToBuffer(const TrackMetadata& record);
    static int loadMetadata(kz::InputStream& in, TrackMetadata& record);
    int loadMetadataFromBuffer(TrackMetadata& record);
    // Any companion file into the companion buffer: 0, kMissing, or kFormatError for a file larger
    // than the buffer or a short read.
    int loadMetadataFileToBuffer(const kz::String& path, bool ownPath = false);
    // Score files; a blob of blobSize bytes (none when null).
    static int saveScore(kz::OutputStream& out, uint64_t userId, int32_t score0, int32_t score1, int32_t medal,
                         int64_t sortKey, const void* blob, int32_t blobSize);
    bool saveScoreToBuffer(uint64_t userId, int32_t score0, int32_t score1, int32_t medal, int64_t sortKey,
                           const void* blob, int32_t blobSize);
    // kFormatError also for a file that holds no score (both medals are then -1).
    static int loadScore(kz::InputStream& in, TrackScore& record);
    int loadScoreFromBuffer(TrackScore& record);
    // Thumbnails of at most kMaxThumbnailSize bytes; kFormatError for a larger one.
    int saveThumbnailToBuffer(const void* image, uint32_t size);
    // Points at the image inside the companion buffer (null on failure): 0, kEmptyThumbnail or
    // kFormatError.
    int verifyThumbnailAndStripHeaderFromBuffer(const unsigned char*& image, uint32_t& size) const;
    // The same files in a caller's buffer of kCompanionBufferSize bytes, for code that must not
    // share the companion buffer: writers give false (length 0) when the record does not fit.
    static bool metadataToBytes(const TrackMetadata& record, unsigned char* buffer, int& length);
    static int metadataFromBytes(const unsigned char* bytes, int length, TrackMetadata& record);
    static bool scoreToBytes(uint64_t userId, int32_t score0, int32_t score1, int32_t medal, int64_t sortKey,
                             const void* blob, int32_t blobSize, unsigned char* buffer, int& length);
    static int scoreFromBytes(const unsigned char* bytes, int length, TrackScore& record);
    static int thumbnailFromBytes(const unsigned char* bytes, int length, const unsigned char*& image, uint32_t& size);
    // Copies the image to `destination`, which holds kMaxThumbnailSize bytes.
    int loadThumbnailFromBuffer(void* destination, uint32_t& size) const;
    // Replays: kFormatError when one does not fit the buffer.
    static int saveReplay(kz::OutputStream& out, const void* replay, uint32_t size);
    int saveReplayToBuffer(const void* replay, uint32_t size);
    // Into `destination` of `capacity` bytes: 0, kMissing for an empty replay, kFormatError for a
    // wrong magic, a short file or a replay larger than the capacity.
    static int loadReplay(kz::InputStream& in, void* destination, uint32_t capacity, uint32_t& size);
    int loadReplayFromBuffer(void* destination, uint32_t capacity, uint32_t& size);

    // ---- State ----
    const ObjectList& getLoadedObjects() const { return m_loadedObjects; }
    bool isLoadedObject(kz::BaseObject* object) const { return m_loadedObjectSet.find(object) != nullptr; }
    static bool isOldCheckpointFlag() { return s_oldCheckpoints; }
    // Set while the buffer holds a player's own track rather than a built-in file.
    void setUserTrackLoad(bool on) { m_userTrackLoad = on; }
    bool isUserTrackLoad() const { return m_userTrackLoad; }
    static void setOldCheckpointFlag(bool on) { s_oldCheckpoints = on; }

    unsigned char* getTrackBuffer() { return m_trackBuffer.data(); }
    int getTrackBufferLength() const { return m_trackLength; }
    void setTrackBufferLength(int length) { m_trackLength = length; }
    unsigned char* getCompanionBuffer() { return m_companionBuffer.data(); }
    int getCompanionBufferLength() const { return m_companionLength; }
    void setCompanionBufferLength(int length) { m_companionLength = length; }
    unsigned char* getObjectGroupBuffer() { return m_groupBuffer.data(); }
    int getObjectGroupBufferLength() const { return m_groupLength; }
    int getCopyBufferLength() const { return m_copyLength; }

    uint64_t getPallastreId() const { return m_pallastreId; }
    void setPallastreId(uint64_t id) { m_pallastreId = id; }
    uint64_t getParentId() const { return m_parentId; }
    void setParentId(uint64_t id) { m_parentId = id; }
    uint64_t getUserId() const { return m_userId; }
    void setUserId(uint64_t id) { m_userId = id; }
    void setLoadForEditor(bool on) { m_loadForEditor = on; }
    bool isLoadForEditor() const { return m_loadForEditor; }
    uint64_t getLoadStartTime() const { return m_loadStartTime; }

    // The skill game whose score configurations the metadata and settings chunks read and write:
    // the game's, or outside a game (tools) one of the loader's own.
    GameModeSkillGame& getSkillGame() const { return *m_skillGame; }
    // Its score configuration of index 0..4; callers may change it in place.
    ScoreValueConfig& getScoreConfig(int index) const;
    // The game mode that the metadata chunk of the file being read declared (-1 before one is
    // read); the settings chunk's oldest layouts depend on it, in the dry run too.
    int getMetadataGameMode() const { return m_metadataGameMode; }
    void setMetadataGameMode(int mode) { m_metadataGameMode = mode; }

    // ---- Small chunks and manager chunks (tTrackLoaderChunks.cpp, tTrackLoaderManagers.cpp) ----
    // Type ids that the start-object chunk never lists.
    // The reader of a small chunk or a manager family's chunk; kNoReader for other ids.
    int loadSmallChunk(const char* id, kz::ByteReader& in, int32_t size, bool dryRun);
    // The writers, each writing its whole chunk (or nothing where a chunk is left out).
    void writeStartObjects(kz::ByteWriter& out);
    void writeContentPacks(kz::ByteWriter& out, const ObjectIndexMap& indices) const;
    void writeControlPoints(kz::ByteWriter& out) const;
    void writeCheckpoints(kz::ByteWriter& out, const ObjectIndexMap& indices) const;
    void writeCheckpointCameras(kz::ByteWriter& out, const ObjectIndexMap& indices) const;
    void writeRemovedWorldObjects(kz::ByteWriter& out) const;
    void writeBuildingBases(kz::ByteWriter& out) const;
    // The manager chunks in their order of a track save, or of an object-group save; each only
    // when its manager writes something.
    void writeManagerChunks(kz::ByteWriter& out, const ObjectIndexMap& indices, bool groupSave) const;

protected:
    // Has the resources of the library type's prototype acquired ahead of its use (the start
    // objects of a track that is about to load).
    virtual void acquireStartObject(uint32_t typeId);
    // Appends an object to the reading-side object table.
    void rememberLoadedObject(kz::BaseObject* object);

private:
    friend class TrackLoaderCameraObjects;
    friend class OldObjectChunkReader;

    // Small chunks and manager chunks.
    int loadStartObjects(kz::ByteReader& in, bool dryRun);
    int loadContentPacks(kz::ByteReader& in);
    int loadControlPoints(kz::ByteReader& in, bool wideCount);
    int loadCheckpoints0(kz::ByteReader& in, bool dryRun);
    int loadCheckpoints(kz::ByteReader& in);
    int loadCheckpointCameras(kz::ByteReader& in, bool dryRun);
    int loadRemovedWorldObjects01(kz::ByteReader& in, bool dryRun);
    int loadBuildingBases(kz::ByteReader& in, bool bothLists, bool dryRun);
    int loadBuildingSeedChunk(BuildingSeedManager& seeds, const char* id, kz::ByteReader& in, int32_t size,
                              int version, bool dryRun);
    int loadGlueGroups(kz::ByteReader& in, bool worldMembers, bool dryRun);
    int loadManagerChunk(const char* id, kz::ByteReader& in, int32_t size, bool dryRun);
    int loadTriggerSystemChunk(const char* id, kz::ByteReader& in, int32_t size, int version, bool dryRun);
    // The camera used for the start view and the checkpoint views: the user default camera,
    // else the global default camera; null without a camera manager.
    CameraObject* startViewCamera() const;
    // The first local bike stands at the checkpoint; nothing without one.
    void placeFirstBikeAt(const Checkpoint& checkpoint) const;
    // The view of a checkpoint's bike: the user default camera as it stands, else the global
    // default camera brought up to date for the bike.
    CameraObject* checkpointViewCamera() const;
    bool isEditorIcon(kz::BaseObject* object) const;
    // A new respawn marker of the checkpoint's line in place of the one it had; null without one.
    kz::BaseObject* placeRespawnMarker(Checkpoint& checkpoint, int line);

    // The user and time a save is stamped with.
    struct Stamp {
        uint64_t userId = 0;
        uint32_t timestamp = 0;
    };

    // Decompresses the body that follows in `in` into `chunks`; false for a body that is refused.
    static bool decompressBody(kz::ByteReader& in, std::vector<unsigned char>& chunks);
    // Compresses the chunk stream onto `out`; false when it did not fit or the coder failed.
    static bool compressBody(const std::vector<unsigned char>& chunks, kz::ByteWriter& out);
    // The same with the loader's kept buffer for the compressed bytes.
    static bool compressBody(const unsigned char* chunks, int length, std::vector<unsigned char>& packed,
                             kz::ByteWriter& out);
    // A kept save stream, created with `capacity` bytes on first use, emptied, in the files' byte
    // order.
    static kz::MemoryStream& reusedStream(std::unique_ptr<kz::MemoryStream>& kept, int capacity);
    // The result of a failed compression: 2 with a selected device that reports a problem, else 4.
    static int saveFailure();
    // The chunk stream of the track buffer past its header; false for a bad magic or body.
    bool decompressTrackBuffer(std::vector<unsigned char>& chunks);
    // Empties the reading-side object table.
    void clearLoadedObjects();
    // A new object of the entry, or the placeholder in its place; null (logged) when neither can
    // be made.
    kz::BaseObject* createOrPlaceholder(uint32_t typeId, uint32_t variation);
    // A reader's answer for a chunk id that no reader takes.
    static constexpr int kNoReader = -1;
    int dispatchChunk(const char* id, kz::ByteReader& in, int32_t size, bool dryRun, ObjectGroup* group);
    // The bike settings, track settings and environment families; kNoReader for other ids.
    int dispatchSettingsChunk(const char* id, kz::ByteReader& in, int32_t size, bool dryRun);
    // Numbers the track's own objects in list order (only those in `only` when given); false,
    // logged, beyond what a chunk can count.
    bool numberObjects(ObjectIndexMap& indices, const kz::HashMap<kz::BaseObject*, kz::BaseObject*>* only) const;
    int saveTrackTo(kz::ByteWriter& out, bool fullSave);
    int saveObjectGroupTo(kz::ByteWriter& out);
    void writeObjectBody(kz::ByteWriter& body, const ObjectIndexMap& indices, const kz::Vector3<float>* origin) const;
    // The active user's two ids; false without an active user.
    static bool currentUserIds(uint64_t& first, uint64_t& second);
    static Stamp stampCurrentUser();
    static int writeBufferToFile(const kz::String& path, bool ownPath, const unsigned char* data, int length);
    static int readFileInto(const kz::String& path, bool ownPath, unsigned char* buffer, int capacity, int& length);

    // Object-reference targets owned by later parts of the game.
    kz::BaseObject* findBikePart(uint32_t nameHash) const;
    bool isBikePart(uint32_t nameHash) const;
    kz::BaseObject* defaultCameraObject() const;
    kz::BaseObject* defaultCameraTarget() const;
    kz::BaseObject* activationVolume() const;
    kz::BaseObject* connectionTarget(kz::BaseObject* owner, bool second) const;
    // The object that owns the physics connection of a connection target; null when none.
    kz::BaseObject* connectionOwner(kz::BaseObject* target) const;

    Track& m_track;
    std::vector<unsigned char> m_trackBuffer;
    int m_trackLength = 0;
    std::vector<unsigned char> m_companionBuffer;
    int m_companionLength = 0;
    std::vector<unsigned char> m_groupBuffer;
    int m_groupLength = 0;
    std::vector<unsigned char> m_copyBuffer;
    int m_copyLength = 0;
    ObjectList m_loadedObjects;
    kz::HashMap<kz::BaseObject*, kz::BaseObject*> m_loadedObjectSet;
    bool m_loadingBaseTrack = false;
    uint64_t m_pallastreId = 0;
    uint64_t m_parentId = 0;
    uint64_t m_userId = 0;
    bool m_loadForEditor = false;
    bool m_userTrackLoad = false;
    uint64_t m_loadStartTime = 0;
    ObjectGroup* m_selection = nullptr;
    std::unique_ptr<GameModeSkillGame> m_ownSkillGame;
    GameModeSkillGame* m_skillGame = nullptr;
    int m_metadataGameMode = -1;
    // Working memory of the saves, kept from one save to the next as the file buffers are, so a
    // save does not allocate and release its chunk stream, object chunk body and compressed body
    // each time.
    std::unique_ptr<kz::MemoryStream> m_saveChunks;
    std::unique_ptr<kz::MemoryStream> m_saveObjectBody;
    std::vector<unsigned char> m_savePacked;

    static inline bool s_groupSaveMode = false;
    static inline bool s_oldCheckpoints = false;
};
