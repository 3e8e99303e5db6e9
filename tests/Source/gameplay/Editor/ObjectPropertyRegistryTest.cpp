#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace object_property_registry_test {

// A group that records what reaches its setter operations.
class RecordingGroup : public ObjectGroup {
public:
    void setVariableValue(int32_t propertyId, float value) override { record(propertyId, value); }
    void setGlueGroup(int32_t propertyId, int32_t value) override { record(propertyId, static_cast<float>(value)); }
    void setColor(int32_t propertyId, const ObjectColorList& value) override
    {
        record(propertyId, static_cast<float>(value.getCount()));
    }
    void setEventTargets(int32_t propertyId, const TargetList& value) override
    {
        record(propertyId, static_cast<float>(value.getCount()));
    }

    std::vector<std::pair<int32_t, float>> calls;

private:
    void record(int32_t propertyId, float value) { calls.emplace_back(propertyId, value); }
};

class PropertyRegistry : public testing::Test {
protected:
    void SetUp() override { ObjectPropertyRegistry::clear(); }
    void TearDown() override { ObjectPropertyRegistry::clear(); }

    struct Counts {
        int floats = 0, ints = 0, colours = 0, lists = 0, overlapping = 0;
        bool operator==(const Counts&) const = default;
    };
    static Counts counts()
    {
        Counts out;
        for (int32_t id = 0; id < OBJECT_PROPERTY_ID_COUNT; ++id) {
            const int kinds = (ObjectPropertyRegistry::findFloatSetter(id) != nullptr) +
                              (ObjectPropertyRegistry::findIntSetter(id) != nullptr) +
                              (ObjectPropertyRegistry::findColorSetter(id) != nullptr) +
                              (ObjectPropertyRegistry::findObjectListSetter(id) != nullptr);
            out.floats += ObjectPropertyRegistry::findFloatSetter(id) != nullptr;
            out.ints += ObjectPropertyRegistry::findIntSetter(id) != nullptr;
            out.colours += ObjectPropertyRegistry::findColorSetter(id) != nullptr;
            out.lists += ObjectPropertyRegistry::findObjectListSetter(id) != nullptr;
            out.overlapping += kinds > 1;
        }
        return out;
    }
};

TEST_F(PropertyRegistry, RegisteringTwiceChangesNothingAndNoIdHasTwoKinds)
{
    ObjectPropertyRegistry::registerAll();
    const Counts once = counts();
    EXPECT_EQ(once.overlapping, 0);
    // Three colour slots of the group and the light event's colour; seven list slots of the
    // group over 31 ids and the six hit-list pickers.
    // Ten more: the lights' colour, the camera tint and the area condition's eight colours; and
    // the bike's headlight colour and the colour event's colour.
    // Two more: the water's base and substance colours.
    // One more: the terrain stamp's colourise colour.
    EXPECT_EQ(once.colours, 19);
    // Four more pickers: the force target, the activation volume's object and the area force's
    // two lists.
    // Four more: the default camera's relative object, the camera target, the focus object and
    // the area condition's target object.
    // Two more: the physics connection's two targets.
    EXPECT_EQ(once.lists, 47);
    ObjectPropertyRegistry::registerAll();
    EXPECT_EQ(counts(), once);
    for (int32_t id : {0, -1, int32_t(OBJECT_PROPERTY_ID_COUNT)}) {
        EXPECT_EQ(ObjectPropertyRegistry::findFloatSetter(id), nullptr) << id;
        EXPECT_EQ(ObjectPropertyRegistry::findIntSetter(id), nullptr) << id;
        EXPECT_EQ(ObjectPropertyRegistry::findColorSetter(id), nullptr) << id;
        EXPECT_EQ(ObjectPropertyRegistry::findObjectListSetter(id), nullptr) << id;
    }
    // Id 0 (the building page's link) has a builder and no setter; ids outside have neither.
    EXPECT_NE(ObjectPropertyRegistry::findBuilder(0), nullptr);
    for (int32_t id : {-1, int32_t(OBJECT_PROPERTY_ID_COUNT)})
        EXPECT_EQ(ObjectPropertyRegistry::findBuilder(id), nullptr) << id;
}

// With every family registered: each id has at most one setter kind, at the families' counts;
// every id but three has a builder, and 28 ids have a builder alone (links, pages and actions).
TEST_F(PropertyRegistry, TheWholeRegistryHasEveryFamilyIn)
{
    ObjectPropertyRegistry::registerAll();
    const Counts all = counts();
    EXPECT_EQ(all.floats, 287);
    EXPECT_EQ(all.ints, 83);
    EXPECT_EQ(all.colours, 19);
    EXPECT_EQ(all.lists, 47);
    EXPECT_EQ(all.overlapping, 0);
    const std::vector<int32_t> withoutBuilder = {35, 37, 278};
    std::vector<int32_t> missingBuilder;
    std::vector<int32_t> builderOnly;
    std::vector<int32_t> setterWithoutBuilder;
    for (int32_t id = 0; id < OBJECT_PROPERTY_ID_COUNT; ++id) {
        const bool builder = ObjectPropertyRegistry::findBuilder(id) != nullptr;
        const bool setter = ObjectPropertyRegistry::findFloatSetter(id) != nullptr ||
                            ObjectPropertyRegistry::findIntSetter(id) != nullptr ||
                            ObjectPropertyRegistry::findColorSetter(id) != nullptr ||
                            ObjectPropertyRegistry::findObjectListSetter(id) != nullptr;
        if (!builder)
            missingBuilder.push_back(id);
        if (builder && !setter)
            builderOnly.push_back(id);
        if (!builder && setter)
            setterWithoutBuilder.push_back(id);
    }
    EXPECT_EQ(missingBuilder, withoutBuilder);
    EXPECT_EQ(builderOnly.size(), 28u);
    EXPECT_TRUE(setterWithoutBuilder.empty());
}

TEST_F(PropertyRegistry, SlotDispatchersRunTheSubclassesOverride)
{
    ObjectPropertyRegistry::registerAll();
    RecordingGroup group;
    ObjectPropertyRegistry::findFloatSetter(OBJECT_PROPERTY_ID_VARIABLE_VALUE)(group, OBJECT_PROPERTY_ID_VARIABLE_VALUE,
                                                                               2.5f);
    ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_GLUE_GROUP)(group, OBJECT_PROPERTY_ID_GLUE_GROUP, 7);
    ObjectColorList colours(2);
    colours.pushBack(ObjectColorRecord{});
    ObjectPropertyRegistry::findColorSetter(OBJECT_PROPERTY_ID_COLOR)(group, OBJECT_PROPERTY_ID_COLOR, colours);
    // Ids that share one slot all reach it, each with its own id.
    const ObjectGroup::TargetList targets(2);
    for (const int32_t id : {65, 200})
        ObjectPropertyRegistry::findObjectListSetter(id)(group, id, targets);
    const std::vector<std::pair<int32_t, float>> expected = {{OBJECT_PROPERTY_ID_VARIABLE_VALUE, 2.5f},
                                                             {OBJECT_PROPERTY_ID_GLUE_GROUP, 7.0f},
                                                             {OBJECT_PROPERTY_ID_COLOR, 1.0f},
                                                             {65, 0.0f},
                                                             {200, 0.0f}};
    EXPECT_EQ(group.calls, expected);
    // The base group's slots do nothing until their families give them bodies.
    ObjectGroup plain;
    ObjectPropertyRegistry::findFloatSetter(OBJECT_PROPERTY_ID_VARIABLE_VALUE)(plain, OBJECT_PROPERTY_ID_VARIABLE_VALUE,
                                                                               1.0f);
}

std::vector<int32_t>& intWrites()
{
    static std::vector<int32_t> writes;
    return writes;
}

TEST_F(PropertyRegistry, ADataSourceReachesAnIntegerOnlySetterTruncated)
{
    const int32_t id = OBJECT_PROPERTY_ID_VARIATION;
    ObjectPropertyRegistry::registerIntSetter(id, [](ObjectGroup&, int32_t, int32_t value) {
        intWrites().push_back(value);
    });
    ObjectGroup group;
    intWrites().clear();
    for (const float value : {2.9f, -2.9f, std::numeric_limits<float>::quiet_NaN(), 3.0e9f})
        ObjectPropertyRegistry::applyDataSourceValue(group, id, value);
    EXPECT_EQ(intWrites(), (std::vector<int32_t>{2, -2, 0, INT32_MAX}));
    // A float setter of the id wins.
    ObjectPropertyRegistry::registerFloatSetter(id, [](ObjectGroup&, int32_t, float) { intWrites().push_back(-100); });
    ObjectPropertyRegistry::applyDataSourceValue(group, id, 1.5f);
    EXPECT_EQ(intWrites().back(), -100);
    // An id without a setter is left alone.
    intWrites().clear();
    ObjectPropertyRegistry::applyDataSourceValue(group, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, 1.0f);
    EXPECT_TRUE(intWrites().empty());
}

} // namespace object_property_registry_test
