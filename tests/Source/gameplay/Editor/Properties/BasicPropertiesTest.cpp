/*
 * Checks the basic property rows: flag toggles, visibility, variations, particles, colours and
 * add-on switches. A test places objects, puts them in m_group and reads the row through a widget
 * built by property id, or changes the objects through the group's setters or those in the
 * registry. Reading merges the members: the row shows a reference value and is marked mixed where
 * the members disagree, while writing goes to the members that support the property. Widgets hold
 * the state at building time, so they are built again after a change. The registry is emptied and
 * refilled around each test.
 */
#include "Source/gameplay/Editor/Properties/tAddVariationRows.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tBasicPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace basic_properties_test {

using kz::BaseObject;

// Adds a freshly filled property registry and one selection to the track fixture. The selection
// starts empty; tests that loop over cases clear it themselves.
class BasicProperties : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        // The base must set up the track first. Clearing before registering keeps rows from an
        // earlier test out of the registry.
        PropertyKindsTrack::SetUp();
        ObjectPropertyRegistry::clear();
        ObjectPropertyRegistry::registerAll();
    }
    void TearDown() override
    {
        ObjectPropertyRegistry::clear();
        PropertyKindsTrack::TearDown();
    }
    // Dereferences without a check, so the object must carry game data.
    static TrackObjectData& dataOf(BaseObject* object) { return *TrackObjectData::of(object); }
    // The widget of the id for the group, which must be of the kind.
    template <typename Widget>
    std::unique_ptr<Widget> widgetOf(int32_t id)
    {
        return buildWidget<Widget>(m_group, id);
    }
    std::unique_ptr<ObjectPropertyToggle> toggle(int32_t id) { return widgetOf<ObjectPropertyToggle>(id); }
    // An effect object with its particle record.
    BaseObject* effect()
    {
        // The definition id is what makes this an effect; the object type is that of a plain
        // crate. The check confirms that the particle manager has a record for it, which the
        // particle tests then use directly.
        BaseObject* made = kind(kTypeCrate, {}, ParticleEffectManager::kEffectDefinition);
        EXPECT_NE(particles(made), nullptr);
        return made;
    }
    ParticleEffectRecord* particles(BaseObject* made) const
    {
        return m_track->getParticleEffectManager()->findParticleEffect(made);
    }

    ObjectGroup m_group;
};

TEST_F(BasicProperties, TheFlagRowsReadTheirBitAndShowTheirDefaults)
{
    const struct {
        int32_t id;
        uint16_t bit;
        bool defaultValue;
    } rows[] = {
        {OBJECT_PROPERTY_ID_PHYSICS, TrackObjectData::FlagDynamic, false},
        {OBJECT_PROPERTY_ID_DRIVINGLINE, TrackObjectData::FlagFollowLine, false},
        {OBJECT_PROPERTY_ID_ANIMATION, TrackObjectData::FlagActive, true},
    };
    BaseObject* crate = kind(kTypeCrate);
    m_group.addObject(crate);
    // Each row is read with all flags clear and then with its own bit alone, so a row that read
    // another row's bit would fail. The default is a separate matter: animation shows true as its
    // default even while the value is off.
    for (const auto& row : rows) {
        dataOf(crate).flags = 0;
        auto off = toggle(row.id);
        ASSERT_NE(off, nullptr);
        EXPECT_FALSE(off->value) << row.id;
        EXPECT_EQ(off->defaultValue, row.defaultValue) << row.id;
        dataOf(crate).flags = row.bit;
        auto on = toggle(row.id);
        ASSERT_NE(on, nullptr);
        EXPECT_TRUE(on->value) << row.id;
    }
}

TEST_F(BasicProperties, AnimationWritesBothFlagWordsDirectly)
{
    BaseObject* crate = kind(kTypeCrate);
    // An unrelated flag is set beforehand to show that switching animation on and off leaves it
    // alone. The row's own bit and the separate animation word change together.
    dataOf(crate).flags = TrackObjectData::FlagDynamic;
    m_group.addObject(crate);
    m_group.setAnimation(OBJECT_PROPERTY_ID_ANIMATION, 1.0f);
    EXPECT_EQ(dataOf(crate).flags, TrackObjectData::FlagDynamic | TrackObjectData::FlagActive);
    EXPECT_EQ(dataOf(crate).animationFlags, TrackObjectData::AnimationPlaying);
    m_group.setAnimation(OBJECT_PROPERTY_ID_ANIMATION, 0.0f);
    EXPECT_EQ(dataOf(crate).flags, TrackObjectData::FlagDynamic);
    EXPECT_EQ(dataOf(crate).animationFlags, 0);
}

TEST_F(BasicProperties, PhysicsOfAGlueObjectReachesItsGluedObjects)
{
    BaseObject* glue = glueBox();
    BaseObject* child = kind(kTypeCrate);
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->addMember(child));
    m_group.addObject(glue);
    // The setter exercised here is the driving line's. Setting it on the glue object alone must
    // reach the member of its glue group, and clearing it must as well.
    m_group.setDrivingLine(OBJECT_PROPERTY_ID_DRIVINGLINE, 1.0f);
    EXPECT_NE(dataOf(glue).flags & TrackObjectData::FlagFollowLine, 0);
    EXPECT_NE(dataOf(child).flags & TrackObjectData::FlagFollowLine, 0) << "the glued object too";
    m_group.setDrivingLine(OBJECT_PROPERTY_ID_DRIVINGLINE, 0.0f);
    EXPECT_EQ(dataOf(child).flags & TrackObjectData::FlagFollowLine, 0);
}

TEST_F(BasicProperties, VisibilityOfAGlueObjectIsItsGluedObjects)
{
    BaseObject* glue = glueBox();
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    // Visibility is stored inverted: a set ghosted flag means hidden. A definition supports the
    // row through its visibility value. This crate lacks one and is ghosted and first in the
    // group, so counting it by mistake would turn the row's value to false.
    BaseObject* unsupported = kind(kTypeCrate);
    BaseObject* shown = kind(kTypeCrate, {{"visibility", "1"}});
    BaseObject* hidden = kind(kTypeCrate, {{"visibility", "1"}});
    dataOf(unsupported).flags = TrackObjectData::FlagGhosted;
    dataOf(hidden).flags = TrackObjectData::FlagGhosted;
    for (BaseObject* child : {unsupported, shown, hidden})
        ASSERT_TRUE(group->addMember(child));
    // Kept for comparison, since the setter must change the glued objects and leave the glue
    // object itself as it was.
    const uint16_t glueFlags = dataOf(glue).flags;
    m_group.addObject(glue);

    auto widget = toggle(OBJECT_PROPERTY_ID_VISIBILITY);
    ASSERT_NE(widget, nullptr);
    // The two supporting members disagree, one shown and one ghosted, so the row is mixed and
    // takes its value from the shown one, which comes first.
    EXPECT_EQ(widget->status, ObjectProperty::kStatusMixed);
    EXPECT_TRUE(widget->value) << "the first supporting glued object's value; the unsupported one is skipped";
    EXPECT_TRUE(widget->defaultValue);

    m_group.setVisibility(OBJECT_PROPERTY_ID_VISIBILITY, 0.0f);
    EXPECT_NE(dataOf(shown).flags & TrackObjectData::FlagGhosted, 0);
    EXPECT_NE(dataOf(hidden).flags & TrackObjectData::FlagGhosted, 0);
    EXPECT_EQ(dataOf(glue).flags, glueFlags) << "not the glue object's own flag";
    widget = toggle(OBJECT_PROPERTY_ID_VISIBILITY);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusCommon);
    EXPECT_FALSE(widget->value);

    // A value other than 0 counts as on, a negative one too, so both supporting objects are shown
    // again.
    m_group.setVisibility(OBJECT_PROPERTY_ID_VISIBILITY, -1.0f);
    EXPECT_EQ(dataOf(shown).flags & TrackObjectData::FlagGhosted, 0);
    EXPECT_EQ(dataOf(unsupported).flags & TrackObjectData::FlagGhosted, TrackObjectData::FlagGhosted)
        << "a glued object without the property keeps its flag";
}

TEST_F(BasicProperties, APlaceholderWithoutAPlayerBikeShowsTheDefaultAndTakesNothing)
{
    // The test depends on there being no player bike, as the placeholder then has nothing to read
    // from or write to.
    ASSERT_EQ(m_track->getPlayerBike(), nullptr);
    BaseObject* crate = kind(kTypeCrate, {{"visibility", "1"}});
    dataOf(crate).flags = TrackObjectData::FlagGhosted;
    m_group.addObject(named("BikeDummy"));
    m_group.addObject(crate);
    // The placeholder is the first member but has no value, so the row falls back to its default,
    // true. The crate behind it is ghosted, and the row is mixed.
    auto widget = toggle(OBJECT_PROPERTY_ID_VISIBILITY);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->value) << "the row's default";
    EXPECT_EQ(widget->status, ObjectProperty::kStatusMixed);
    m_group.setVisibility(OBJECT_PROPERTY_ID_VISIBILITY, 1.0f);
    EXPECT_EQ(dataOf(crate).flags & TrackObjectData::FlagGhosted, 0) << "the other member still changes";
}

TEST_F(BasicProperties, TheVariationTabListsTheReferencesVariationsAndShowsTheFirstSetFlag)
{
    // Members are compared by the index of the item they show, not by their whole word. Words 2
    // and 2 | 4 differ but both show index 1, so the row is common; words 1 and 2 show indices 0
    // and 1, so it is mixed. Word 3 holds both listed flags and shows the first.
    const struct {
        const char* what;
        uint32_t first;
        uint32_t second; // 0: one member
        int32_t index;
        int32_t status;
    } cases[] = {
        {"second variation", 2, 0, 1, ObjectProperty::kStatusCommon},
        {"none of the listed flags shows the first item", 4, 0, 0, ObjectProperty::kStatusCommon},
        {"both flags: the first listed", 3, 0, 0, ObjectProperty::kStatusCommon},
        {"equal indices", 2, 2 | 4, 1, ObjectProperty::kStatusCommon},
        {"indices differ", 1, 2, 0, ObjectProperty::kStatusMixed},
    };
    for (const auto& c : cases) {
        m_group.clear();
        for (uint32_t word : {c.first, c.second}) {
            if (word == 0)
                continue;
            BaseObject* made = variedCrate();
            made->setVariation(word);
            m_group.addObject(made);
        }
        const auto tab = widgetOf<ObjectPropertyTab>(OBJECT_PROPERTY_ID_VARIATION);
        ASSERT_NE(tab, nullptr) << c.what;
        ASSERT_EQ(tab->items.size(), 2u) << c.what << ": the add-on variation is no item";
        EXPECT_EQ(tab->items[0].id, 1) << c.what;
        EXPECT_EQ(tab->items[1].id, 2) << c.what;
        EXPECT_EQ(std::string(tab->items[1].label->getData()), "2") << c.what;
        EXPECT_EQ(tab->value, c.index) << c.what;
        EXPECT_EQ(tab->status, c.status) << c.what;
        EXPECT_FALSE(tab->datasource) << c.what;
        EXPECT_EQ(tab->dataSourceBinding, nullptr) << c.what;
        EXPECT_EQ(tab->defaultValue, 0) << c.what;
        EXPECT_EQ(tab->groupId, 0) << c.what;
    }
}

// The flags of the plain variations listed by the definition, 1 and 2, are cleared before the
// chosen one is set, and the other bits survive. For 0x5 with 0x2 chosen: clearing leaves 0x4, and
// adding 0x2 gives 0x6. For 0x83 with 0x1 chosen: 0x80 stays, giving 0x81.
TEST_F(BasicProperties, AVariationReplacesOnlyTheDefinitionsOwnFlags)
{
    BaseObject* made = variedCrate();
    const struct {
        uint32_t word;
        uint32_t chosen;
        uint32_t stored;
    } cases[] = {
        {0x1, 0x2, 0x2}, {0x1 | 0x4, 0x2, 0x6}, {0x3 | 0x80, 0x1, 0x81}, {0x4, 0x1, 0x5}, {0x0, 0x2, 0x2},
    };
    for (const auto& c : cases) {
        made->setVariation(c.word);
        EXPECT_EQ(BasicPropertyRows::variationWordFor(made, c.chosen), c.stored) << c.word;
    }
}

TEST_F(BasicProperties, EveryVariationPastThirtyTwoGetsItsOwnLabel)
{
    BaseObject* made = kind(kTypeCrate);
    std::vector<std::string> bits;
    // The strings are all in place before a pointer to one is passed on, so growth of the vector
    // cannot move them, and they last until the test ends.
    for (int i = 0; i < 40; ++i)
        bits.push_back(std::to_string(i + 1));
    // The search returns a const node, but the test has to extend the definition with its own
    // variations, hence the cast.
    auto* object = const_cast<kz::DBNode*>(dataOf(made).entry->m_definition.searchNode(kz::HashKey("object")));
    auto* variations = new kz::DBNode("variations");
    for (const std::string& value : bits) {
        auto* child = new kz::DBNode("variation");
        child->addValue("variation", value.c_str());
        variations->addChild(child);
    }
    object->addChild(variations);
    m_group.addObject(made);
    const auto tab = widgetOf<ObjectPropertyTab>(OBJECT_PROPERTY_ID_VARIATION);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->items.size(), 40u);
    for (size_t i = 0; i < tab->items.size(); ++i)
        EXPECT_EQ(std::string(tab->items[i].label->getData()), std::to_string(i + 1));
    // Items 0 and 32 are thirty-two places apart and would share an entry if labels were kept in a
    // table of that size and reused.
    EXPECT_NE(tab->items[0].label, tab->items[32].label) << "nothing is overwritten";
}

// Area selector mode ends under two conditions together: the selector is the sole member, and its
// word is the first variation. The other two cases break one condition each and must keep the mode
// on.
TEST_F(BasicProperties, ALoneAreaSelectorBackAtItsFirstVariationLeavesTheSelectorMode)
{
    const auto set = ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_VARIATION);
    ASSERT_NE(set, nullptr);
    const struct {
        const char* what;
        uint32_t word; // the selector's word after the change
        bool withCrate;
        bool modeAfter;
    } cases[] = {
        {"variation 1", 1, false, false},
        {"another variation", 2, false, true},
        {"not alone", 1, true, true},
    };
    m_editor->setState(editorStates[EditorState::TypeObjectProperties]);
    for (const auto& c : cases) {
        m_group.clear();
        BaseObject* selector = areaSelector();
        selector->setVariation(c.word);
        m_group.addObject(selector);
        if (c.withCrate)
            m_group.addObject(kind(kTypeCrate));
        m_editor->setAreaSelectorMode(true);
        // The counter runs on from case to case, so the check is for one more than before. The
        // sheet is sent again whether or not the mode changed.
        const int32_t resends = PropertyProtocol::getSheetResendCount();
        set(m_group, OBJECT_PROPERTY_ID_VARIATION, static_cast<int32_t>(c.word));
        EXPECT_EQ(m_editor->getAreaSelectorMode(), c.modeAfter) << c.what;
        EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1) << c.what;
    }
}

TEST_F(BasicProperties, ParticleAlphaIsClampedToItsRange)
{
    BaseObject* made = effect();
    m_group.addObject(made);
    const auto set = ObjectPropertyRegistry::findFloatSetter(OBJECT_PROPERTY_ID_ALPHA_PARTICLES);
    ASSERT_NE(set, nullptr);
    // Percent goes in and a fraction from 0 to 1 is stored: 150 is cut to 1 and -5 to 0. NaN
    // compares false with both bounds, so a plain range test would miss it; it must come out as
    // full alpha. An input of 0.5 is stored as 0.005 and shown as 1, not cut down to 0.
    const struct {
        float in;
        float alpha;
        int32_t shown;
    } cases[] = {{150.0f, 1.0f, 100}, {-5.0f, 0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 1.0f, 100},
                 {50.0f, 0.5f, 50}, {0.5f, 0.005f, 1}};
    for (const auto& c : cases) {
        set(m_group, OBJECT_PROPERTY_ID_ALPHA_PARTICLES, c.in);
        EXPECT_FLOAT_EQ(particles(made)->getAlpha(), c.alpha) << c.in;
        const auto slider = widgetOf<ObjectPropertySlider<int32_t>>(OBJECT_PROPERTY_ID_ALPHA_PARTICLES);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->value, c.shown) << c.in;
        EXPECT_EQ(slider->groupId, 25);
        EXPECT_EQ(slider->min, 0);
        EXPECT_EQ(slider->max, 100);
        EXPECT_EQ(slider->step, 1);
        EXPECT_EQ(slider->defaultValue, 100);
    }
    const auto sound = toggle(OBJECT_PROPERTY_ID_PARTICLE_SOUND_ENABLED);
    ASSERT_NE(sound, nullptr);
    // These effects have no sound nodes to ask, and the row then reads as on.
    EXPECT_TRUE(sound->value) << "on without sound nodes";
    EXPECT_TRUE(sound->defaultValue);
    EXPECT_EQ(sound->groupId, 25);
}

TEST_F(BasicProperties, ParticleColourIsMixedOnAnyComponentAndKeepsTheAlpha)
{
    BaseObject* first = effect();
    BaseObject* second = effect();
    m_group.addObject(first);
    m_group.addObject(second);
    // The colour widget copies the state when it is built, so it is fetched again after each
    // change.
    const auto colourOf = [&] {
        auto widget = widgetOf<ObjectPropertyColor>(OBJECT_PROPERTY_ID_COLOR_PARTICLES);
        EXPECT_NE(widget, nullptr);
        return widget;
    };
    auto widget = colourOf();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusCommon);
    EXPECT_EQ(widget->groupId, 25);
    ASSERT_EQ(widget->colorSets.size(), 1u);
    // An effect has no parts of its own to choose from, so its colour appears as a single set with
    // part 0 and colour 0.
    EXPECT_EQ(widget->colorSets[0].partIds, std::vector<uint32_t>{0});
    ASSERT_EQ(widget->colorSets[0].partColors.size(), 1u);
    EXPECT_EQ(widget->colorSets[0].partColors[0].colorId, 0);

    // The colours still match in red, green and blue; a difference in alpha alone is enough to
    // make the row mixed.
    particles(second)->setAlpha(0.5f);
    widget = colourOf();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusMixed) << "the alpha differs";
    EXPECT_EQ(widget->colorSets[0].partColors[0].a, 1.0f) << "the reference's colour shows";

    ObjectColorList colours;
    ObjectColorRecord record;
    record.count = 1;
    // The alpha of 0.1 differs from what both effects hold, so that writing it by mistake would
    // show. Red, green and blue must reach both members, while the second keeps its 0.5.
    record.slots[0] = {0, 0.25f, 0.5f, 0.75f, 0.1f};
    colours.pushBack(record);
    ObjectPropertyRegistry::findColorSetter(OBJECT_PROPERTY_ID_COLOR_PARTICLES)(m_group, OBJECT_PROPERTY_ID_COLOR_PARTICLES,
                                                                                colours);
    for (BaseObject* made : {first, second}) {
        EXPECT_EQ(particles(made)->getColor().r, 0.25f);
        EXPECT_EQ(particles(made)->getColor().g, 0.5f);
        EXPECT_EQ(particles(made)->getColor().b, 0.75f);
    }
    EXPECT_EQ(particles(second)->getAlpha(), 0.5f) << "the alpha stays";
    ObjectPropertyRegistry::findColorSetter(OBJECT_PROPERTY_ID_COLOR_PARTICLES)(m_group, OBJECT_PROPERTY_ID_COLOR_PARTICLES,
                                                                                ObjectColorList());
    EXPECT_EQ(particles(first)->getColor().r, 0.25f) << "an empty list changes nothing";
}

// Sets are matched by position. The first pair has colour id 0 on both sides and stays, with the
// part ids of both kinds joined to 1 and 4. The second pair has ids 0 and 1 and is dropped, and
// the third has no partner in the other definition.
TEST_F(BasicProperties, ColourOfTwoKindsKeepsTheSetsTheyShare)
{
    BaseObject* first = kind(kTypeCrate, {{"color0", "1;0"}, {"color1", "2;0"}, {"color2", "3;1"}});
    BaseObject* second = kind(librarytypes::kFixedLamp, {{"color0", "4;0"}, {"color1", "5;1"}});
    m_group.addObject(first);
    m_group.addObject(second);
    const auto widget = widgetOf<ObjectPropertyColor>(OBJECT_PROPERTY_ID_COLOR);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusCommon) << "the slots carry the mixed state";
    ASSERT_EQ(widget->colorSets.size(), 1u) << "the second set's colour ids differ, the third is past the shorter list";
    EXPECT_EQ(widget->colorSets[0].partIds, (std::vector<uint32_t>{1, 4}));
}

TEST_F(BasicProperties, ASlotIsUniformOnlyWhereItsColourHoldsForTheMember)
{
    // Makes a set whose slots are red at full alpha; green and blue keep the slot's defaults.
    const auto setOf = [](std::vector<uint32_t> parts, std::vector<uint8_t> colorIds) {
        ColorSet set;
        set.partIds = std::move(parts);
        for (uint8_t id : colorIds) {
            ColorSet::Slot slot;
            slot.colorId = id;
            slot.r = 1.0f;
            slot.a = 1.0f;
            set.partColors.push_back(slot);
        }
        return set;
    };
    // Makes a member's colour list with one part and one slot for colour 0; the part number and
    // the red are what the cases vary.
    const auto partsOf = [](uint32_t part, float red) {
        ObjectColorList parts;
        ObjectColorRecord record;
        record.partNumber = part;
        record.count = 1;
        record.slots[0] = {0, red, 0.0f, 0.0f, 1.0f};
        parts.pushBack(record);
        return parts;
    };
    // The member's first set names part 7, so that is the part whose colour is compared with the
    // slot. Red 1.0 equals the slot and stays common, 0.5 differs, and a list that has just part 9
    // offers no colour for part 7, which counts as mixed too.
    const struct {
        const char* what;
        ObjectColorList parts;
        int32_t status;
    } cases[] = {
        {"the same colour", partsOf(7, 1.0f), ObjectProperty::kStatusCommon},
        {"another red", partsOf(7, 0.5f), ObjectProperty::kStatusMixed},
        {"no part of the set", partsOf(9, 1.0f), ObjectProperty::kStatusMixed},
    };
    for (const auto& c : cases) {
        // Built anew for each case because narrowToMember edits the sets in place. The first set
        // has colours 0 and 1 against the member's 0, so it is cut to one slot and gains part 7.
        // The second has colour 0 against 1 and is removed.
        std::vector<ColorSet> sets = {setOf({1}, {0, 1}), setOf({2}, {0})};
        const std::vector<ColorSet> member = {setOf({7}, {0}), setOf({8}, {1})};
        ColorPropertyRows::narrowToMember(member, c.parts, sets);
        ASSERT_EQ(sets.size(), 1u) << c.what;
        EXPECT_EQ(sets[0].partIds, (std::vector<uint32_t>{1, 7})) << c.what;
        ASSERT_EQ(sets[0].partColors.size(), 1u) << c.what << ": cut to the member's slots";
        EXPECT_EQ(sets[0].partColors[0].status, c.status) << c.what;
    }
}

TEST_F(BasicProperties, AnAddOnSwitchShowsWhetherTheWordSharesItsMask)
{
    const auto crateWithMask = [&](uint32_t word) {
        BaseObject* made = kind(kTypeCrate);
        // The plain variation is not counted among the add-ons. The first add-on has mask 8 and
        // the second mask 6, and ADDVARIATION1 reads the second.
        addVariations(made, {{"variation", "1"}, {"addvariation", "8"}, {"addvariation", "6"}});
        made->setVariation(word);
        return made;
    };
    // The switch is on when word and mask share a bit, not just when the whole mask is set: 0x2 &
    // 0x6 is 0x2, so on; 0x9 & 0x6 is 0, so off. Words 0x4 and 0x2 share different bits with the
    // mask, yet both are on and the row is common. With 0x1 and 0x6 the first member is off, so
    // the row shows off and mixed.
    const struct {
        const char* what;
        uint32_t first;
        uint32_t second; // 0: one member
        bool on;
        int32_t status;
    } cases[] = {
        {"mask 0x6 on word 0x2", 0x2, 0, true, ObjectProperty::kStatusCommon},
        {"no shared bit", 0x9, 0, false, ObjectProperty::kStatusCommon},
        {"both on", 0x4, 0x2, true, ObjectProperty::kStatusCommon},
        {"members differ", 0x1, 0x6, false, ObjectProperty::kStatusMixed},
    };
    for (const auto& c : cases) {
        m_group.clear();
        m_group.addObject(crateWithMask(c.first));
        if (c.second != 0)
            m_group.addObject(crateWithMask(c.second));
        EXPECT_EQ(AddVariationRows::referenceMask(m_group.getFirstMember(), OBJECT_PROPERTY_ID_ADDVARIATION1), 0x6u);
        const auto widget = toggle(OBJECT_PROPERTY_ID_ADDVARIATION1);
        ASSERT_NE(widget, nullptr) << c.what;
        EXPECT_EQ(widget->value, c.on) << c.what;
        EXPECT_EQ(widget->status, c.status) << c.what;
        EXPECT_EQ(widget->groupId, 2) << c.what;
        EXPECT_TRUE(widget->datasource) << c.what;
        EXPECT_FALSE(widget->defaultValue) << c.what;
    }
    // The definition has two add-ons, so a third switch finds no entry and gets mask 0, which
    // shares a bit with no word.
    EXPECT_EQ(AddVariationRows::referenceMask(m_group.getFirstMember(), OBJECT_PROPERTY_ID_ADDVARIATION2), 0u)
        << "an entry the definition does not list";
}

} // namespace basic_properties_test
