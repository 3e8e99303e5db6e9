// The sample garage as the built data pack holds it: the scene's places and spot, the rider's bind
// places for every rider-gear slot of the sample items, and the locked-bike placeholder.
#include "tools/bikegen/SampleGarage.h"

#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace sample_garage_test {

using kz::BaseObject;

// Each test runs against a freshly opened pack. ASSERT_TRUE in SetUp makes gtest skip the test
// body when the pack does not open, so the bodies can use the library without checking it.
class SampleGarageData : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_data.open(ZV_DATA_PAK)); }
    void TearDown() override { m_data.close(); }

    // The caller holds the object and ends its test with release(), which comes before TearDown
    // closes the pack.
    BaseObject* create(uint32_t id) { return m_data.library().createObject(id, 1, false); }
    static BaseObject* find(BaseObject* root, const std::string& name)
    {
        return root->findObject(kz::hashString(name.c_str()));
    }
    static int meshCount(BaseObject* root)
    {
        kz::ObjectList meshes;
        root->collectObjectsOfKind(meshes, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH, false, 0);
        return meshes.getCount();
    }

    // Members are destroyed in reverse order, so the physics services outlive the pack data
    // declared after them.
    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
};

TEST_F(SampleGarageData, TheSceneHasItsPlacesAndTheHighlightSpot)
{
    BaseObject* scene = create(bikegen::kGarageSceneId);
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(find(scene, "CHAR_0_POS"), nullptr);
    for (int i = 0; i < bikegen::kGarageBikePlaces; ++i)
        EXPECT_NE(find(scene, "BIKE_" + std::to_string(i) + "_POS"), nullptr) << i;
    // The cast gives null both for a missing object and for one that is not a light, so one check
    // covers both.
    EXPECT_NE(dynamic_cast<kz::graphics::engine::LightObject*>(find(scene, "HIGHLIGHT_SPOT")), nullptr);
    EXPECT_GE(meshCount(scene), 2) << "a floor and a wall";
    scene->release();
}

TEST_F(SampleGarageData, TheRiderHasASerializedBindPlaceForEverySlotOfTheSampleItems)
{
    // The rider-gear slots' bind names, as data/pack0/items.xml gives them.
    std::ifstream file(std::string(ZV_SOURCE_DIR) + "/data/pack0/items.xml");
    std::stringstream text;
    text << file.rdbuf();
    const std::string items = text.str();
    // Cutting at the closing tag keeps the bind names of later sections out. Without the tag, find
    // gives npos and substr keeps the whole text.
    const std::string rider = items.substr(0, items.find("</riderGear>"));
    std::set<std::string> names;
    const std::regex bindname("bindname=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(rider.begin(), rider.end(), bindname); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    // An unreadable items file would leave the set empty and the loop below would pass without
    // checking anything. Repeated names count once, because this is a set.
    ASSERT_GE(names.size(), 5u);

    BaseObject* model = create(bikegen::kGarageRiderId);
    ASSERT_NE(model, nullptr);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        BaseObject* place = find(model, name);
        ASSERT_NE(place, nullptr);
        // For a bind name X the model must hold three objects: X itself, of the serialized kind,
        // X_TARGET and X_POS.
        EXPECT_EQ(place->getSubType(), kz::OBJECT_TYPE_SERIALIZED);
        EXPECT_NE(find(model, name + "_TARGET"), nullptr);
        EXPECT_NE(find(model, name + "_POS"), nullptr);
    }
    EXPECT_EQ(meshCount(model), 3);
    model->release();
}

TEST_F(SampleGarageData, TheLockedBikeIsAShownPlaceholder)
{
    BaseObject* placeholder = create(bikegen::kLockedBikeId);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(meshCount(placeholder), 1);
    placeholder->release();
}

} // namespace sample_garage_test
