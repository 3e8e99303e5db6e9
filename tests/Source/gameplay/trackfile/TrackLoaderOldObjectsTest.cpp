// Object chunks of versions 5 to P: bodies written by the track-file script from the stored
// layouts, read by the loader into a small library of dummies.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/gameplay/trackfile/tTrackLoaderObjectsOld.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/PythonOracle.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace old_objects_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::LightObject;
using kz::graphics::engine::ObjectCollection;
using Bytes = std::vector<unsigned char>;

// The type ids double as switches: createObject picks the children of a dummy by comparing against
// them, and SetUp registers each with the library except kUnknown.
constexpr uint32_t kPlain = 0x11223344u;
constexpr uint32_t kSwitch = 0x22334455u;      // switchable, no "gameVisibilityFlag"
constexpr uint32_t kSwitchGhost = 0x22334466u; // switchable, "gameVisibilityFlag" 0
constexpr uint32_t kCrate = 0x33445566u;       // two rigid bodies, authored dynamic
constexpr uint32_t kStill = 0x33445577u;       // one rigid body without contact response
constexpr uint32_t kParts = 0x44556677u;       // a serialized object over a dummy
constexpr uint32_t kLamp = 0x55667788u;        // a light
constexpr uint32_t kMarker = 0x66778899u;      // filed in a scene group of its own
// Left out of the library on purpose, so findEntry yields null for it and createObject returns
// nullptr, which is how the tests reach the loader's handling of unknown types.
constexpr uint32_t kUnknown = 0x0BADBAD0u;
// Expected next to 0x0040 when the file itself turned physics off. A physics-off that the loader
// derived, as for kStill, shows up as a bare 0x0040 without this bit.
constexpr uint16_t kKept = 0x0100;

// The order has to match the rows of kLayouts: the first test asserts it row by row, and the
// per-version test pairs body i with layout i without searching.
const char* const kVersions = "56789ABCDEFGHIJKLMNOP";

// Hex lines printed by the track-file script for each expression.
std::vector<Bytes> scripted(const std::vector<std::string>& expressions)
{
    // ZV_SOURCE_DIR is a macro pasted between string literals, so it has to expand to a literal
    // itself. The path lets the star import find track_files.
    std::string program = "import sys\nsys.path.insert(0, '" ZV_SOURCE_DIR "/tests/Source/gameplay')\n"
                          "from track_files import *\n";
    // One print per expression gives one output line per expression, so result i belongs to
    // expression i, and a whole batch costs a single Python run.
    for (const std::string& expression : expressions)
        program += "print(hexed(" + expression + "))\n";
    std::istringstream lines(zvtest::runPython(program));
    std::vector<Bytes> out;
    // An empty line still adds an entry, so an expression that yields no bytes does not shift the
    // results after it.
    for (std::string line; std::getline(lines, line);) {
        Bytes bytes;
        // Two digits make one byte, so "3fc0" becomes 0x3f, 0xc0. The bound i + 1 < size drops an
        // odd last character instead of parsing half a byte.
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoi(line.substr(i, 2), nullptr, 16)));
        out.push_back(bytes);
    }
    // ASSERT_ macros need a void function, so this check can't stop the test. The resize below
    // pads with empty bodies, which keeps indexing by expression in range when the script printed
    // too few lines.
    EXPECT_EQ(out.size(), expressions.size());
    out.resize(expressions.size());
    return out;
}
// Starts Python once per call, so tests with many bodies collect their expressions and use the
// vector form.
Bytes scripted(const std::string& expression) { return scripted(std::vector<std::string>{expression})[0]; }

std::string hexOf(const Bytes& bytes)
{
    // The high nibble goes first to match the text the script prints: 0x3f gives '3' (0x3f >> 4 is
    // 3) and then 'f' (0x3f & 15 is 15).
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A python entry tuple.
std::string entry(uint32_t type, unsigned flags, const char* position = "(0, 0, 0)", const char* buoyancy = "1.0")
{
    // The fields are type, variation (fixed at 1), flags, position, rotation and buoyancy.
    // Position and buoyancy are pasted as Python source rather than as numbers, so a test can pass
    // float('nan') or float('inf').
    return "(" + std::to_string(type) + ", 1, " + std::to_string(flags) + ", " + position + ", (0, 0, 0, 1), " +
           buoyancy + ")";
}

// Objects are dummies carrying what their type stands for, with game data of the library entry;
// they are remembered for the object table and kept out of the track.
class OldObjectsLoader : public TrackLoader {
public:
    using TrackLoader::TrackLoader;
    ~OldObjectsLoader() override
    {
        // Grouped objects are detached first, while both the object and its group still exist.
        // This release gives back the reference taken with addRef in createObject.
        for (auto& [object, group] : m_groups) {
            group->detachObject(object);
            object->release();
        }
        for (BaseObject* object : made) {
            // The game data was allocated in createObject and has to be deleted before the
            // release, since it is reached through the object.
            delete TrackObjectData::of(object);
            object->release();
        }
    }
    BaseObject* createObject(uint32_t typeId, uint32_t variation) override
    {
        auto* library = kz::getService<ObjectCollection>();
        // A type missing from the library gives nullptr and adds nothing to made. The loader under
        // test has to cope with that, by failing a dry run or by asking for the placeholder in a
        // real load.
        ObjectCollection::ObjectInfo* info = library->findEntry(typeId, false);
        if (info == nullptr)
            return nullptr;
        // The two branches have different pointer types, so one is cast to the common base for the
        // conditional to compile.
        BaseObject* object = typeId == kParts ? static_cast<BaseObject*>(new kz::graphics::engine::SerializedObject())
                                              : new DummyObject();
        object->setVariation(variation);
        // The dummy becomes child 0, which is where the property tests look for the radius that a
        // record stored.
        if (typeId == kParts)
            zvtest::adoptChild(object, new DummyObject());
        if (typeId == kLamp) {
            auto* light = static_cast<LightObject*>(zvtest::adoptChild(object, new LightObject()));
            // Starts at 1 so that a record's 0 can be told from a value nobody touched: versions
            // whose light records carry shadows end at 0, the others stay at 1.
            light->m_dynamicShadow = 1;
        }
        if (typeId == kCrate || typeId == kStill) {
            for (int i = 0; i < (typeId == kCrate ? 2 : 1); ++i) {
                BaseObject* box = physicstest::makeBox(kz::Vector3<float>(0, 1, 0), true);
                auto* body = static_cast<BulletObject*>(zvtest::adoptChild(object, box));
                // The bodies start out non-dynamic, so finding one among the track's dynamic
                // objects later is the work of the load and not of this setup.
                body->setDynamic(false);
                body->createBody();
                if (typeId == kStill)
                    body->addFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
            }
        }
        // Owned by this loader: the destructor deletes it through TrackObjectData::of. The entry
        // pointer belongs to the fixture's m_entries.
        auto* data = new TrackObjectData();
        data->entry = info;
        object->setGameData(data);
        if (typeId == kMarker) {
            // The group sits behind a unique_ptr so that its address survives growth of m_groups.
            // The raw sceneGroup pointer stored below would dangle if the items lay in the vector
            // directly.
            m_groups.emplace_back(object, std::make_unique<kz::OctreeItem>());
            object->addRef();
            m_groups.back().second->attachObject(object);
            data->sceneGroup = m_groups.back().second.get();
        }
        // Also counts as evidence: the dry-run test expects made to stay empty, so each object
        // created has to be entered here.
        made.push_back(object);
        return object;
    }
    void objectLoaded(BaseObject* object) override { rememberLoadedObject(object); }

    std::vector<BaseObject*> made;

private:
    // Each pair holds one counted reference to the object and owns its group. The destructor body
    // gives the reference back before the groups themselves are destroyed.
    std::vector<std::pair<BaseObject*, std::unique_ptr<kz::OctreeItem>>> m_groups;
};

// Each test scripts a body in Python, passes it to read and then inspects the objects through the
// accessors by index. The index is the object's position in the body's entry list, the same number
// the section records use to name their object.
class TrackLoaderOldObjects : public testing::Test {
protected:
    void SetUp() override
    {
        GameUtils::initObjectKeys();
        // createObject fetches the collection through the service registry, so m_library has to be
        // registered before the first load.
        kz::registerService(&m_library, kz::ServiceObjectCollection);
        for (const auto& [id, flags] : {std::pair<uint32_t, uint32_t>{kPlain, 0},
                                        {kSwitch, 0x2000},
                                        {kSwitchGhost, 0x2000},
                                        {kCrate, 0},
                                        {kStill, 0},
                                        {kParts, 0},
                                        {kLamp, 0},
                                        {kMarker, 0},
                                        {librarytypes::kPlaceholder, 0}}) {
            auto info = std::make_unique<ObjectCollection::ObjectInfo>();
            info->m_id = id;
            info->gameGroupFlags = flags;
            // A stored "0" is a different case from a missing value. kSwitch covers the missing
            // one, and the flag tests expect 0x0002 for it but 0 for this type.
            if (id == kSwitchGhost) {
                auto* objectNode = new kz::DBNode("object");
                objectNode->addValue("gameVisibilityFlag", "0");
                info->m_definition.addChild(objectNode);
            }
            // The library is given a raw pointer, so ownership moves to m_entries to keep the
            // entry alive for the rest of the test.
            m_library.registerEntry(info.get());
            m_entries.push_back(std::move(info));
        }
    }
    void TearDown() override
    {
        // The loader goes first, so its objects are released while the library is still registered
        // and the track still exists.
        m_loader.reset();
        kz::unregisterService(kz::ServiceObjectCollection);
    }

    // Reads the body as the chunk of that version; `consumed` is where the reader stopped.
    int read(char version, const Bytes& body, bool dryRun = false, ObjectGroup* group = nullptr, int* consumed = nullptr)
    {
        // The script packs its records big-endian (">H"), hence the swapped byte order. The body's
        // size is passed twice, as the reader's limit and as the chunk size that version P
        // compares against.
        kz::ByteReader in(body.data(), static_cast<int>(body.size()), kz::ByteOrder::Swapped);
        const int result = m_loader->loadOldObjects(version, in, static_cast<uint32_t>(body.size()), dryRun, group);
        // Filled on failure too, because several tests check where a rejected body left the
        // reader.
        if (consumed != nullptr)
            *consumed = in.position();
        return result;
    }
    const TrackLoader::ObjectList& objects() const { return m_loader->getLoadedObjects(); }
    uint16_t flagsOf(int index) const { return TrackObjectData::of(objects()[index])->flags; }
    std::vector<BulletObject*> bodiesOf(int index) const
    {
        // Looks at direct children, in child order. kCrate gives two bodies and kStill one; other
        // types give an empty list, so a loop over it would check nothing.
        std::vector<BulletObject*> out;
        for (int32_t i = 0; i < objects()[index]->getChildrenCount(); ++i)
            if (BulletObject::isBulletObject(objects()[index]->getChild(i)))
                out.push_back(static_cast<BulletObject*>(objects()[index]->getChild(i)));
        return out;
    }
    // The cast is unchecked: index has to name a kLamp object, whose child 0 is the light added in
    // createObject.
    LightObject* lightOf(int index) const { return static_cast<LightObject*>(objects()[index]->getChild(0)); }
    bool isDynamic(BulletObject* body) const { return m_track.getDynamicObjects().contains(body); }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    ObjectCollection m_library;
    std::vector<std::unique_ptr<ObjectCollection::ObjectInfo>> m_entries;
    Track m_track;
    // Built from m_track, so it has to be declared after it. Tests that replace the loader keep
    // the same track, and whatever a round leaves in the track is still there in the next.
    std::unique_ptr<OldObjectsLoader> m_loader = std::make_unique<OldObjectsLoader>(m_track);
};

// ---- The layouts ----

TEST_F(TrackLoaderOldObjects, TheLayoutTableAgreesWithTheStoredRecords)
{
    std::vector<std::string> expressions;
    for (const char* v = kVersions; *v != '\0'; ++v) {
        const std::string version(1, *v);
        // Each row is the version's section letters followed by three size bytes: header record,
        // physics record and light record. The 2 taken off the last two is the object index in
        // front of each record, which the layout's sizes leave out.
        expressions.push_back("OLD_SECTIONS['" + version + "'].encode() + bytes([struct.calcsize(old_header_form('" +
                              version + "')), len(old_physics('" + version + "', 0)) - 2, len(old_light('" + version +
                              "', 0)) - 2])");
    }
    const std::vector<Bytes> stored = scripted(expressions);
    for (size_t i = 0; i < stored.size(); ++i) {
        const old_object_chunks::Layout& layout = old_object_chunks::kLayouts[i];
        ASSERT_EQ(layout.version, kVersions[i]);
        SCOPED_TRACE(layout.version);
        const Bytes& row = stored[i];
        ASSERT_GE(row.size(), 3u);
        std::string letters;
        // The enumerator's value picks the letter, so position 1 is P, 2 is C, and so on up to S
        // at 7. Letters are appended in layout order, so the comparison below covers the order of
        // sections as well as their presence.
        for (const old_object_chunks::Section s : layout.sections)
            if (s != old_object_chunks::Section::End)
                letters += "?PCTHLFS"[static_cast<int>(s)];
        EXPECT_EQ(letters, std::string(row.begin(), row.end() - 3));
        EXPECT_EQ(layout.headerBytes(), row[row.size() - 3]);
        // The script supplies a size for every version, but it means something just where the
        // layout has the section.
        if (layout.has(old_object_chunks::Section::Physics)) {
            EXPECT_EQ(layout.physicsBytes(), row[row.size() - 2]);
        }
        if (layout.has(old_object_chunks::Section::Light)) {
            EXPECT_EQ(layout.lightBytes(), row[row.size() - 1]);
        }
    }
    // 'Q' and '4' are the direct neighbours of the range 5 to P, so an off-by-one in the lookup
    // would show here.
    EXPECT_EQ(old_object_chunks::layoutOf('Q'), nullptr);
    EXPECT_EQ(old_object_chunks::layoutOf('4'), nullptr);

    // The stored examples: empty bodies of P and K, one object's header record in B and K.
    const std::vector<Bytes> examples = scripted({"old_object_body([], 'P')", "old_object_body([], 'K')",
                                                  "old_object_body([" + entry(kPlain, 5, "(0, 0, 0)", "1.5") + "], 'B')[2:15]",
                                                  "old_object_body([" + entry(kPlain, 5) + "], 'K')[2:12]"});
    EXPECT_EQ(hexOf(examples[0]), std::string(24, '0'));
    EXPECT_EQ(hexOf(examples[1]), std::string(16, '0'));
    // The slice skips the 2-byte object count. B then holds type 11223344, variation 00000001, one
    // flag byte 05 and buoyancy 3fc00000, which is 1.5 as a float: 13 bytes. K widens the flags to
    // two bytes and has no buoyancy there, giving 10.
    EXPECT_EQ(hexOf(examples[2]), "1122334400000001053fc00000");
    EXPECT_EQ(hexOf(examples[3]), "11223344000000010005");
    for (const char version : {'P', 'K'}) {
        int consumed = 0;
        EXPECT_EQ(read(version, examples[version == 'P' ? 0 : 1], false, nullptr, &consumed), TrackLoader::kOk);
        // Equal to the sizes checked above: 24 hex digits are 12 bytes for P, 16 are 8 for K.
        EXPECT_EQ(consumed, version == 'P' ? 12 : 8);
    }
}

// Every version reads a body with a record in each of its sections, and stops at its end.
TEST_F(TrackLoaderOldObjects, EveryVersionReadsEachOfItsSections)
{
    std::vector<std::string> expressions;
    for (const char* v = kVersions; *v != '\0'; ++v) {
        const std::string version(1, *v);
        // Crate, lamp and plain object take indices 0, 1 and 2, and the records refer to them by
        // these. Friction is a byte up to E, where 255 stands for 1.0, and a float afterwards.
        // Digits sort before letters, so the comparison with 'E' also covers 5 to 9.
        expressions.push_back("old_object_body([" + entry(kCrate, 0) + ", " + entry(kLamp, 0) + ", " + entry(kPlain, 0) +
                              "], '" + version + "', {'H': [old_physics('" + version + "', 0, friction=" +
                              (*v <= 'E' ? std::string("255") : std::string("1.0")) + ", buoyancy=3.0, force=2.0)], "
                              "'L': [old_light('" + version + "', 1, intensity=0.5, r=0, cutoff=90, range=4.0)], "
                              "'F': [struct.pack('>H', 2) + f32(2.5)], 'S': [struct.pack('>H', 2) + f32(1.5)]})");
    }
    const std::vector<Bytes> bodies = scripted(expressions);
    for (size_t i = 0; i < bodies.size(); ++i) {
        const old_object_chunks::Layout& layout = old_object_chunks::kLayouts[i];
        SCOPED_TRACE(layout.version);
        m_loader = std::make_unique<OldObjectsLoader>(m_track);
        int consumed = 0;
        const int result = read(layout.version, bodies[i], false, nullptr, &consumed);
        const bool triggers = layout.has(old_object_chunks::Section::TriggerSystem);
        // Versions with a trigger section fail even with no trigger data given, so their end
        // position is not compared. Their three objects are created all the same and checked
        // below.
        EXPECT_EQ(result, triggers ? TrackLoader::kFormatError : TrackLoader::kOk);
        if (!triggers) {
            EXPECT_EQ(consumed, static_cast<int>(bodies[i].size()));
        }
        ASSERT_EQ(objects().getCount(), 3);
        if (layout.has(old_object_chunks::Section::Physics)) {
            for (BulletObject* body : bodiesOf(0))
                EXPECT_FLOAT_EQ(body->getFriction(), 1.0f);
        }
        const TrackObjectData* crate = TrackObjectData::of(objects()[0]);
        // The entry stores a buoyancy of 1.0, so 3.0 can come from the physics record alone, and
        // 1.0 has to remain where that record lacks the field.
        EXPECT_EQ(crate->buoyancy, (layout.physics & old_object_chunks::kPhysicsBuoyancy) != 0 ? 3.0f : 1.0f);
        const bool recordFactor = (layout.physics & old_object_chunks::kPhysicsForceFactor) != 0;
        EXPECT_EQ(crate->objectFactor, recordFactor ? 2.0f : 1.0f);
        // Tested on another object than the physics record's factor: 2.0 goes to the crate at
        // index 0 and 2.5 to the plain object at index 2, so the two sources can't be mistaken for
        // each other.
        EXPECT_EQ(TrackObjectData::of(objects()[2])->objectFactor,
                  layout.has(old_object_chunks::Section::ForceFactor) ? 2.5f : 1.0f);
        if (layout.has(old_object_chunks::Section::Light)) {
            LightObject* light = lightOf(1);
            objects()[1]->updateTransformMatrix();
            EXPECT_EQ(light->m_intensity, (layout.light & old_object_chunks::kLightIntensity) != 0 ? 0.5f : 1.0f);
            EXPECT_EQ(light->getColor(0).r, 0.0f);
            // The record stores 90 degrees and the light holds radians: 90 * pi / 180 = 1.5707964.
            EXPECT_NEAR(light->m_cutoff, 1.5707964f, 1e-6f);
            EXPECT_EQ(light->getRadius(), 4.0f);
            EXPECT_EQ(light->m_dynamicShadow, (layout.light & old_object_chunks::kLightShadows) != 0 ? 0 : 1)
                << "versions without shadows keep the light's own";
        }
    }
}

// ---- Creation ----

TEST_F(TrackLoaderOldObjects, ADryRunStopsAtTheFirstUnknownTypeAndAPlaceholderKeepsTheIndices)
{
    const std::string entries = "[" + entry(kPlain, 0) + ", " + entry(kPlain, 0) + ", " + entry(kUnknown, 0) + ", " +
                                entry(kParts, 0) + "]";
    // The fourth object reads a property block: an entry of an unknown hash with three values,
    // then its radius.
    const Bytes body = scripted("old_object_body(" + entries +
                                ", '7', {'P': [old_property(3, [(0x12345678, 0, [1, 2, 3]), (" +
                                std::to_string(kz::hashString("m_radius")) + ", 0, [2.5])])]})");
    int consumed = 0;
    EXPECT_EQ(read('7', body, true, nullptr, &consumed), TrackLoader::kFormatError);
    // A count of 2 bytes, four header records of 9 (type 4, variation 4, flags 1) and four
    // placements of 28 (seven floats) make 150. The reader has passed all four entries, though the
    // third is the unknown one.
    EXPECT_EQ(consumed, 2 + 4 * 9 + 4 * 28) << "no section is read";
    EXPECT_EQ(objects().getCount(), 0);
    EXPECT_TRUE(m_loader->made.empty());

    // The same bytes now succeed: the unknown type turns into a placeholder at index 2. Dropping
    // it instead would move kParts to index 2, and the property record for index 3 would miss it.
    ASSERT_EQ(read('7', body), TrackLoader::kOk);
    ASSERT_EQ(objects().getCount(), 4);
    EXPECT_EQ(TrackObjectData::of(objects()[2])->entry->m_id, librarytypes::kPlaceholder);
    EXPECT_EQ(objects()[3]->getChild(0)->getRadius(), 2.5f) << "the record for index 3 reached the fourth object";
}

TEST_F(TrackLoaderOldObjects, GameFlagsAreStoredAndDerivedAsEachVersionSays)
{
    // stored is the flag field written into the file, flags the complete value expected on the
    // object after loading, derived bits included.
    struct Case {
        char version;
        uint32_t type;
        unsigned stored;
        uint16_t flags;
    };
    // For J, 0xFF & 0x7F is 0x7F, and with kKept the result is 0x017F; M keeps all eight bits and
    // ends at 0x01FF. The rows with stored 0 show what a version derives by itself: N adds 0x0020
    // to a plain object where L adds nothing.
    const Case cases[] = {
        // J and K keep the low seven bits (0x80 dropped); the ghosted physics-off of 0x7F is kept.
        {'J', kPlain, 0xFF, 0x7F | kKept},
        {'K', kPlain, 0x00FF, 0x7F | kKept},
        {'M', kPlain, 0x00FF, 0xFF | kKept},
        // A switchable type without "gameVisibilityFlag" is switched on by the toggle; with a flag
        // of 0 the ghosting of the visibility step is undone by it.
        {'5', kSwitch, 0, 0x0002},
        {'5', kSwitchGhost, 0, 0},
        // The first rigid body without contact response turns physics off.
        {'7', kStill, 0, 0x0040},
        {'N', kPlain, 0, 0x0020},
        {'L', kPlain, 0, 0},
        {'O', librarytypes::kDrivingLinePoint, 0, 0x0060},
        {'P', kSwitch, 0x0004, 0x0004},
        {'A', kSwitch, 0, 0x0052}, // switched on: 0x0002 with its active bit 0x0010
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back("old_object_body([" + entry(c.type, c.stored) + "], '" + std::string(1, c.version) + "')");
    // One of the types that never take physics.
    auto info = std::make_unique<ObjectCollection::ObjectInfo>();
    // SetUp does not register this type. Without the entry createObject would return nullptr and
    // the O case would test a placeholder instead.
    info->m_id = librarytypes::kDrivingLinePoint;
    m_library.registerEntry(info.get());
    m_entries.push_back(std::move(info));
    const std::vector<Bytes> bodies = scripted(expressions);
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(1, c.version) + " " + std::to_string(i));
        zvtest::LogCapture log;
        // The result is not checked because version 5 ends in kFormatError over its trigger
        // section, although the flags are already in place by then.
        read(c.version, bodies[i]);
        ASSERT_EQ(objects().getCount(), 1);
        EXPECT_EQ(flagsOf(0), c.flags);
    }
}

TEST_F(TrackLoaderOldObjects, OnlyTheVersionsWithThePhysicsStepSwitchBodiesOn)
{
    const std::string versions = "LMN75";
    std::vector<std::string> expressions;
    for (const char version : versions)
        expressions.push_back("old_object_body([" + entry(kCrate, 1) + "], '" + std::string(1, version) + "')");
    const std::vector<Bytes> bodies = scripted(expressions);
    for (size_t i = 0; i < versions.size(); ++i) {
        const char version = versions[i];
        SCOPED_TRACE(version);
        m_loader = std::make_unique<OldObjectsLoader>(m_track);
        zvtest::LogCapture log;
        read(version, bodies[i]);
        ASSERT_EQ(objects().getCount(), 1);
        // L, N and 7 run the step that makes the crate's bodies dynamic; M and 5 leave them as
        // created.
        const bool expected = version != 'M' && version != '5';
        for (BulletObject* body : bodiesOf(0))
            EXPECT_EQ(isDynamic(body), expected);
        // Done while the object is alive: the next round replaces the loader and frees its
        // objects, but m_track stays and is asked about dynamic bodies again.
        m_track.updateObjectPhysicsState(objects()[0], false, false, false);
    }
}

// ---- Sections ----

TEST_F(TrackLoaderOldObjects, PhysicsRecordsScaleTheirBytesAndApplyPhysicsEnabled)
{
    ASSERT_EQ(read('8', scripted("old_object_body([" + entry(kCrate, 0) +
                                 "], '8', {'H': [old_physics('8', 0, friction=255, restitution=0, linear=51)]})")),
              TrackLoader::kOk);
    // Guards the loop below, which would pass without checking anything if the crate had no
    // bodies.
    ASSERT_EQ(bodiesOf(0).size(), 2u);
    for (BulletObject* body : bodiesOf(0)) {
        EXPECT_EQ(body->getFriction(), 1.0f);
        EXPECT_EQ(body->getRestitution(), 0.0f);
        // Bytes are scaled by 1/255: 255 gives 1.0, 0 gives 0.0 and 51 gives 0.2. The last is not
        // exact in binary, hence the tolerant comparison.
        EXPECT_FLOAT_EQ(body->getBulletData()->m_linearDamping, 0.2f);
    }

    struct Case {
        uint32_t type;
        unsigned stored;
        bool enabled;
        uint16_t flags;       // 0x0040 | 0x0100 of the result
        bool noContact;       // object flag 0x200 of every body
    };
    // Each row pairs a type and its stored flags with the record's enabled value. In the ghosted
    // row with enabled true, the bodies lose contact response but kKept stays clear; with enabled
    // false the same object gets both bits.
    const Case cases[] = {
        {kCrate, 0, false, 0x0040 | kKept, true},
        {kStill, 0, true, 0, false},               // the body's own physics-off is lifted
        {kCrate, 0x08, true, 0x0040, true},        // ghosted: taken as off, not kept
        {kCrate, 0x08, false, 0x0040 | kKept, true},
    };
    const std::string versions = "9ABCD";
    std::vector<std::string> expressions;
    for (const char version : versions)
        for (const Case& c : cases) {
            const std::string v(1, version);
            expressions.push_back("old_object_body([" + entry(c.type, c.stored) + "], '" + v +
                                  "', {'H': [old_physics('" + v + "', 0, enabled=" + (c.enabled ? "True" : "False") +
                                  ")]})");
        }
    const std::vector<Bytes> bodies = scripted(expressions);
    for (size_t i = 0; i < bodies.size(); ++i) {
        // Bodies were appended version by version with four cases each, so the quotient gives the
        // version and the remainder the case: i = 6 is 'A' (6 / 4 = 1) with case 2.
        const char version = versions[i / std::size(cases)];
        const Case& c = cases[i % std::size(cases)];
        SCOPED_TRACE(std::string(1, version) + " " + std::to_string(c.type) + " " + std::to_string(c.stored) +
                     (c.enabled ? " on" : " off"));
        m_loader = std::make_unique<OldObjectsLoader>(m_track);
        ASSERT_EQ(read(version, bodies[i]), TrackLoader::kOk);
        // The mask hides the other bits, such as the stored 0x08, which this test makes no
        // statement about.
        EXPECT_EQ(flagsOf(0) & (0x0040 | kKept), c.flags);
        for (BulletObject* body : bodiesOf(0))
            EXPECT_EQ((body->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0, c.noContact);
    }
}

TEST_F(TrackLoaderOldObjects, LightRecordsOfEachGenerationSetTheirOwnValues)
{
    const std::string versions = "ABCDHI";
    std::vector<std::string> expressions;
    // Two bodies per version: 2 * i holds the lamp, and 2 * i + 1 holds the marker, which has no
    // light for its record to act on.
    for (const char version : versions) {
        const std::string v(1, version);
        expressions.push_back("old_object_body([" + entry(kLamp, 0) + "], '" + v + "', {'L': [old_light('" + v +
                              "', 0, enabled=False, intensity=0.75)]})");
        expressions.push_back("old_object_body([" + entry(kMarker, 0, "(4, 5, 6)") + "], '" + v + "', {'L': [old_light('" +
                              v + "', 0)]})");
    }
    const std::vector<Bytes> bodies = scripted(expressions);
    for (size_t i = 0; i < versions.size(); ++i) {
        const char version = versions[i];
        SCOPED_TRACE(version);
        m_loader = std::make_unique<OldObjectsLoader>(m_track);
        ASSERT_EQ(read(version, bodies[2 * i]), TrackLoader::kOk);
        LightObject* light = lightOf(0);
        // Up to C a disabled record is expressed as intensity 0 and the stored 0.75 is lost, while
        // the light itself remains on. From D on the intensity is kept and the light is switched
        // off.
        if (version <= 'C') {
            EXPECT_EQ(light->m_intensity, 0.0f);
            EXPECT_TRUE(light->isOn()) << "the enabled value stays";
        } else {
            EXPECT_EQ(light->m_intensity, 0.75f);
            EXPECT_FALSE(light->isOn());
        }
        // Version I refreshes the placement of every record's object, with or without lights.
        m_loader = std::make_unique<OldObjectsLoader>(m_track);
        ASSERT_EQ(read(version, bodies[2 * i + 1]), TrackLoader::kOk);
        // The marker stands at (4, 5, 6) but its group starts at the origin, so the group's
        // position reveals whether the placement was refreshed.
        const kz::OctreeItem* group = TrackObjectData::of(objects()[0])->sceneGroup;
        EXPECT_EQ(group->getPosition(), version == 'I' ? kz::Vector3<float>(4, 5, 6) : kz::Vector3<float>(0, 0, 0));
    }
}

TEST_F(TrackLoaderOldObjects, OnlyVersionPChecksTheBodySize)
{
    for (const char version : {'O', 'P'}) {
        SCOPED_TRACE(version);
        const Bytes body = scripted("old_object_body([" + entry(kPlain, 0) + "], '" + std::string(1, version) +
                                    "', extra=b'\\x01\\x02\\x03')");
        int consumed = 0;
        EXPECT_EQ(read(version, body, false, nullptr, &consumed), version == 'O' ? TrackLoader::kOk : TrackLoader::kFormatError);
        // Version O leaves the three extra bytes unread and succeeds. P also ends at the body's
        // end, but reports the surplus as an error.
        EXPECT_EQ(consumed, static_cast<int>(body.size()) - (version == 'O' ? 3 : 0));
    }
}

TEST_F(TrackLoaderOldObjects, TriggerDataFailsTheChunkUntilATriggerSystemTakesIt)
{
    // Two user points with handles between the line's two end points.
    BaseObject* first = m_loader->createObject(kPlain, 1);
    BaseObject* second = m_loader->createObject(kPlain, 1);
    // The lines belong to the track, while both point objects belong to the current loader. That
    // is why the loop below keeps m_loader instead of replacing it as other tests do.
    DrivingLineSet& lines = m_track.getDrivingLines();
    ASSERT_TRUE(lines.addControlPoint(first, kz::Vector2<float>(0, 0), nullptr));
    ASSERT_TRUE(lines.addControlPoint(second, kz::Vector2<float>(10, 0), nullptr));

    // A real load reads one entry per handle whatever the count says; a dry run reads the count's.
    const std::vector<Bytes> bodies = scripted(
        {"old_object_body([], '6', {'C': old_control_points(9, [(False, 2.5), (True, 0)]), 'T': b'1234567'})",
         "old_object_body([], '6', {'C': old_control_points(3, [(False, 1), (True, 0), (True, 0)]), 'T': b'1234567'})",
         "old_object_body([], '5', {'T': b'123'})"});
    for (const bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun);
        zvtest::LogCapture log;
        // The 7 in the message proves the position. The real load stops after two entries, one per
        // handle, despite the count of 9; the dry run reads the three that its count announces. In
        // both cases exactly the trigger bytes are left.
        EXPECT_EQ(read('6', bodies[dryRun ? 1 : 0], dryRun), TrackLoader::kFormatError);
        EXPECT_NE(log.finish().find("Object chunk OBJ6: no trigger system to take its 7 bytes of trigger data"),
                  std::string::npos);
        zvtest::LogCapture five;
        EXPECT_EQ(read('5', bodies[2], dryRun), TrackLoader::kFormatError);
        EXPECT_NE(five.finish().find("OBJ5: no trigger system to take its 3 bytes"), std::string::npos);
    }
    // Checked after the dry run as well, whose first entry carries the length 1: the 2.5 still
    // standing shows that a dry run changes no points.
    const DrivingLineControlPoint& point = lines.findControlPoint(first)->m_value;
    EXPECT_EQ(point.autoTangent, 0);
    EXPECT_EQ(point.tangentLength, 2.5f);
    EXPECT_EQ(lines.findControlPoint(second)->m_value.autoTangent, 1);
}

TEST_F(TrackLoaderOldObjects, HostileRecordsNeitherOverreadNorDesynchronise)
{
    const std::string radius = std::to_string(kz::hashString("m_radius"));
    // Every record before the physics record is bad in its own way; the physics record still
    // reaches the crate.
    const std::string sections =
        "{'P': [old_property(99, [(1, 0, [1, 2, 3])]),"
        "       old_property(1, [(" + radius + ", 0, [1.0] * 40)]),"
        "       struct.pack('>HI', 1, 14) + b'\\xc8' + struct.pack('>II', 7, 0) + bytes(5),"
        "       old_property(1, [(" + radius + ", 0, [3.0])], byte_count=16) + b'\\x00' * 2],"
        " 'H': [old_physics('L', 9, friction=0.25), old_physics('L', 0, friction=0.5)],"
        " 'L': [old_light('L', 65535)], 'F': [struct.pack('>H', 7) + f32(2)]}";
    // The second body declares 0xFFFFFFF0 property bytes, which is -16 as a signed 32-bit value,
    // so a careless bounds check could let it through. The third announces 65535 objects and has
    // 40 bytes to hold them.
    const std::vector<Bytes> bodies =
        scripted({"old_object_body([" + entry(kCrate, 0) + ", " + entry(kParts, 0) + "], 'L', " + sections + ")",
                  "old_object_body([" + entry(kCrate, 0) + "], 'L', {'P': [old_property(0, [], byte_count=0xFFFFFFF0)]})",
                  "struct.pack('>H', 65535) + b'\\x00' * 40"});
    zvtest::LogCapture log;
    int consumed = 0;
    ASSERT_EQ(read('L', bodies[0], false, nullptr, &consumed), TrackLoader::kOk);
    EXPECT_EQ(consumed, static_cast<int>(bodies[0].size()));
    // 0.5 is the value for index 0; the 0.25 was addressed to index 9, which does not exist, and
    // must not land on the crate.
    for (BulletObject* body : bodiesOf(0))
        EXPECT_EQ(body->getFriction(), 0.5f);
    EXPECT_EQ(objects()[1]->getChild(0)->getRadius(), 3.0f) << "the last property record was read from its start";
    // The four are property index 99, physics 9, light 65535 and force factor 7. The malformed
    // property records for index 1 do name an object, so they are not counted.
    EXPECT_NE(log.finish().find("Object chunk OBJL: 4 records named no object and were skipped"), std::string::npos);

    // A byte count past the body and an object count past it fail the chunk.
    EXPECT_EQ(read('L', bodies[1]), TrackLoader::kFormatError);
    EXPECT_EQ(read('P', bodies[2]), TrackLoader::kFormatError);
    // A rejected chunk leaves no objects in the list, not even those of the earlier successful
    // load.
    EXPECT_EQ(objects().getCount(), 0);
}

TEST_F(TrackLoaderOldObjects, StoredValuesThatAreNotNumbersKeepTheirDefaults)
{
    zvtest::LogCapture log;
    ASSERT_EQ(read('B', scripted("old_object_body([" + entry(kCrate, 0, "(float('nan'), 2, 3)", "float('inf')") +
                                 "], 'B', {'H': [old_physics('B', 0, mass=float('nan'))]})")),
              TrackLoader::kOk);
    // Replaced per component: the NaN in x becomes 0, while 2 and 3 are kept.
    EXPECT_EQ(objects()[0]->getPosition(), kz::Vector3<float>(0, 2, 3));
    EXPECT_EQ(TrackObjectData::of(objects()[0])->buoyancy, 1.0f);
    for (BulletObject* body : bodiesOf(0))
        EXPECT_FALSE(std::isnan(body->getDensity()));
    // The three are the x position, the infinite buoyancy and the NaN mass, so infinity is treated
    // like NaN.
    EXPECT_NE(log.finish().find("Object chunk OBJB: 3 stored values were not numbers"), std::string::npos);
}

// ---- Files ----

TEST_F(TrackLoaderOldObjects, GroupsAndTracksTakeTheOldChunks)
{
    const std::string entries = "[" + entry(kPlain, 0) + ", " + entry(kUnknown, 0) + "]";
    const std::vector<Bytes> files =
        scripted({"group(old_objects(" + entries + ", '9') + end())", "group(old_objects(" + entries + ", 'A') + end())",
                  "track(old_objects(" + entries + ", 'E') + end())"});
    for (size_t i = 0; i < 2; ++i) {
        m_loader = std::make_unique<OldObjectsLoader>(m_track);
        ObjectGroup group;
        // The stream wants a writable pointer and files is const, so it reads from a copy.
        // FLAG_NOT_OWNER leaves that memory to the vector, which would otherwise be freed twice.
        Bytes copy = files[i];
        kz::MemoryStream stream(copy.data(), static_cast<int>(copy.size()), kz::BaseStream::FLAG_NOT_OWNER);
        ASSERT_EQ(m_loader->loadObjectGroup(&group, stream, false), TrackLoader::kOk);
        EXPECT_EQ(group.getCount(), i == 0 ? 0 : 2) << "from A on the placeholder joins too";
    }
    for (const bool dryRun : {true, false}) {
        m_loader = std::make_unique<OldObjectsLoader>(m_track);
        Bytes copy = files[2];
        kz::MemoryStream stream(copy.data(), static_cast<int>(copy.size()), kz::BaseStream::FLAG_NOT_OWNER);
        // The unknown type fails the dry run and leaves no objects, while the real load accepts
        // the same file and lists two: the plain object and the placeholder.
        EXPECT_EQ(m_loader->loadTrack(stream, dryRun), dryRun ? TrackLoader::kFormatError : TrackLoader::kOk);
        EXPECT_EQ(objects().getCount(), dryRun ? 0 : 2);
    }
}

} // namespace old_objects_test
