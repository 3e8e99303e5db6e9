/*
 * Checks how bikes files and the configuration files they name become bike descriptions, and how
 * those are validated, sorted, locked and replaced when unusable. Small helpers build the XML from
 * attribute maps, and the fixture writes it into a scratch folder that is the file manager's
 * working directory. A test writes its files first, then calls readBikes, then queries the manager
 * by bike id. One manager collects the bikes of several reads, so loops over cases create a new
 * manager for each case. The last test needs no files: it builds a scene by hand and records which
 * textures are requested.
 */
#include "Source/ContentSupport/tBikeInfoManager.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureCache.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MeshContainerKit.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace biketest {

// The keys of the two configuration elements as the file format names them, in declaration order.
const std::vector<std::string> kRiderFloats = {
    "healSpeed", "minimumDamageThreshold", "detachDamageThreshold", "detachDamageThresholdCrash",
    "detachedStiffness", "unconsciousDamageThreshold", "unconsciousDamageThresholdCrash", "unconsciousStiffness",
    "boneSnapThreshold", "bailChargeSpeed", "ejectionForce", "ejectionForceMin", "fireGrowth", "fireReduction"};
// The order matters as much as the names: the i-th entry is compared with the i-th entry of the
// reader's own table, and its test value is computed from i. A new key must go to the same place
// in both.
const std::vector<std::string> kBikeFloats = {
    "maxReverse", "accelerationPower", "accelerationBrake", "accelerationBodyForce", "engineDamping",
    "maximumVelocity", "brakePowerBack", "brakePowerFront", "fakeForce", "fakeForceVelocityReduce", "fakeForceDude",
    "leanSpeed", "fireGrowth", "fireReduction", "shiftLoadReduce", "frontSpringSoftness", "backSpringSoftness",
    "frontSpringDamping", "backSpringDamping", "frontWheelSpringSoftness", "frontWheelSpringDamping",
    "backWheelSpringSoftness", "backWheelSpringDamping", "backWheelSpring2Softness", "backWheelSpring2Damping",
    "frontWheelFriction", "backWheelFriction", "curveLeanAmount", "curveClampAmount", "curveDetachAmount",
    "curveSlowAmount", "curveHandleAmount", "curveForceAmount", "curveLeanAmountFront", "curveLeanAmountBack",
    "rpmSeekSpeedMul", "rpmMul", "rpmMax", "rpmMaxAdd", "rpmMin", "rpmClutch", "rpmAccelCurrent", "rpmDecelCurrent",
    "rpmAccelTarget", "rpmDecelTarget"};

using Attributes = std::map<std::string, std::string>;

// Each pair gets a leading space, so the result can directly follow a tag name: a=1 and b=2 give '
// a="1" b="2"'. The map sorts the keys, so the order of insertion is lost. Values are written
// unescaped and must not contain quotes, ampersands or angle brackets.
std::string attributesOf(const Attributes& attributes)
{
    std::string text;
    for (const auto& [key, value] : attributes)
        text += " " + key + "=\"" + value + "\"";
    return text;
}

// A configuration that the physics can take: every float 1, one gear.
Attributes validBike()
{
    Attributes bike;
    for (const std::string& key : kBikeFloats)
        bike[key] = "1";
    // These two are comma-separated lists and therefore not in the float table. The gear list may
    // not be left out or 0, because a gear of 0 makes the configuration invalid.
    bike["rpmShiftDown"] = "1";
    bike["rpmGearDiv"] = "1";
    return bike;
}

// The children of the bike come before those of the rider in the parameters, though the rider is
// written first in the file. Swapping them still compiles, since both are strings.
std::string configFile(const Attributes& rider, const Attributes& bike, const std::string& bikeChildren = "",
                       const std::string& riderChildren = "")
{
    return "<config>\n  <rider" + attributesOf(rider) + ">" + riderChildren + "</rider>\n  <bike" + attributesOf(bike) +
           ">" + bikeChildren + "</bike>\n</config>\n";
}

// The extra text follows the config attribute directly, so it must bring its own leading space, as
// ' license="5"' does.
std::string bikeElement(int id, const std::string& config, const std::string& extra = "")
{
    return "  <bike id=\"" + std::to_string(id) + "\" config=\"" + config + "\"" + extra + "/>\n";
}

// The file manager is never passed to a bike manager, yet its working directory must be set before
// the first read, since the tests use relative paths such as pack0/bikes.xml. The scratch folder
// is declared first, so it is destroyed last, after the two managers.
class BikeInfoManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
    }

    void writeBikes(const std::string& bikes) { m_scratch.write("pack0/bikes.xml", "<bikes>\n" + bikes + "</bikes>\n"); }
    // The config attribute of a bike holds only the bare file name; the reader looks for it below
    // bikes/, which is why the files are written there and why log lines say "bikes/bad.xml".
    void writeConfig(const std::string& name, const std::string& text) { m_scratch.write("bikes/" + name, text); }

    // Reads the bikes file with one bike (id 1) of the configuration; its description.
    const BikeInfo& readOne(const std::string& config, bool expected = true)
    {
        // The configuration is written before the bikes file is read, because readBikes loads
        // both. The returned reference points into m_manager and is good only while that keeps the
        // bike. Tests with a broken configuration pass false for the expected result, but still
        // get the description back.
        writeConfig("one.xml", config);
        writeBikes(bikeElement(1, "one.xml"));
        EXPECT_EQ(m_manager.readBikes(0, "pack0/bikes.xml"), expected);
        const BikeInfo* bike = m_manager.getBikeInfo(1);
        EXPECT_NE(bike, nullptr);
        return *bike;
    }

    zvtest::ScratchFolder m_scratch{"bike-info"};
    std::unique_ptr<kz::file::FileManager> m_files;
    BikeInfoManager m_manager;
};

TEST_F(BikeInfoManagerTest, EveryKeyOfBothElementsFillsItsOwnField)
{
    // The reader's tables name exactly the keys of the file format, in declaration order.
    ASSERT_EQ(static_cast<size_t>(BikeInfo::kRiderFloatKeyCount), kRiderFloats.size());
    // The sizes were asserted equal just before, so one index is valid for both lists.
    for (int i = 0; i < BikeInfo::kRiderFloatKeyCount; ++i)
        EXPECT_EQ(BikeInfo::kRiderFloatKeys[i].key, kRiderFloats[i]);
    ASSERT_EQ(static_cast<size_t>(BikeInfo::kBikeFloatKeyCount), kBikeFloats.size());
    for (int i = 0; i < BikeInfo::kBikeFloatKeyCount; ++i)
        EXPECT_EQ(BikeInfo::kBikeFloatKeys[i].key, kBikeFloats[i]);

    // A distinct value per key: a field read from the wrong key shows.
    Attributes rider;
    // Riders get 10 to 23 and bikes 100 to 144, so the ranges do not overlap. Both elements have a
    // "fireGrowth": the rider's becomes 22 and the bike's 112, and reading it from the wrong
    // element would show.
    for (size_t i = 0; i < kRiderFloats.size(); ++i)
        rider[kRiderFloats[i]] = std::to_string(10 + i);
    Attributes bike;
    for (size_t i = 0; i < kBikeFloats.size(); ++i)
        bike[kBikeFloats[i]] = std::to_string(100 + i);
    bike["fakeForceDelayOnBackWheel"] = "7";
    bike["explosionFilename"] = "effects/boom.xml";
    bike["engineSound"] = "Bikes/Engine";
    bike["rpmShiftDown"] = "0.25,0.5";
    bike["rpmGearDiv"] = "3,2,1.5";
    // The four attributes land in one array in the order front, back, up, down, so index 2 is the
    // upward force and index 3 the downward one.
    const std::string fly = "<fakeForceFly front=\"1\" back=\"2\" up=\"3\" down=\"4\"/>";
    const BikeInfo& read = readOne(configFile(rider, bike, "", fly));

    EXPECT_TRUE(read.isConfigValid());
    // Each table entry holds a pointer to a member, which .* applies to the rider that was read.
    // Exact comparison is fine because small whole numbers have exact float values.
    for (int i = 0; i < BikeInfo::kRiderFloatKeyCount; ++i)
        EXPECT_EQ(read.m_rider.*BikeInfo::kRiderFloatKeys[i].field, 10.0f + i) << kRiderFloats[i];
    for (int i = 0; i < BikeInfo::kBikeFloatKeyCount; ++i)
        EXPECT_EQ(read.m_bike.*BikeInfo::kBikeFloatKeys[i].field, 100.0f + i) << kBikeFloats[i];
    EXPECT_EQ(read.m_rider.fakeForceFly[0], 1.0f);
    EXPECT_EQ(read.m_rider.fakeForceFly[1], 2.0f);
    EXPECT_EQ(read.m_rider.fakeForceFly[2], 3.0f);
    EXPECT_EQ(read.m_rider.fakeForceFly[3], 4.0f);
    EXPECT_EQ(read.m_bike.fakeForceDelayOnBackWheel, 7);
    EXPECT_STREQ(read.m_bike.explosionFilename.getData(), "effects/boom.xml");
    EXPECT_STREQ(read.m_bike.engineSound.getData(), "Bikes/Engine");
    // The counts are asserted, not just expected, so that the index into the gear list below
    // cannot run past its end.
    ASSERT_EQ(read.m_bike.rpmShiftDown.getCount(), 2);
    ASSERT_EQ(read.m_bike.rpmGearDiv.getCount(), 3);
    EXPECT_EQ(read.m_bike.rpmGearDiv[2], 1.5f);
}

// A list is split at its commas and empty pieces are dropped: "1.5,,2" gives two values, not three
// with a 0 between. If no piece is left, as with "" or ",", the list holds a single 0 and is never
// empty.
TEST_F(BikeInfoManagerTest, FloatListsSkipEmptyPiecesAndFallBackToOneValue)
{
    struct Case {
        const char* text;
        std::vector<float> values;
    };
    const Case cases[] = {
        {"1.5,,2", {1.5f, 2.0f}},
        {"", {0.0f}},
        {"3", {3.0f}},
        {",4,", {4.0f}},
        {",", {0.0f}},
    };
    for (const Case& c : cases) {
        // A manager of its own for each case, so bike 1 can only come from the file just written.
        BikeInfoManager manager;
        Attributes bike = validBike();
        bike["rpmShiftDown"] = c.text;
        writeConfig("list.xml", configFile({}, bike));
        writeBikes(bikeElement(1, "list.xml"));
        manager.readBikes(0, "pack0/bikes.xml");
        const BikeInfo* read = manager.getBikeInfo(1);
        ASSERT_NE(read, nullptr);
        const kz::Array<float>& list = read->m_bike.rpmShiftDown;
        ASSERT_EQ(static_cast<size_t>(list.getCount()), c.values.size()) << "\"" << c.text << "\"";
        for (int i = 0; i < list.getCount(); ++i)
            EXPECT_EQ(list[i], c.values[i]) << "\"" << c.text << "\"";
    }
}

TEST_F(BikeInfoManagerTest, ChildrenFillOnlyWhatTheyName)
{
    // The two pivots stand in separate lean elements on purpose: the reader has to go through all
    // of them and merge what they name, not stop at the first.
    const std::string lean = "<lean><frontPivot><mid x=\"0.5\" y=\"1\"/></frontPivot></lean>"
                             "<lean><backPivot><back x=\"-2\" y=\"3\"/></backPivot></lean>";
    const BikeInfo& read = readOne(configFile({}, validBike(), lean, "<fakeForceFly front=\"1\" down=\"4\"/>"));

    // A "fakeForceFly" without "up" leaves the upward force 0.
    EXPECT_EQ(read.m_rider.fakeForceFly[0], 1.0f);
    // The value expected here relies on fields starting at 0, as do the checks below of the z
    // coordinate and of the lean positions that the file does not mention.
    EXPECT_EQ(read.m_rider.fakeForceFly[2], 0.0f);
    EXPECT_EQ(read.m_rider.fakeForceFly[3], 4.0f);
    const kz::Vector3<float>& mid = read.m_bike.frontPivot[BikeInfo::LeanMid];
    EXPECT_EQ(mid.x, 0.5f);
    EXPECT_EQ(mid.y, 1.0f);
    EXPECT_EQ(mid.z, 0.0f);
    EXPECT_EQ(read.m_bike.frontPivot[BikeInfo::LeanFront].x, 0.0f);
    EXPECT_EQ(read.m_bike.backPivot[BikeInfo::LeanBack].x, -2.0f);
    EXPECT_EQ(read.m_bike.backPivot[BikeInfo::LeanBack].y, 3.0f);
    EXPECT_EQ(read.m_bike.backPivot[BikeInfo::LeanMid].y, 0.0f);
}

TEST_F(BikeInfoManagerTest, DescriptionAttributesAndSortOrder)
{
    writeConfig("a.xml", configFile({}, validBike()));
    // The one element that is not a bike carries id 9, so the lookup of 9 further down proves that
    // the element's name is checked. The attribute is spelled "license", while the field it fills
    // is m_licence.
    m_scratch.write("pack0/bikes.xml",
                    "<bikes>\n  <bike id=\"3\" license=\"2\" topSpeed=\"7\" acceleration=\"6\" agility=\"5\""
                    " difficulty=\"4\" name=\"BIKE_THREE\" icon=\"images/bike3.png\" gfx=\"0x813495C6\""
                    " config=\"a.xml\"/>\n  <other id=\"9\"/>\n</bikes>\n");
    // Bike 2 is written before bike 1, so that the sorted result cannot be mistaken for the order
    // of the file.
    m_scratch.write("pack1/bikes.xml", "<bikes>" + bikeElement(2, "a.xml") + bikeElement(1, "a.xml") + "</bikes>");
    EXPECT_TRUE(m_manager.readBikes(0, "pack0/bikes.xml"));
    EXPECT_TRUE(m_manager.readBikes(1, "pack1/bikes.xml"));

    const BikeInfo* three = m_manager.getBikeInfo(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->m_pack, 0);
    EXPECT_EQ(three->m_licence, 2);
    EXPECT_EQ(three->m_topSpeed, 7);
    EXPECT_EQ(three->m_acceleration, 6);
    EXPECT_EQ(three->m_agility, 5);
    EXPECT_EQ(three->m_difficulty, 4);
    // Without localisation the name's id stands for its text.
    EXPECT_STREQ(three->m_name.getData(), "BIKE_THREE");
    EXPECT_STREQ(three->m_icon.getData(), "images/bike3.png");
    // The text is hexadecimal with its prefix, and the value is above 0x7FFFFFFF, so it must be
    // read as an unsigned number.
    EXPECT_EQ(three->m_graphics, 0x813495C6u);
    EXPECT_EQ(m_manager.getBikeInfo(9), nullptr);

    // id + 1000 x pack: bike 3 of pack 0 comes before bikes 1 and 2 of pack 1.
    kz::DynamicArray<BikeInfo*> sorted;
    // The sort keys work out as 3, 1001 and 1002, so a higher id in an earlier pack still comes
    // first.
    m_manager.getSortedBikeInfos(sorted);
    ASSERT_EQ(sorted.getCount(), 3);
    EXPECT_EQ(sorted[0]->m_id, 3);
    EXPECT_EQ(sorted[1]->m_id, 1);
    EXPECT_EQ(sorted[2]->m_id, 2);
    EXPECT_EQ(sorted[2]->m_pack, 1);
}

// State 0 is open, 2 is a licence the rider lacks and 3 a bike that is not in the catalogue. Bike
// 4 is open in spite of its licence 5 because it is the free bike, while bike 6 is open because it
// asks for licence 0. No source is set for these first checks, and bike 5, which asks for licence
// 1, is then locked.
TEST_F(BikeInfoManagerTest, LockStateFollowsTheLicence)
{
    writeConfig("a.xml", configFile({}, validBike()));
    writeBikes(bikeElement(4, "a.xml", " license=\"5\"") + bikeElement(5, "a.xml", " license=\"1\"") +
               bikeElement(6, "a.xml", " license=\"0\""));
    ASSERT_TRUE(m_manager.readBikes(0, "pack0/bikes.xml"));
    const struct {
        uint16_t id;
        int32_t state;
    } cases[] = {{4, 0}, {5, 2}, {6, 0}, {7, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(m_manager.getBikeLockState(c.id), c.state) << c.id;

    // The rider's licence comes from the source the game hands over.
    int32_t licence = 1;
    // The lambda captures by reference, so the change to 0 below is seen without setting the
    // source again. It shows that the manager asks the source at each query and does not keep an
    // earlier answer.
    m_manager.setLicenceSource([&licence] { return licence; });
    EXPECT_EQ(m_manager.getBikeLockState(5), 0);
    licence = 0;
    EXPECT_EQ(m_manager.getBikeLockState(5), 2);
}

// A bike the catalogue cannot build gives way to the free bike, or without it to the first usable
// bike by id; with no usable bike the id stands.
TEST_F(BikeInfoManagerTest, AnUnusableBikeGivesWayToTheFreeBikeOrTheFirstUsableOne)
{
    writeConfig("good.xml", configFile({}, validBike()));
    // In "no free bike", bike 9 is asked for and unknown, bike 1 has no configuration file, and 3
    // wins over 5 by its id although 5 comes first in the file. With nothing usable the asked id 2
    // comes back unchanged, so a caller cannot take the result as proof that the bike exists.
    struct Case {
        const char* name;
        std::string bikes;
        int32_t asked;
        int32_t given;
    } cases[] = {
        {"usable", bikeElement(4, "good.xml") + bikeElement(6, "good.xml"), 6, 6},
        {"unknown, the free bike", bikeElement(4, "good.xml") + bikeElement(6, "good.xml"), 2, 4},
        {"unusable, the free bike", bikeElement(2, "missing.xml") + bikeElement(4, "good.xml"), 2, 4},
        {"no free bike", bikeElement(1, "missing.xml") + bikeElement(5, "good.xml") + bikeElement(3, "good.xml"), 9, 3},
        {"no id at all", bikeElement(5, "good.xml"), -1, 5},
        {"nothing usable", bikeElement(1, "missing.xml"), 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BikeInfoManager manager;
        writeBikes(c.bikes);
        // Declared before the read, so that it catches the error lines which the deliberately
        // missing configuration files cause.
        zvtest::LogCapture quiet;
        manager.readBikes(0, "pack0/bikes.xml");
        EXPECT_EQ(manager.usableBikeId(c.asked), c.given);
    }
    EXPECT_EQ(BikeInfoManager().usableBikeId(2), 2) << "an empty catalogue";
    BikeInfoManager manager;
    writeBikes(bikeElement(3, "missing.xml") + bikeElement(6, "good.xml"));
    zvtest::LogCapture quiet;
    manager.readBikes(0, "pack0/bikes.xml");
    // 0x10006 has 6 in its low 16 bits, so it finds bike 6. The low bits of -6 are 65530, which no
    // bike here has.
    EXPECT_NE(manager.getUsableBikeInfo(0x10006), nullptr) << "the low 16 bits name the bike";
    EXPECT_EQ(manager.getUsableBikeInfo(3), nullptr) << "a bike without a usable configuration";
    EXPECT_EQ(manager.getUsableBikeInfo(-6), nullptr);
}

TEST_F(BikeInfoManagerTest, MissingFilesAreReportedAndKeepWhatWasRead)
{
    // No bikes file: nothing read.
    {
        // The block ends this capture before the second one starts further down. Both failures, no
        // file and a file that is not XML, must leave the count at 0, as the same manager is used
        // again for the three bikes.
        zvtest::LogCapture log;
        EXPECT_FALSE(m_manager.readBikes(0, "pack0/bikes.xml"));
        EXPECT_EQ(m_manager.getBikeCount(), 0);
        m_scratch.write("pack0/bikes.xml", "not xml at all");
        EXPECT_FALSE(m_manager.readBikes(0, "pack0/bikes.xml"));
        EXPECT_EQ(m_manager.getBikeCount(), 0);
    }
    // A bike without its configuration file, or with an element missing, is kept but unusable.
    writeConfig("good.xml", configFile({}, validBike()));
    // The rider element is missing altogether, which is a different failure from a missing file:
    // the error has to name the element, not the path.
    writeConfig("norider.xml", "<config><bike rpmGearDiv=\"1\"/></config>");
    writeBikes(bikeElement(1, "missing.xml") + bikeElement(2, "good.xml") + bikeElement(3, "norider.xml"));
    zvtest::LogCapture log;
    // One bad bike is enough for false, even though all three are kept and bike 2 is fully usable.
    // The result reports problems; it does not say that nothing was read.
    EXPECT_FALSE(m_manager.readBikes(0, "pack0/bikes.xml"));
    const std::string lines = log.finish();
    ASSERT_EQ(m_manager.getBikeCount(), 3);
    EXPECT_FALSE(m_manager.getBikeInfo(1)->isConfigValid());
    EXPECT_TRUE(m_manager.getBikeInfo(2)->isConfigValid());
    EXPECT_FALSE(m_manager.getBikeInfo(3)->isConfigValid());
    EXPECT_NE(lines.find("bikes/missing.xml"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"rider\""), std::string::npos) << lines;
}

// Each bad bike is read together with a good one, to show that the fault stays with its own bike.
// Every entry of a list is checked, so "2,0" fails on its second gear. An empty gear list fails
// too, because it falls back to a single 0.
TEST_F(BikeInfoManagerTest, ValuesThePhysicsCannotTakeMarkTheConfigurationInvalid)
{
    struct Case {
        const char* key;
        const char* value;
        // The quotes belong to the searched text: without them "rpmMax" would also match a line
        // about "rpmMaxAdd".
        const char* named; // as the error line names the key
    };
    const Case cases[] = {
        {"maxReverse", "nan", "\"maxReverse\""},
        {"rpmMax", "inf", "\"rpmMax\""},
        {"rpmGearDiv", "0", "\"rpmGearDiv\""},
        {"rpmGearDiv", "-1", "\"rpmGearDiv\""},
        {"rpmGearDiv", "2,0", "\"rpmGearDiv\""},
        {"rpmGearDiv", "", "\"rpmGearDiv\""},
        {"rpmShiftDown", "1,nan", "\"rpmShiftDown\""},
    };
    for (const Case& c : cases) {
        BikeInfoManager manager;
        Attributes bike = validBike();
        bike[c.key] = c.value;
        writeConfig("bad.xml", configFile({}, bike));
        writeConfig("good.xml", configFile({}, validBike()));
        writeBikes(bikeElement(8, "bad.xml") + bikeElement(9, "good.xml"));
        zvtest::LogCapture log;
        EXPECT_FALSE(manager.readBikes(0, "pack0/bikes.xml")) << c.key << "=" << c.value;
        const std::string lines = log.finish();
        ASSERT_NE(manager.getBikeInfo(8), nullptr);
        EXPECT_FALSE(manager.getBikeInfo(8)->isConfigValid()) << c.key << "=" << c.value;
        ASSERT_NE(manager.getBikeInfo(9), nullptr);
        EXPECT_TRUE(manager.getBikeInfo(9)->isConfigValid());
        // Exactly one line may name the key and one the bike with its file, so a problem is
        // neither lost nor reported twice.
        EXPECT_EQ(zvtest::countInLog(lines, c.named), 1) << lines;
        EXPECT_EQ(zvtest::countInLog(lines, "Bike 8 (bikes/bad.xml)"), 1) << lines;
    }
    // Rider values and pivots are checked as well.
    Attributes rider = {{"ejectionForce", "-inf"}};
    // The capture must exist before readOne, which does the reading. The bad rider value and the
    // bad pivot sit in the same configuration, and both must be logged: checking goes on after the
    // first problem. A pivot is named by its path through the elements.
    zvtest::LogCapture log;
    const BikeInfo& read = readOne(configFile(rider, validBike(), "<lean><backPivot><mid x=\"nan\"/></backPivot></lean>"),
                                   false);
    EXPECT_FALSE(read.isConfigValid());
    const std::string lines = log.finish();
    EXPECT_EQ(zvtest::countInLog(lines, "\"ejectionForce\""), 1) << lines;
    EXPECT_EQ(zvtest::countInLog(lines, "\"lean/backPivot/mid/x\""), 1) << lines;
}

// What the bike asks of the texture cache.
class RequestRecordingCache : public kz::graphics::TextureCache {
public:
    kz::graphics::Texture* createTexture(const char*, uint32_t, bool) override { return nullptr; }
    // The only method that does any work; the other overrides are there because the class must be
    // complete to be created. Requests are kept in order and with duplicates, so the test can
    // compare the exact sequence.
    void requestData(kz::graphics::Texture* texture, bool) override { m_requested.push_back(texture); }
    void removeTexture(kz::graphics::Texture*) override {}
    void sync() override {}
    void setBudget(int32_t) override {}
    int32_t getUsedBytes() const override { return 0; }
    int32_t getBudget() const override { return 0; }
    int32_t getOverBudget() const override { return 0; }
    kz::graphics::TextureDataFactory* getFactory() const override { return nullptr; }
    void unloadAll() override {}

    // Plain pointers without a reference of their own. They stay valid only as long as the
    // materials in the scene hold the textures.
    std::vector<kz::graphics::Texture*> m_requested;
};

TEST(BikeGraphicsTextures, EveryTextureOfEveryMeshMaterialIsRequested)
{
    zvtest::MeshContainerKit kit;
    zvtest::Shader* shader = kit.shader("plain", {});
    zvtest::PolygonMesh* body = kit.mesh(shader);
    zvtest::PolygonMesh* wheel = kit.mesh(shader);
    // A mesh without a material must be passed over; following its null material would crash.
    zvtest::PolygonMesh* bare = kit.mesh(nullptr);
    kz::graphics::Texture* textures[3];
    for (kz::graphics::Texture*& texture : textures)
        texture = new kz::graphics::Texture(1, "", 4, 4, 2, nullptr, 0, 1);
    // The slots 0, 3 and 7 leave gaps, so a search that stops at the first empty slot would miss
    // textures.
    body->getMaterial()->setTexture(0, textures[0]);
    body->getMaterial()->setTexture(3, textures[1]);
    wheel->getMaterial()->setTexture(7, textures[2]);
    // The test gives up its own references here, which leaves the textures to the materials they
    // were set on.
    for (kz::graphics::Texture* texture : textures)
        texture->release();

    // A mesh object with the body and a mesh without material, and one nested below a dummy.
    auto* root = new kz::graphics::engine::DummyObject();
    auto* bodyMesh = new kz::graphics::engine::MeshObject();
    bodyMesh->setMesh(kit.container({body, bare}));
    auto* holder = new kz::graphics::engine::DummyObject();
    auto* wheelMesh = new kz::graphics::engine::MeshObject();
    wheelMesh->setMesh(kit.container({wheel}));
    root->addChild(bodyMesh);
    root->addChild(holder);
    holder->addChild(wheelMesh);
    // As with the textures, the parents keep the children alive from here on, and only the root is
    // still held by the test. The casts give the list one common element type.
    for (kz::BaseObject* child : {static_cast<kz::BaseObject*>(bodyMesh), static_cast<kz::BaseObject*>(holder),
                                  static_cast<kz::BaseObject*>(wheelMesh)})
        child->release();

    RequestRecordingCache cache;
    BikeInfoManager::acquireTextures(root, cache);
    // The order is part of the check: the body's slots from low to high, then the wheel, which is
    // found only by descending through the dummy below the root.
    EXPECT_EQ(cache.m_requested, (std::vector<kz::graphics::Texture*>{textures[0], textures[1], textures[2]}));
    // The last reference to the tree goes only after the requests were compared, since releasing
    // the root lets go of the nodes below it.
    root->release();
}

} // namespace biketest
