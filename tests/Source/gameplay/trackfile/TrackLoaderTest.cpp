/*
 * Checks how tracks and object groups are saved to and loaded from their binary form, down to
 * single bytes, result codes and log lines. A fixture registers a small object library and gives
 * each test a loader that builds dummy objects instead of real ones. Input files mostly come from
 * expressions run by an outside script, go through a memory stream into the loader, and are judged
 * by the loader's object table and the game data on the dummies. In the other direction, tests
 * call the loader's writers directly or save a whole track, then compare the bytes with
 * hand-written hex or with chunks the script describes. The fixture has to register the library
 * before objects are made, and it destroys the loader before taking the library away.
 */
#include "Source/gameplay/trackfile/tTrackLoader.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/compression/kzDecodeLZMA.h"
#include "kz/debug/kzLogger.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"
#include "kz/thread/kzTaskManager.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProcessStorageDevice.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TrackFileScript.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_loader_test {

using kz::BaseObject;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::ObjectCollection;
using Bytes = std::vector<unsigned char>;

constexpr uint32_t kPlain = 0x11223344u;
constexpr uint32_t kEvent = 0x55667788u; // a trigger-system event: no colour record
// Not registered by the fixture, so it has no library entry: a dry run refuses it and a real load
// has to fall back to a placeholder.
constexpr uint32_t kUnknown = 0x0BADBAD0u;

using zvtest::fromHex;
using zvtest::toHex;

// Runs an expression of the track-file script and answers the bytes it printed.
Bytes script(const std::string& expression) { return zvtest::trackScripts({expression})[0]; }

// Several expressions in one run of the script, one file each.
std::vector<Bytes> scripts(const std::vector<std::string>& expressions) { return zvtest::trackScripts(expressions); }

// What the script reads out of a chunk stream.
std::string describe(const Bytes& chunks) { return zvtest::trackScriptRead("describe", chunks); }

// The chunk stream of a saved track or group, decoded by the engine's own LZMA decoder.
Bytes decodeBody(const Bytes& file, size_t headerSize) { return zvtest::decodeTrackBody(file, headerSize); }

// Adds the child, which keeps the parent's reference only.
BaseObject* adopt(BaseObject* parent, BaseObject* child)
{
    // The order matters: the child is released only once the parent holds its own reference,
    // otherwise its count would reach zero before it was attached. The returned pointer is
    // borrowed and lives as long as the parent keeps the child.
    parent->addChild(child);
    child->release();
    return child;
}

// A loader whose objects are plain dummies with game data of the test's library entries; they are
// remembered for the object table but not added to the track.
class DummyLoader : public TrackLoader {
public:
    using TrackLoader::TrackLoader;
    // Game data is deleted by hand before the object goes, because it is looked up through the
    // object. The release then drops the reference that make kept in the made list, so tests must
    // not release what make returns.
    ~DummyLoader() override
    {
        for (BaseObject* object : made) {
            delete TrackObjectData::of(object);
            object->release();
        }
    }

    BaseObject* createObject(uint32_t typeId, uint32_t variation) override
    {
        // The request is recorded before any refusal, so an empty list proves that a load never
        // asked for an object at all. The dry-run test relies on this.
        requested.push_back(typeId);
        if (typeId == refused)
            return nullptr;
        return make(typeId, variation);
    }
    void objectLoaded(BaseObject* object) override
    {
        loaded.push_back(object);
        // Fills the table behind getLoadedObjects, which stored references index by position. The
        // order of these calls therefore decides which object an index means.
        rememberLoadedObject(object);
    }
    // Used both by createObject during a load and by tests that need an object without a file. It
    // gives null for an id without a library entry, before anything is allocated.
    BaseObject* make(uint32_t typeId, uint32_t variation)
    {
        auto* library = kz::getService<ObjectCollection>();
        ObjectCollection::ObjectInfo* entry = library != nullptr ? library->findEntry(typeId, false) : nullptr;
        if (entry == nullptr)
            return nullptr;
        auto* object = new DummyObject();
        object->setVariation(variation);
        // The event type carries a lamp, as its template does.
        if (typeId == kEvent)
            adopt(object, new kz::graphics::engine::LightObject());
        auto* data = new TrackObjectData();
        data->entry = entry;
        // A starting value that differs from the 0.25 stored in the placeholder test, so that test
        // can tell a value that was read from one left alone.
        data->buoyancy = 1.0f;
        object->setGameData(data);
        made.push_back(object);
        return object;
    }

    // A type id set here makes createObject fail on purpose, which drives the loader into its
    // placeholder path.
    uint32_t refused = 0;
    std::vector<uint32_t> requested;
    std::vector<BaseObject*> loaded;
    // Owns one reference to each object and also covers objects made directly by tests, while
    // loaded holds borrowed pointers to those that came through a load.
    std::vector<BaseObject*> made;
};

class TrackLoaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedFiles = kz::file::g_fileManager;
        // A file manager is created only if none exists yet. A null m_files thus means that the
        // manager belongs to someone else, and the delete in TearDown does nothing.
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        kz::registerService(&m_library, kz::ServiceObjectCollection);
        // Only the first pair spells out its type; the other braces take it from there. The second
        // number is the entry's kind flags, and just kEvent has one set, which is why its objects
        // are written without a colour record.
        for (const auto& [id, flags] : {std::pair<uint32_t, uint32_t>{kPlain, 0},
                                        {kEvent, 0x0004},
                                        {librarytypes::kPlaceholder, 0},
                                        {librarytypes::kAreaCondition, 0},
                                        {librarytypes::kScalableBlock, 0},
                                        {librarytypes::kDefaultCamera, 0}}) {
            auto entry = std::make_unique<ObjectCollection::ObjectInfo>();
            entry->m_id = id;
            entry->gameGroupFlags = flags;
            // The event entry needs a template with a lamp, because a light record is written only
            // where the object's lamp differs from the template's. The creation reference of the
            // model passes to m_prototype, so it is not released here.
            if (id == kEvent) {
                auto* model = new DummyObject();
                adopt(model, new kz::graphics::engine::LightObject());
                entry->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(model);
            }
            // The library is handed a raw pointer while m_entries owns the entry. Moving the
            // unique_ptr, now or when the vector grows, does not move the entry itself, so the
            // registered address stays valid.
            m_library.registerEntry(entry.get());
            m_entries.push_back(std::move(entry));
        }
    }
    void TearDown() override
    {
        // The loader goes first: its destructor deletes objects whose game data points at library
        // entries, and those entries and the library service are still there at this moment.
        m_loader.reset();
        kz::unregisterService(kz::ServiceObjectCollection);
        delete m_files;
        // Puts back the global that SetUp saw, so the next test starts from the same state whether
        // or not this one created a manager.
        kz::file::g_fileManager = m_savedFiles;
    }

    int load(const Bytes& file, bool dryRun)
    {
        // The stream wants writable memory, so it gets a copy, and FLAG_NOT_OWNER leaves freeing
        // to the vector. The copy ends with this call; tests look at the loader's tables
        // afterwards, not at the stream.
        Bytes copy = file;
        kz::MemoryStream stream(copy.data(), static_cast<int>(copy.size()), kz::BaseStream::FLAG_NOT_OWNER);
        return m_loader->loadTrack(stream, dryRun);
    }
    int loadGroup(const Bytes& file, ObjectGroup* group, bool dryRun)
    {
        Bytes copy = file;
        kz::MemoryStream stream(copy.data(), static_cast<int>(copy.size()), kz::BaseStream::FLAG_NOT_OWNER);
        return m_loader->loadObjectGroup(group, stream, dryRun);
    }
    // The OBJX body the loader writes for the objects, numbered in order.
    Bytes objectBody(const std::vector<BaseObject*>& objects, const kz::Vector3<float>* origin = nullptr)
    {
        // Indices follow the order of adding, starting at 0, so a test chooses an object's number
        // by its place in the list.
        TrackLoader::ObjectIndexMap indices;
        for (BaseObject* object : objects)
            indices.add(object);
        // The buffer is fixed at 4096 bytes, enough for a handful of objects. A larger set would
        // show up in the check of writer.ok below.
        Bytes out(4096);
        kz::ByteWriter writer(out.data(), static_cast<int>(out.size()), kz::ByteOrder::Swapped);
        m_loader->writeObjectChunk(writer, indices, origin);
        EXPECT_TRUE(writer.ok());
        out.resize(static_cast<size_t>(writer.position()));
        EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "OBJX");
        // Drops the chunk's id and its size, four bytes each. Offsets that tests use into the
        // result therefore count from the object count.
        return Bytes(out.begin() + 8, out.end());
    }

    kz::ServiceRegistry m_services;
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    ObjectCollection m_library;
    std::vector<std::unique_ptr<ObjectCollection::ObjectInfo>> m_entries;
    Track m_track;
    // Built from m_track, which must stay declared above it: members are initialised in
    // declaration order.
    std::unique_ptr<DummyLoader> m_loader = std::make_unique<DummyLoader>(m_track);
};

// ---- Field encodings ----

TEST_F(TrackLoaderTest, NumbersColoursAndTextsHaveTheirStoredForm)
{
    Bytes out(64);
    kz::ByteWriter writer(out.data(), 64, kz::ByteOrder::Swapped);
    // The two integers show that byte order depends on the width: with the same writer a 64-bit 1
    // has its low byte first and a 32-bit 1 has it last. In the colour, 0.5 * 255 is 127.5 and is
    // cut to 127, hence 7f, and the alpha of 0.25 leaves no byte.
    writer.u64(1).i32(1);
    TrackLoader::writeColorRGB(writer, kz::Color(0.5f, 1.0f, 0.0f, 0.25f));
    EXPECT_EQ(toHex(out.data(), static_cast<size_t>(writer.position())), "0100000000000000" "00000001" "7fff00");

    const unsigned char stored[] = {0xFF, 0x00, 0x80};
    kz::ByteReader reader(stored, 3, kz::ByteOrder::Swapped);
    const kz::Color colour = TrackLoader::readColorRGB(reader);
    EXPECT_EQ(colour.r, 1.0f);
    EXPECT_EQ(colour.g, 0.0f);
    EXPECT_EQ(colour.a, 1.0f) << "alpha is never stored";

    // A long text is cut before the character that the 256th byte would split, not modulo 256.
    std::string text(254, 'a');
    // Makes 258 bytes: 254 letters and two characters of two bytes each. The length byte can say
    // at most 255, which would keep half of the first such character, so 254 bytes are stored.
    // Taken modulo 256 the length would have been 2.
    text += "\xC3\xA9\xC3\xA9";
    Bytes textBytes(300);
    kz::ByteWriter textWriter(textBytes.data(), 300, kz::ByteOrder::Swapped);
    TrackLoader::writeShortText(textWriter, text.c_str());
    EXPECT_EQ(textBytes[0], 254);
    // One length byte and 254 bytes of text; no terminator is stored.
    EXPECT_EQ(textWriter.position(), 255);
    kz::ByteReader textReader(textBytes.data(), textWriter.position(), kz::ByteOrder::Swapped);
    char buffer[256];
    ASSERT_TRUE(TrackLoader::readShortText(textReader, buffer));
    EXPECT_EQ(std::string(buffer), std::string(254, 'a'));
    // The length byte promises five characters but only two follow, so the read has to fail
    // instead of running past the end.
    const unsigned char cut[] = {5, 'a', 'b'};
    kz::ByteReader cutReader(cut, 3, kz::ByteOrder::Swapped);
    EXPECT_FALSE(TrackLoader::readShortText(cutReader, buffer));
    EXPECT_STREQ(buffer, "");
}

TEST_F(TrackLoaderTest, ManagerChunksGetTheirVersionNumbers)
{
    struct Case {
        const char* id;
        int version;
    };
    // The answer -1 means that an id carries no manager version. PHYa differs from PHYD in its
    // last letter alone, so the whole id has to be compared.
    for (const Case& c : {Case{"TRIg", 42}, Case{"PHYD", 13}, Case{"CONC", 12}, Case{"TERA", 17}, Case{"SOU3", 3},
                          Case{"PHYa", -1}, Case{"OBJX", -1}}) {
        EXPECT_EQ(TrackLoader::managerChunkVersion(c.id), c.version) << c.id;
    }
}

TEST_F(TrackLoaderTest, ReferencesAreWrittenByIndexPartRoleOrAsNone)
{
    BaseObject* first = m_loader->make(kPlain, 1);
    BaseObject* second = m_loader->make(kPlain, 1);
    BaseObject* camera = m_loader->make(librarytypes::kDefaultCamera, 1);
    // The part is deliberately not added to the index map. The writer has to reach it through its
    // parent, which has index 1, and the hash of its name.
    BaseObject* part = adopt(second, new DummyObject());
    part->setName(kz::HashKey("wheel"));
    TrackLoader::ObjectIndexMap indices;
    indices.add(first);
    indices.add(second);

    struct Case {
        BaseObject* object;
        bool groupSave;
        std::string bytes;
        bool referenceable;
    };
    char partBytes[32];
    // Eight bytes in hex: the marker fffc, the owner's index 0001 and the 32-bit hash of the
    // part's name.
    std::snprintf(partBytes, sizeof(partBytes), "fffc0001%08x", kz::hashString("wheel"));
    const Case cases[] = {
        {first, false, "0000", true},
        {second, false, "0001", true},
        {nullptr, false, "ffff", false},
        {part, false, partBytes, true},
        {camera, false, "fffd", true},
        {camera, true, "ffff", false},  // a group save never names the track's cameras
    };
    for (const Case& c : cases) {
        // The mode is static and so shared by all loaders. It is set anew for each case and
        // cleared after the loop, or later tests would write camera references as none.
        TrackLoader::setGroupSaveMode(c.groupSave);
        Bytes out(16);
        kz::ByteWriter writer(out.data(), 16, kz::ByteOrder::Swapped);
        m_loader->writeObjectReference(writer, indices, c.object);
        EXPECT_EQ(toHex(out.data(), static_cast<size_t>(writer.position())), c.bytes);
        EXPECT_EQ(m_loader->canWriteObjectReference(c.object, indices), c.referenceable) << c.bytes;
    }
    TrackLoader::setGroupSaveMode(false);

    // An index a reference cannot carry is written as none.
    TrackLoader::ObjectIndexMap big;
    // These addresses are merely distinct keys, 16 apart, with no objects behind them. They take
    // indices 0 to 32767, so the real object added next gets 32768, which is 0x8000 and cannot be
    // stored as an index.
    for (int i = 0; i < 32768; ++i)
        big.add(reinterpret_cast<BaseObject*>(static_cast<uintptr_t>(0x1000 + 16 * i)));
    big.add(first);
    Bytes out(16);
    kz::ByteWriter writer(out.data(), 16, kz::ByteOrder::Swapped);
    m_loader->writeObjectReference(writer, big, first);
    EXPECT_EQ(toHex(out.data(), 2), "ffff");
}

// The leading 16 bits decide how many bytes follow, and skipping has to follow the same path as
// reading. If the two differed by even one byte, a dry run would misread whatever comes after the
// reference.
TEST_F(TrackLoaderTest, ReferencesReadBackAndDryRunsConsumeTheSameBytes)
{
    // A chunk of two objects fills the table; the second has a part named "wheel".
    ASSERT_EQ(load(script("track(objects([(0x11223344, 1, 0, (0, 0, 0), (0, 0, 0, 1))] * 2) + end())"), false), 0);
    ASSERT_EQ(m_loader->getLoadedObjects().getCount(), 2);
    BaseObject* second = m_loader->getLoadedObjects()[1];
    // Attached after the load, so it is in the object table only through its parent at index 1.
    BaseObject* wheel = adopt(second, new DummyObject());
    wheel->setName(kz::HashKey("wheel"));

    struct Case {
        std::string bytes;
        BaseObject* expected;
        int consumed;
    };
    char named[32];
    char missing[32];
    std::snprintf(named, sizeof(named), "fffc0001%08x", kz::hashString("wheel"));
    std::snprintf(missing, sizeof(missing), "fffc0001%08x", kz::hashString("gone"));
    // The consumed column is the marker plus its payload: 2 alone, 2 + 2 for fff9, 2 + 4 for fffe,
    // and 2 + 2 + 4 for a named part with index and hash. Index 2 is the first one beyond a table
    // of two objects.
    const Case cases[] = {
        {"0000", m_loader->getLoadedObjects()[0], 2},
        {"ffff", nullptr, 2},
        {"0002", nullptr, 2},  // beyond the table
        {named, wheel, 8},
        {missing, second, 8},  // a part that is gone falls back to its object
        {"fffe12345678", nullptr, 6},  // no bike
        {"fff90001", nullptr, 4},
        {"fff0", nullptr, 2},
    };
    for (const Case& c : cases) {
        for (const bool skip : {false, true}) {
            const Bytes bytes = fromHex(c.bytes);
            kz::ByteReader reader(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Swapped);
            // With skip set the result is null even where the reference is valid, yet the position
            // checked next must be the same.
            EXPECT_EQ(m_loader->readObjectReference(reader, skip), skip ? nullptr : c.expected) << c.bytes;
            EXPECT_EQ(reader.position(), c.consumed) << c.bytes;
        }
    }
}

// ---- The container ----

TEST_F(TrackLoaderTest, FilesFromTheScriptLoadOrFailAsTheirContentSays)
{
    struct Case {
        const char* file;
        int result;
        const char* logged;
    };
    // A corrupt body still logs the user line, since the header is read before the body is
    // unpacked. A missing end chunk fails only after the last chunk was taken; its size of 14 is
    // seven empty 16-bit counts. An unknown chunk id fails the load too, and so does a stored size
    // that is too large or too small for the body.
    const Case cases[] = {
        {"track(end(), version=4, user=7, pallastre=9, parent=11)", 0, "End chunk: END0"},
        {"track(end(), version=3, user=7, pallastre=9, parent=11)", 0, "Load track, pallastreId: 9, parentId: 11"},
        {"track(end(), version=7)", 0, "End chunk: END0"},
        {"track(end(), magic=0xDEADBABF)", 1025, ""},
        {"track(end(), corrupt=True)", 1025, "Load track, userId"},
        {"track(objects([]))", 1025, "loadChunks, chunkId: OBJX, chunkSize: 14"},
        {"track(chunk('ABC0', b'xyz') + end())", 1025, "Unknown chunk: ABC0"},
        {"track(end(), stored_size=1 << 30)", 1025, ""},
        {"track(end(), stored_size=4)", 1025, ""},
        {"track(objects([]) + end())", 0, "End chunk: END0"},
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back(c.file);
    // One run of the script makes all the files, and they come back in the order of the
    // expressions, so files[i] belongs to cases[i].
    const std::vector<Bytes> files = scripts(expressions);
    for (size_t i = 0; i < files.size(); ++i) {
        const Case& c = cases[i];
        // A fresh capture for each case, so a line logged by an earlier file cannot satisfy a
        // later one.
        zvtest::LogCapture log;
        EXPECT_EQ(load(files[i], false), c.result) << c.file;
        EXPECT_NE(log.finish().find(c.logged), std::string::npos) << c.file;
    }
    // The ids of the last track read stay with the loader.
    ASSERT_EQ(load(script("track(end(), user=7, pallastre=9, parent=11)"), true), 0);
    EXPECT_EQ(m_loader->getUserId(), 7u);
    EXPECT_EQ(m_loader->getPallastreId(), 9u);
    EXPECT_EQ(m_loader->getParentId(), 11u);
}

// The editor flag works once: a load clears it whether the track is refused with 1029 or accepted.
// A caller has to set it again before each editor load.
TEST_F(TrackLoaderTest, TheEditorOpensOnlyTracksOfTheActiveUser)
{
    // Without an active user both current ids are 0.
    const Bytes other = script("track(end(), user=5)");
    m_loader->setLoadForEditor(true);
    EXPECT_EQ(load(other, false), 1029);
    EXPECT_FALSE(m_loader->isLoadForEditor());
    EXPECT_EQ(load(other, false), 0) << "the flag is consumed";
    m_loader->setLoadForEditor(true);
    EXPECT_EQ(load(script("track(end(), user=0)"), false), 0);
    EXPECT_FALSE(m_loader->isLoadForEditor());
}

TEST_F(TrackLoaderTest, TheTrackBufferTakesFilesUpToItsSize)
{
    // 80000 bytes fill the buffer exactly, and one more is refused with 1025. The refusal also
    // sets the length to 0, so the bytes of the previous file no longer count as a track.
    zvtest::ScratchFolder folder("trackloader");
    const std::string fits = folder.write("fits.trk", std::string(80000, 'x'));
    const std::string over = folder.write("over.trk", std::string(80001, 'x'));
    const Bytes file = script("track(end())");
    const std::string track = folder.write("track.trk", std::string(file.begin(), file.end()));
    EXPECT_EQ(m_loader->readFile(fits.c_str(), true), 0);
    EXPECT_EQ(m_loader->getTrackBufferLength(), 80000);
    EXPECT_EQ(m_loader->readFile(over.c_str(), true), 1025);
    EXPECT_EQ(m_loader->getTrackBufferLength(), 0);
    EXPECT_EQ(m_loader->readFile((folder.path() + "/missing.trk").c_str(), true), 1028);
    // Names that do not come from the game itself stay inside the mounts.
    EXPECT_EQ(m_loader->readFile(track.c_str()), 1028);
    EXPECT_EQ(m_loader->loadTrackFromFile(track.c_str(), true, true), 0);
}

TEST_F(TrackLoaderTest, ASavedTrackHasItsHeaderAndChunksAndLoadsBack)
{
    // Eight different byte values make the byte order visible: the file holds them as 08 down to
    // 01, low byte first.
    m_loader->setPallastreId(0x0102030405060708ull);
    m_loader->setParentId(3);
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    zvtest::LogCapture log;
    ASSERT_EQ(m_loader->saveTrack(out, true), 0);
    EXPECT_NE(log.finish().find("Save track, userId: 0, timestamp: "), std::string::npos);
    const Bytes file(out.getData(), out.getData() + out.getSize());
    // Guards the fixed offsets below, the highest of which is 37, where the compressed body
    // begins.
    ASSERT_GT(file.size(), 37u);
    // The magic number, the version byte 04 and a 32-bit 0x1c. That is 28, the distance from
    // offset 9 to the body at 37. The two ids of eight bytes each, from offset 21, end exactly
    // there.
    EXPECT_EQ(toHex(file.data(), 9), "deadbabe040000001c");
    EXPECT_EQ(toHex(file.data() + 21, 16), "0807060504030201" "0300000000000000");
    // The engine compresses with position bits the script's decoder refuses; the engine's own
    // decoder unpacks, the script reads the chunks.
    EXPECT_EQ(describe(decodeBody(file, 37)),
              "MET2 46\nDLC0 5\nOBJX 14\nCPS1 2\nCHE1 0\nCPC0 0\nWOR1 2\nSEE7 2\nGRP0 2\nBAS1 4\nSETX 198\nENVB 74\nEND0 0\nrest 0\n");
    // The first body byte packs the LZMA settings as (pb * 5 + lp) * 9 + lc, here 24 * 9 + 3 =
    // 219.
    EXPECT_EQ(file[37], (4 * 5 + 4) * 9 + 3) << "lc 3, lp 4, pb 4";

    // Saving to memory answers true on failure, unlike the result codes elsewhere, where 0 means
    // success. The length must match the stream save above, and a dry run then reads the buffer
    // back.
    ASSERT_FALSE(m_loader->saveTrackToMemory());
    EXPECT_EQ(m_loader->getTrackBufferLength(), static_cast<int>(file.size()));
    EXPECT_EQ(m_loader->loadTrackFromBuffer(true), 0);
}

// Objects listed in the track's own table for the length of a test.
class ListedObjects {
public:
    explicit ListedObjects(Track& track) : m_track(track) {}
    // Objects leave the track's table before they are released, so the table never holds a pointer
    // to a destroyed object.
    ~ListedObjects()
    {
        for (BaseObject* object : m_objects)
            TrackTestAccess::unlistObject(m_track, object);
        for (BaseObject* object : m_owned)
            object->release();
    }
    ListedObjects(const ListedObjects&) = delete;
    ListedObjects& operator=(const ListedObjects&) = delete;

    // Pass owned as true only if nobody else will release the object. Objects from DummyLoader's
    // make are not owned here, since the loader releases them itself.
    void list(BaseObject* object, bool owned)
    {
        TrackTestAccess::listObject(m_track, object);
        m_objects.push_back(object);
        if (owned)
            m_owned.push_back(object);
    }
    void unlistLast()
    {
        TrackTestAccess::unlistObject(m_track, m_objects.back());
        // Owned objects stand in the same order as in the full list, so comparing the two last
        // entries is enough to tell whether the last object is owned. The list must not be empty
        // when this is called.
        if (!m_owned.empty() && m_owned.back() == m_objects.back()) {
            m_owned.back()->release();
            m_owned.pop_back();
        }
        m_objects.pop_back();
    }

private:
    Track& m_track;
    std::vector<BaseObject*> m_objects;
    std::vector<BaseObject*> m_owned;
};

TEST_F(TrackLoaderTest, ASaveThatDoesNotFitFailsAndKeepsNoTrack)
{
    // Objects spread at random: their placements do not compress below the track buffer's size.
    ListedObjects listed(m_track);
    uint32_t seed = 7;
    const auto random = [&seed] {
        // A fixed seed makes the sequence repeatable, and the unsigned arithmetic wraps modulo
        // 2^32. The top 24 bits divided by 2^24 give a value from 0 up to but not including 1,
        // exact in a float. From seed 7 the first state is 1025555898, which gives 4006077 /
        // 16777216, about 0.239.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    // Seven floats per object make 100800 bytes of position and rotation before compression,
    // against a buffer that takes 80000.
    for (int i = 0; i < 3600; ++i) {
        BaseObject* object = m_loader->make(kPlain, 1);
        object->setPosition(kz::Vector3<float>(random() * 1000.0f, random() * 50.0f, random() * 1000.0f));
        object->setRotation(kz::Quaternion<float>(random(), random(), random(), random()));
        listed.list(object, false);
    }
    // A stale length is set first, so that reading 0 afterwards proves the failed save cleared it.
    m_loader->setTrackBufferLength(100);
    EXPECT_TRUE(m_loader->saveTrackToMemory());
    EXPECT_EQ(m_loader->getTrackBufferLength(), 0);
    kz::MemoryStream grown(kz::BaseStream::FLAG_BINARY);
    // The same track saves into a stream that can grow, so the failure above came from the size
    // alone. The next check confirms that the result really exceeds the buffer.
    ASSERT_EQ(m_loader->saveTrack(grown, false), 0);
    EXPECT_GT(grown.getSize(), TrackLoader::kTrackBufferSize);

    // A stream with no room for the body: 4, or 2 while a storage device is selected.
    kz::MemoryStream small(64, false, kz::BaseStream::FLAG_BINARY);
    EXPECT_EQ(m_loader->saveTrack(small, false), TrackLoader::kSaveFailed);
    zvtest::ProcessStorageDevice device;
    device.select();
    kz::MemoryStream again(64, false, kz::BaseStream::FLAG_BINARY);
    EXPECT_EQ(m_loader->saveTrack(again, false), TrackLoader::kSaveDeviceFailed);
    m_loader->setTrackBufferLength(100);
    EXPECT_TRUE(m_loader->saveTrackToMemory());
    EXPECT_EQ(m_loader->getTrackBufferLength(), 0);
}

TEST_F(TrackLoaderTest, MoreObjectsThanAChunkCountsAreRefused)
{
    ListedObjects listed(m_track);
    // The loop includes the limit itself and so lists 65536 objects, one more than a 16-bit count
    // can hold. They do not come from the loader, hence they are listed as owned.
    for (int i = 0; i <= TrackLoader::kMaxStoredObjects; ++i)
        listed.list(new DummyObject(), true);
    kz::MemoryStream refused(kz::BaseStream::FLAG_BINARY);
    zvtest::LogCapture log;
    EXPECT_EQ(m_loader->saveTrack(refused, false), TrackLoader::kSaveFailed);
    EXPECT_NE(log.finish().find("Too many objects to save: more than 65535"), std::string::npos);
    // The count has to be checked before the header goes out; a refusal after that would leave the
    // start of a file in the stream.
    EXPECT_EQ(refused.getSize(), 0) << "nothing is written";

    // One fewer fits: the chunk counts 65535 objects.
    listed.unlistLast();
    kz::MemoryStream saved(kz::BaseStream::FLAG_BINARY);
    ASSERT_EQ(m_loader->saveTrack(saved, false), 0);
    const Bytes chunks = decodeBody(Bytes(saved.getData(), saved.getData() + saved.getSize()), 37);
    // The object chunk follows the metadata chunk (id, big-endian size, body).
    ASSERT_GT(chunks.size(), 8u);
    // Start of the second chunk: 8 bytes of id and size plus the first chunk's body, whose size is
    // stored high byte first. A metadata body of 46 bytes, for example, would put it at 54.
    const size_t metadata = 8 + ((size_t(chunks[4]) << 24) | (size_t(chunks[5]) << 16) | (size_t(chunks[6]) << 8) | chunks[7]);
    // Ten bytes are needed from there: the chunk's id and size, then the two bytes of the object
    // count compared last.
    ASSERT_GT(chunks.size(), metadata + 10);
    EXPECT_EQ(toHex(chunks.data(), 4), "4d455432");
    EXPECT_EQ(toHex(chunks.data() + metadata, 4), "4f424a58");
    EXPECT_EQ(toHex(chunks.data() + metadata + 8, 2), "ffff");
}

TEST_F(TrackLoaderTest, ObjectGroupFilesRoundTripThroughTheBuffers)
{
    // An empty copy buffer is reported before the group is used, so the null pointer does no harm
    // in this call.
    EXPECT_EQ(m_loader->pasteObjectGroup(nullptr, true), 1028) << "nothing copied yet";
    ASSERT_EQ(m_loader->copyObjectGroup(), 0);
    // The group header is five bytes, magic and version, so anything longer has a body too.
    EXPECT_GT(m_loader->getCopyBufferLength(), 5);
    EXPECT_EQ(toHex(m_loader->getObjectGroupBuffer(), 5), "babebabe02");
    ObjectGroup group;
    EXPECT_EQ(m_loader->pasteObjectGroup(&group, false), 0);
    // Copying needs the group mode that the reference writer reads. It is static, so it must be
    // off again by now, or the next track save would lose its camera references.
    EXPECT_FALSE(TrackLoader::isGroupSaveMode());

    // A group made by the script: the first member comes first whatever its place.
    const std::vector<Bytes> files =
        scripts({"group(objects([(0x11223344, 1, 0, (1, 0, 0), (0, 0, 0, 1))] * 3, first_member=2) + end())",
                 "group(objects([(0x11223344, 1, 0, (1, 0, 0), (0, 0, 0, 1))] * 3, version='U') + end())", "track(end())"});
    ASSERT_EQ(loadGroup(files[0], &group, false), 0);
    ASSERT_EQ(group.getCount(), 3);
    // Stored member 2 moves to the front and member 0 follows it. These checks must come before
    // the next load, which replaces the loader's object table.
    EXPECT_EQ(group.getMember(0), m_loader->getLoadedObjects()[2]);
    EXPECT_EQ(group.getMember(1), m_loader->getLoadedObjects()[0]);
    ObjectGroup older;
    ASSERT_EQ(loadGroup(files[1], &older, false), 0);
    EXPECT_EQ(older.getMember(0), m_loader->getLoadedObjects()[0]) << "before V, header order";
    EXPECT_EQ(loadGroup(files[2], &group, true), 1025) << "a track is no group";
}

// ---- The object chunk ----

TEST_F(TrackLoaderTest, TheObjectChunkIsWrittenByteForByte)
{
    // Seven 16-bit zeros: the object count and one count for each of six sections.
    EXPECT_EQ(toHex(objectBody({})), "0000" "0000" "0000" "0000" "0000" "0000" "0000");

    BaseObject* event = m_loader->make(kEvent, 2);
    TrackObjectData::of(event)->flags = 0x1020;
    event->setPosition(kz::Vector3<float>(1.0f, 2.0f, 3.0f));
    const std::string header = "0001" "55667788" "00000002" "1020"
                               "3f800000" "40000000" "40400000" "00000000" "00000000" "00000000" "3f800000";
    EXPECT_EQ(toHex(objectBody({event})), header + "0000" "0000" "0000" "0000" "0000" "0000");
    // The object count takes 2 bytes, one entry 38 (type 4, variation 4, flags 2, seven floats 28)
    // and six empty sections 12, together 52. The lamp matches its template, so it adds no light
    // record.
    EXPECT_EQ(objectBody({event}).size(), 52u);

    // Without kind flags the object gets a colour record, empty without mesh colours; a rotation
    // of length 0 is written as the identity; a group stores positions from its pivot.
    BaseObject* plain = m_loader->make(kPlain, 2);
    TrackObjectData::of(plain)->flags = 0x1020;
    plain->setPosition(kz::Vector3<float>(12.0f, 1.0f, 5.0f));
    plain->setRotation(kz::Quaternion<float>(0.0f, 0.0f, 0.0f, 0.0f));
    // The stored position is the object's minus the pivot: 12 - 10 = 2, 1 - 0 = 1 and 5 - 5 = 0.
    // In this form two more bytes stand between the entry and the section counts, followed by one
    // colour record of three bytes.
    const kz::Vector3<float> pivot(10.0f, 0.0f, 5.0f);
    ObjectGroup selection;
    selection.addObject(plain);
    m_loader->setSelection(&selection);
    EXPECT_EQ(toHex(objectBody({plain}, &pivot)),
              "0001" "11223344" "00000002" "1020"
              "40000000" "3f800000" "00000000" "00000000" "00000000" "00000000" "3f800000"
              "0000" "0001" "000000" "0000" "0000" "0000" "0000" "0000");
    // The loader was given the address of a local group, so the pointer is cleared before that
    // group goes out of scope.
    m_loader->setSelection(nullptr);
}

TEST_F(TrackLoaderTest, ADryRunChecksTypesAndCreatesNothing)
{
    const std::string entries = "[(0x11223344, 1, 0, (0, 0, 0), (0, 0, 0, 1))] * 2 + "
                                "[(0x0BADBAD0, 1, 0, (0, 0, 0), (0, 0, 0, 1)), (0x11223344, 1, 0, (0, 0, 0), (0, 0, 0, 1))]";
    // The failure comes from the third entry's unknown type. The colour record for object 9, which
    // does not exist, is not the cause: the second load has the same record and passes.
    EXPECT_EQ(load(script("track(objects(" + entries + ", sections={0: [b'\\x00\\x09\\x00']}) + end())"), true), 1025);
    EXPECT_TRUE(m_loader->requested.empty());
    EXPECT_EQ(m_loader->getLoadedObjects().getCount(), 0);
    // Known types: the whole chunk is parsed, records naming nothing included.
    EXPECT_EQ(load(script("track(objects([(0x11223344, 1, 0, (0, 0, 0), (0, 0, 0, 1))], "
                          "sections={0: [b'\\x00\\x09\\x00'], 3: [b'\\x00\\x05' + f32(2)]}) + end())"),
                   true),
              0);
    EXPECT_TRUE(m_loader->requested.empty());
}

TEST_F(TrackLoaderTest, APlaceholderKeepsTheIndicesOfLaterObjects)
{
    m_loader->refused = kUnknown;
    // A record for object 2. Its last two floats are the buoyancy of 0.25 and the 40 hit points
    // checked below.
    const std::string physics = "b'\\x00\\x02' + f32(1) * 5 + f32(0) + b'\\x01\\x01' + f32(0.25) + f32(40)";
    ASSERT_EQ(load(script("track(objects([(0x11223344, 1, 0, (0, 0, 0), (0, 0, 0, 1)), "
                          "(0x0BADBAD0, 1, 0, (0, 0, 0), (0, 0, 0, 1)), (0x11223344, 1, 0, (0, 0, 0), (0, 0, 0, 1))], "
                          "sections={1: [" + physics + "], 3: [b'\\x00\\x01' + f32(3)]}) + end())"),
                   false),
              0);
    ASSERT_EQ(m_loader->getLoadedObjects().getCount(), 3);
    // The placeholder takes position 1 in the table. If the failed object were simply dropped, the
    // third one would move down to 1 and the records for objects 1 and 2 would reach the wrong
    // object or none.
    EXPECT_EQ(TrackLoader::typeIdOf(m_loader->getLoadedObjects()[1]), librarytypes::kPlaceholder);
    const TrackObjectData* third = TrackObjectData::of(m_loader->getLoadedObjects()[2]);
    EXPECT_EQ(third->buoyancy, 0.25f) << "an object without bodies still takes buoyancy and hit points";
    EXPECT_EQ(third->defaultHitpoints, 40.0f);
    // A record that names the replaced object is applied to its placeholder.
    EXPECT_EQ(TrackObjectData::of(m_loader->getLoadedObjects()[1])->objectFactor, 3.0f);
}

TEST_F(TrackLoaderTest, VersionsQToXDifferWhereTheirTableSays)
{
    // The stored flags are 0x0100. Each version that loads it adds 0x0020, and those before U also
    // add 0x0040, which gives 0x0120 or 0x0160.
    const std::string one = "[(0x234920df, 1, 0x0100, (0, 0, 0), (0, 0, 0, 1))]";
    // Names object 1 in a chunk whose only object has index 0.
    const std::string badColour = "sections={0: [b'\\x00\\x01\\x03abc']}";
    struct Case {
        const char* version;
        std::string sections;
        int result;
        uint16_t flags;  // of the object after the load; 0xFFFF: not checked
    };
    const Case cases[] = {
        {"X", "", 0, 0x0120},
        {"U", "", 0, 0x0120},
        {"T", "", 0, 0x0160},  // area conditions lose their physics
        {"Q", "", 0, 0x0160},
        {"S", badColour, 1025, 0xFFFF},
        {"R", badColour, 0, 0x0160},  // before S a record naming nothing is passed over
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back(std::string("track(objects(") + one + ", version='" + c.version + "'" +
                              (c.sections.empty() ? "" : ", " + c.sections) + ") + end())");
    const std::vector<Bytes> files = scripts(expressions);
    for (size_t i = 0; i < files.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(load(files[i], false), c.result) << c.version;
        // The case marked 0xFFFF ends in a failed load, so its object table is not looked at.
        if (c.flags != 0xFFFF) {
            EXPECT_EQ(TrackObjectData::of(m_loader->getLoadedObjects()[0])->flags, c.flags) << c.version;
        }
    }
}

TEST_F(TrackLoaderTest, StoredValuesThatAreNotNumbersKeepTheirDefaults)
{
    zvtest::LogCapture log;
    // Four bad values: x, z, the rotation's z and the factor. Infinity counts as well as NaN. Each
    // one is replaced on its own, so y keeps its stored 2 while x and z fall back to 0 and the
    // factor to 1.
    ASSERT_EQ(load(script("track(objects([(0x11223344, 1, 0, (float('nan'), 2, float('inf')), (0, 0, float('nan'), 1))], "
                          "sections={3: [b'\\x00\\x00' + f32(float('nan'))]}) + end())"),
                   false),
              0);
    BaseObject* object = m_loader->getLoadedObjects()[0];
    EXPECT_EQ(object->getPosition().x, 0.0f);
    EXPECT_EQ(object->getPosition().y, 2.0f);
    EXPECT_EQ(object->getPosition().z, 0.0f);
    EXPECT_EQ(object->getRotation().z, 0.0f);
    EXPECT_EQ(TrackObjectData::of(object)->objectFactor, 1.0f);
    const std::string text = log.finish();
    EXPECT_NE(text.find("4 stored values were not numbers"), std::string::npos);
}

TEST_F(TrackLoaderTest, LightCutOffsAreWrittenAsSingleFloatArithmeticGivesThem)
{
    // The expected bytes come from IEEE single arithmetic done by the script: degrees read from a
    // file, turned into radians, written back as whole degrees.
    const Bytes expected = script("bytes(int(struct.unpack('>f', struct.pack('>f', struct.unpack('>f', struct.pack('>f', "
                                  "d * struct.unpack('>f', struct.pack('>f', 0.0174532924))[0]))[0] * 57.2957763671875))[0]) "
                                  "& 255 for d in range(256))");
    ASSERT_EQ(expected.size(), 256u);
    EXPECT_EQ(expected[45], 45);
    // Cutting to whole degrees loses one where the single-precision product lands just under a
    // whole number: 1 degree comes back as 0, while 45 survives. The writer has to reproduce these
    // losses, so its output must not be rounded.
    EXPECT_EQ(expected[1], 0);
    EXPECT_NE(expected[27], 27);

    // A light record read from a file: every lamp under the object takes it.
    ASSERT_EQ(load(script("track(objects([(0x55667788, 1, 0, (0, 0, 0), (0, 0, 0, 1))], sections={2: "
                          "[b'\\x00\\x00\\x01' + f32(2) + b'\\xff\\x00\\x00' + bytes([45]) + f32(3) + b'\\x00']}) + end())"),
                   false),
              0);
    // The lamp that make attached to the event object is its first child. It is borrowed from the
    // loader's object and changed in place by the loop below.
    auto* lamp = static_cast<kz::graphics::engine::LightObject*>(m_loader->getLoadedObjects()[0]->getChild(0));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->m_cutoff, 45.0f * 0.0174532924f);
    EXPECT_EQ(lamp->m_intensity, 2.0f);
    EXPECT_EQ(lamp->getColor(0), kz::Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(lamp->m_dynamicShadow, 0);

    // Written back: the template's lamp has cut-off 0, so every other cut-off gets a record whose
    // cut-off byte stands at offset 56 of the body.
    for (int degrees = 1; degrees < 256; ++degrees) {
        lamp->m_cutoff = static_cast<float>(degrees) * 0.0174532924f;
        const Bytes body = objectBody({m_loader->getLoadedObjects()[0]});
        // The record adds 16 bytes to the 52 of an event without one. The count and the entry take
        // 40, two empty sections 4 and the light section's count 2. The record's index, a byte,
        // the intensity and three colour bytes take 2 + 1 + 4 + 3, so the cut-off byte follows at
        // 56.
        ASSERT_EQ(body.size(), 68u);
        EXPECT_EQ(body[56], expected[static_cast<size_t>(degrees)]) << degrees;
    }
}

} // namespace track_loader_test
