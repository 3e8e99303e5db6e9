/*
 * Checks how object properties are read from a definition: the value on the matching variation
 * first, then the one on the object node, then a default. Most tests build a small DefinitionTree,
 * pass its ref() with a variation word to the readers and compare the results, and a LogCapture
 * around the calls shows whether a reader complained. One test goes through placed objects and
 * their entry instead, and the last works on plain colour records without a tree. Object keys are
 * initialised before a definition is built.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A definition tree as the library reads it: definition -> object (defaults) -> variations.
class DefinitionTree {
public:
    // The object node hangs under m_root from the start, since ref() hands out the root and the
    // readers look for the object below it.
    DefinitionTree()
    {
        GameUtils::initObjectKeys();
        m_object = new kz::DBNode("object");
        m_root.addChild(m_object);
    }
    kz::DBNode* object() { return m_object; }
    // The key decides what kind of child this is: "variation" makes a plain one, "addvariation" an
    // add-on. The child is returned so that the caller can put further values on it.
    kz::DBNode* addVariation(const char* key, const char* bits)
    {
        // Made on the first call, so a tree without variations has no such node at all, which is a
        // case of its own for the readers.
        if (m_variations == nullptr) {
            m_variations = new kz::DBNode("variations");
            m_object->addChild(m_variations);
        }
        auto* child = new kz::DBNode("variation");
        child->addValue(key, bits);
        m_variations->addChild(child);
        return child;
    }
    // The reference points into this tree, so the tree must outlive it. The id 0x1234 is 4660 in
    // decimal, the number expected in the log lines.
    DefinitionRef ref() const { return DefinitionRef{&m_root, 0x1234u, "crate"}; }

private:
    kz::DBNode m_root{"definition"};
    kz::DBNode* m_object = nullptr;
    kz::DBNode* m_variations = nullptr;
};

// Counts hits of the needle, not lines: two hits on one line count twice. The search resumes one
// character after the start of a hit, so overlapping hits count as well.
int countLines(const std::string& text, const char* needle)
{
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST(ObjectPropertyTest, VariationValuesComeFirstAndUnmatchedVariationsFallBackWithALogLine)
{
    DefinitionTree tree;
    tree.object()->addValue("hitpoints", "10");
    tree.object()->addValue("buoyancy", "0.5");
    tree.addVariation("variation", "1")->addValue("hitpoints", "25");
    // Variation 2 exists but has no hitpoints, so its read falls back to the object's 10 without a
    // log line: a missing key is not a missing variation.
    tree.addVariation("variation", "2");

    zvtest::LogCapture log;
    EXPECT_EQ(ObjectProperty::getDefinitionHitpoints(tree.ref(), 1), 25.0f);
    EXPECT_EQ(ObjectProperty::getDefinitionHitpoints(tree.ref(), 2), 10.0f) << "the matched child lacks the key";
    EXPECT_EQ(ObjectProperty::getDefinitionBuoyancy(tree.ref(), 1), 0.5f);
    EXPECT_EQ(countLines(log.finish(), "not found"), 0);

    zvtest::LogCapture unmatched;
    EXPECT_EQ(ObjectProperty::getDefinitionHitpoints(tree.ref(), 8), 10.0f);
    // No node holds a regeneration value, so the result is the default 0. The lookup of variation
    // 8 fails here too, which makes this read the second of the two log lines counted below.
    EXPECT_EQ(ObjectProperty::getDefinitionRegeneration(tree.ref(), 8), 0.0f);
    const std::string text = unmatched.finish();
    EXPECT_EQ(countLines(text, "Variation 8 not found for object crate (ID: 4660) KORJATKAA!!!11"), 2) << text;
}

// With no variations node there is nothing to match, so word 4 is served by the object node and
// nothing is logged, unlike an unmatched word in a tree that does have variations.
TEST(ObjectPropertyTest, DefinitionsWithoutVariationsServeTheObjectNode)
{
    DefinitionTree tree;
    tree.object()->addValue("costphys", "7");
    zvtest::LogCapture log;
    // The last argument selects which cost is read: 0 finds the costphys value 7, while 1 has no
    // value in this tree and gives 0.
    EXPECT_EQ(ObjectProperty::getDefinitionCost(tree.ref(), 4, 0), 7u);
    EXPECT_EQ(ObjectProperty::getDefinitionCost(tree.ref(), 4, 1), 0u);
    EXPECT_EQ(ObjectProperty::getDefinitionBuoyancy(tree.ref(), 4), 1.0f);
    EXPECT_EQ(ObjectProperty::getDefinitionHitpoints(tree.ref(), 4), 0.0f);
    std::vector<const kz::DBNode*> nodes;
    ObjectProperty::collectVariationNodes(tree.ref(), 4, nodes);
    EXPECT_EQ(nodes, std::vector<const kz::DBNode*>{tree.object()});
    EXPECT_EQ(log.finish(), "");

    // A default reference has no tree behind it. The readers then return the same defaults, 1 for
    // buoyancy and 0 for hitpoints, and the collector adds no node, not even a null one.
    const DefinitionRef none;
    EXPECT_EQ(ObjectProperty::getDefinitionBuoyancy(none, 1), 1.0f);
    EXPECT_EQ(ObjectProperty::getDefinitionHitpoints(none, 1), 0.0f);
    nodes.clear();
    ObjectProperty::collectVariationNodes(none, 1, nodes);
    EXPECT_TRUE(nodes.empty());
}

TEST(ObjectPropertyTest, VariationNodesAndListings)
{
    DefinitionTree tree;
    kz::DBNode* one = tree.addVariation("variation", "1");
    kz::DBNode* broken = tree.addVariation("variation", "2");
    broken->addValue("broken_matrix", "11111");
    kz::DBNode* addOn = tree.addVariation("addvariation", "4");
    addOn->addValue("name", "LIGHTS");

    std::vector<const kz::DBNode*> nodes;
    // The word 1 | 4 picks the plain variation 1 and the add-on 4 together; variation 2 shares no
    // bit with it and stays out.
    ObjectProperty::collectVariationNodes(tree.ref(), 1 | 4, nodes);
    EXPECT_EQ(nodes, (std::vector<const kz::DBNode*>{one, addOn}));

    std::vector<uint32_t> all;
    // The listing takes plain variations and leaves the add-on 4 out. The last argument says
    // whether variations with a broken_matrix are listed too: true gives 1 and 2, false gives 1
    // alone.
    ObjectProperty::getDefinitionVariations(tree.ref(), all, true);
    EXPECT_EQ(all, (std::vector<uint32_t>{1, 2}));
    std::vector<uint32_t> whole;
    ObjectProperty::getDefinitionVariations(tree.ref(), whole, false);
    EXPECT_EQ(whole, (std::vector<uint32_t>{1}));
}

TEST(ObjectPropertyTest, PlacedObjectsReadTheirEntrysNamesGroupsAndVariations)
{
    GameUtils::initObjectKeys();
    TrackObjectData::Entry entry;
    entry.m_id = 77;
    entry.displayName = "Wooden crate";
    auto* object = new kz::DBNode("object");
    // The name has 44 characters and must come back whole from both name readers.
    object->addValue("name", "OBJ_CRATE_WITH_A_NAME_LONGER_THAN_THIRTY_TWO");
    object->addValue("gameGroupID", "crates");
    // This value sits on the object node, not on a variation. It is what getBrokenMatrix returns
    // for the placed object, and it does not keep variation 1 out of the listing of whole
    // variations further down.
    object->addValue("broken_matrix", "3");
    auto* variations = new kz::DBNode("variations");
    auto* plain = new kz::DBNode("variation");
    plain->addValue("variation", "1");
    auto* lights = new kz::DBNode("variation");
    lights->addValue("addvariation", "4");
    lights->addValue("name", "LIGHTS");
    variations->addChild(plain);
    variations->addChild(lights);
    object->addChild(variations);
    entry.m_definition.addChild(object);
    TrackObjectData data;
    data.entry = &entry;
    auto* placed = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED);
    placed->setVariation(1);
    placed->setGameData(&data);
    // An object without game data has no entry to read, so it stands for the fallbacks: "MISSING"
    // for both names, 0 for the broken matrix and no variations.
    auto* bare = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);

    const DefinitionRef definition = ObjectProperty::definitionOf(&entry);
    EXPECT_STREQ(ObjectProperty::getDefinitionName(definition).getData(), "OBJ_CRATE_WITH_A_NAME_LONGER_THAN_THIRTY_TWO");
    EXPECT_STREQ(ObjectProperty::getObjectNameKey(placed).getData(), "OBJ_CRATE_WITH_A_NAME_LONGER_THAN_THIRTY_TWO");
    EXPECT_STREQ(ObjectProperty::getObjectNameKey(bare).getData(), "MISSING");
    EXPECT_STREQ(ObjectProperty::getObjectDisplayName(placed).getData(), "Wooden crate");
    EXPECT_STREQ(ObjectProperty::getObjectDisplayName(bare).getData(), "MISSING");
    EXPECT_TRUE(ObjectProperty::hasGameGroup(definition, "crates"));
    // The group id must match in full, so the prefix "crate" of "crates" is refused. An empty
    // reference has no group, and even an empty name does not match it.
    EXPECT_FALSE(ObjectProperty::hasGameGroup(definition, "crate"));
    EXPECT_FALSE(ObjectProperty::hasGameGroup(DefinitionRef{}, ""));
    EXPECT_EQ(ObjectProperty::getBrokenMatrix(placed), 3u);
    EXPECT_EQ(ObjectProperty::getBrokenMatrix(bare), 0u);

    std::vector<uint32_t> values;
    ObjectProperty::getObjectVariations(placed, values, false);
    // This call adds to the same list; the bare object contributes nothing, so the 1 from the
    // placed object stays the sole value.
    ObjectProperty::getObjectVariations(bare, values, false);
    EXPECT_EQ(values, std::vector<uint32_t>{1});
    std::vector<ObjectProperty::AdditiveVariation> addOns;
    ObjectProperty::getAdditiveVariations(placed, addOns);
    ASSERT_EQ(addOns.size(), 1u);
    EXPECT_EQ(addOns[0].value, 4u);
    EXPECT_STREQ(addOns[0].name.getData(), "LIGHTS");
    // The game data is a local of this test, so it is taken off the object before the reference is
    // released.
    placed->setGameData(nullptr);
    placed->release();
    bare->release();
}

TEST(ObjectPropertyTest, CollisionSoundParametersSplitAtSemicolons)
{
    struct Case {
        const char* text;
        std::vector<std::pair<const char*, float>> expected;
    };
    const Case cases[] = {
        {"pitch=1.5", {{"pitch", 1.5f}}},
        {"pitch=1.5;volume=0.25", {{"pitch", 1.5f}, {"volume", 0.25f}}},
        {"pitch=2;", {{"pitch", 2.0f}}},
    };
    for (const Case& c : cases) {
        DefinitionTree tree;
        tree.object()->addValue("collisionSoundParam", c.text);
        CollisionSoundParams params;
        ObjectProperty::readCollisionSoundParams(tree.ref(), 1, params);
        // The count is compared before the names, so an extra entry shows up as well: the trailing
        // semicolon of "pitch=2;" must not add an empty second parameter.
        EXPECT_EQ(params.getCount(), static_cast<int>(c.expected.size())) << c.text;
        for (const auto& [name, value] : c.expected) {
            const float* found = params.find(HashedText{kz::String(name)});
            ASSERT_NE(found, nullptr) << c.text << " " << name;
            EXPECT_FLOAT_EQ(*found, value) << c.text;
        }
    }
}

TEST(ObjectPropertyColorTest, ColourValuesBecomeSetsUntilTheFirstMissingKey)
{
    DefinitionTree tree;
    // Semicolons separate the lists and commas the items: parts 101 and 102, then colour ids 0 and
    // 1. A third list, as in "8;1;5" below, holds the flags; without it the flag is 0.
    tree.object()->addValue("color0", "101,102;0,1");
    tree.object()->addValue("color2", "103;0");
    zvtest::LogCapture quiet;
    std::vector<ColorSet> sets;
    ObjectPropertyColor::getColorProperties(tree.ref(), 1, sets);
    EXPECT_EQ(quiet.finish(), "");
    ASSERT_EQ(sets.size(), 1u) << "color2 without color1 is not read";
    EXPECT_EQ(sets[0].partIds, (std::vector<uint32_t>{101, 102}));
    ASSERT_EQ(sets[0].partColors.size(), 2u);
    EXPECT_EQ(sets[0].partColors[1].colorId, 1);
    EXPECT_EQ(sets[0].partColors[1].flag, 0);
    EXPECT_EQ(sets[0].partColors[1].status, 1);

    DefinitionTree flagged;
    // A value without colour ids gives no set, but it does not end the reading as a missing key
    // does: color1 is still read and becomes the first set.
    flagged.object()->addValue("color0", "7");
    flagged.object()->addValue("color1", "8;1;5");
    zvtest::LogCapture log;
    std::vector<ColorSet> more;
    ObjectPropertyColor::getColorProperties(flagged.ref(), 1, more);
    EXPECT_EQ(countLines(log.finish(), "Object id (4660)"), 1);
    ASSERT_EQ(more.size(), 1u) << "a value of part ids only adds nothing";
    EXPECT_EQ(more[0].partIds, std::vector<uint32_t>{8});
    EXPECT_EQ(more[0].partColors[0].flag, 5);
}

// Parts 1 and 3 are red and part 2 is green. Differing colours are no failure: the call still
// returns true with the colour of the last part asked for, and logs the part that differs.
TEST(ObjectPropertyColorTest, CommonColourOfPartsTakesTheLastAndLogsDifferences)
{
    ObjectColorList parts;
    ObjectColorRecord a;
    a.partNumber = 1;
    a.slots[0] = {0, 1.0f, 0.0f, 0.0f, 1.0f};
    a.count = 1;
    ObjectColorRecord b = a;
    b.partNumber = 2;
    b.slots[0] = {0, 0.0f, 1.0f, 0.0f, 1.0f};
    ObjectColorRecord c = a;
    c.partNumber = 3;
    parts.pushBack(a);
    parts.pushBack(b);
    parts.pushBack(c);

    ColorSlot color;
    zvtest::LogCapture same;
    EXPECT_TRUE(ObjectPropertyColor::getCommonColorForParts(parts, {1, 3}, 0, color));
    EXPECT_EQ(same.finish(), "");
    EXPECT_EQ(color.r, 1.0f);

    zvtest::LogCapture differ;
    EXPECT_TRUE(ObjectPropertyColor::getCommonColorForParts(parts, {1, 2}, 0, color));
    EXPECT_EQ(countLines(differ.finish(), "part id: 2"), 1);
    EXPECT_EQ(color.g, 1.0f);
    // The call fails when there is nothing to report: these records have a single slot, for colour
    // 0, so colour 1 is not found, and no record has part number 9.
    EXPECT_FALSE(ObjectPropertyColor::getCommonColorForParts(parts, {1, 2}, 1, color));
    EXPECT_FALSE(ObjectPropertyColor::getCommonColorForParts(parts, {9}, 0, color));
}

} // namespace
