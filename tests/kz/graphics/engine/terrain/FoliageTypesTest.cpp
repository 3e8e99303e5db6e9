/*
 * Builds small object libraries as XML text, lets a terrain turn them into its foliage tables, and
 * compares the numbers with ones worked out by hand. Grass materials are numbered from 0, other
 * placed objects from 128, and an exported painting becomes a byte list of number and amount
 * pairs. A test reads its library before calling buildFoliageMappingTexture, because the tables
 * are made from what has been read by then. The fixture swaps the atlas lookup for a local
 * function, so the expected rectangles follow from the texture names alone.
 */
#include "kz/graphics/engine/terrain/kzTerrainObject.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace foliagetypestest {

using kz::graphics::engine::FoliageGrassType;
using kz::graphics::engine::FoliageTypeParams;
using kz::graphics::engine::TerrainHooks;
using kz::graphics::engine::TerrainObject;

// The element with its definition's attributes.
std::string entry(const char* name, uint32_t id, int type, const std::string& attributes, const std::string& body)
{
    // Name, attributes and body go in unescaped, so callers must pass text that is already valid
    // XML.
    return "<object name=\"" + std::string(name) + "\" filename=\"objects/box.mdl\" ID=\"" + zvtest::hexId(id)
           + "\" type=\"" + std::to_string(type) + "\"><definition " + attributes + ">" + body + "</definition></object>";
}

// A grass material: an object entry whose material is of the grass kind (0x0201) and whose
// texture names foliage.
std::string grassEntry(const char* name, uint32_t id, const char* texture, const char* attributes = "export=\"1\"",
                       const char* kind = "513", int variation = 1)
{
    // The kind is decimal text: 513 is 2 · 256 + 1, which is 0x0201. Texture, export attribute,
    // kind and variation can be changed separately, so an entry can miss one condition and meet
    // the others.
    return entry(name, id, 0, attributes,
                 "<material kind=\"" + std::string(kind) + "\" texture=\"" + texture
                     + "\"/><object><variations><variation variation=\"" + std::to_string(variation)
                     + "\"/></variations></object>");
}

std::string library(const std::string& objects, const std::string& subObjects)
{
    // The second list sits in a category nested inside the first, so its entries turn up only if
    // the search goes down into child categories.
    return "<collection><categories><category name=\"Objects\"><objects>" + objects
           + "</objects><category name=\"Sub\"><objects>" + subObjects
           + "</objects></category></category></categories></collection>";
}

bool atlasRect(const kz::String& texture, float* rect)
{
    const std::string name = texture.getData();
    if (name == "foliage_missing")
        return false;
    const float base = float(name.back() - 'a' + 1) / 10.0f;
    for (int i = 0; i < 4; ++i)
        rect[i] = base + float(i) / 100.0f;
    return true;
}

class FoliageTypes : public zvtest::ObjectLibraryFixture {
protected:
    void SetUp() override
    {
        ObjectLibraryFixture::SetUp();
        // The hooks are global, so the old set is kept for TearDown. The copy changes one hook and
        // leaves the others as they were, and it is installed before the terrain exists.
        m_savedHooks = kz::graphics::engine::getTerrainHooks();
        TerrainHooks hooks = m_savedHooks;
        hooks.foliageAtlasRect = atlasRect;
        kz::graphics::engine::setTerrainHooks(hooks);
        m_terrain = new TerrainObject();
    }
    void TearDown() override
    {
        // The terrain goes first, while the test's hooks are still installed; then the global
        // state is put back for later tests.
        m_terrain->release();
        kz::graphics::engine::setTerrainHooks(m_savedHooks);
        ObjectLibraryFixture::TearDown();
    }

    std::vector<uint32_t> grassIds() const
    {
        std::vector<uint32_t> ids;
        for (const FoliageGrassType& type : m_terrain->getGrassTypes())
            ids.push_back(type.m_libraryId);
        return ids;
    }

    std::vector<uint8_t> listOf(uint32_t id) const
    {
        // A missing list becomes the single value 255. Lists here hold pairs, so an odd length of
        // one cannot be mistaken for a real list, nor for an empty one.
        const std::vector<uint8_t>* list = m_terrain->getFoliageList(id);
        return list != nullptr ? *list : std::vector<uint8_t>{255};
    }

    TerrainHooks m_savedHooks;
    TerrainObject* m_terrain = nullptr;
};

// The ids are deliberately out of order, so a sorted result cannot come from the order of the
// text. Unexported, OtherVariation, Bark and OtherKind each miss one condition for grass: the
// export attribute, variation 1, "foliage" in the texture name, and kind 513.
const std::string kObjects
    = grassEntry("GrassC", 300, "grass_foliage_c") + grassEntry("GrassA", 100, "foliage_a")
      + grassEntry("NoAtlas", 250, "foliage_missing") + grassEntry("Unexported", 50, "foliage_u", "")
      + grassEntry("OtherVariation", 60, "foliage_v", "export=\"1\"", "513", 2)
      + grassEntry("Bark", 70, "bark") + grassEntry("OtherKind", 80, "foliage_k", "export=\"1\"", "514")
      + entry("Bush", 500, 0, "export=\"1\"",
              "<object scaleMin=\"0.5\" scaleMax=\"2\" wrapping=\"0\" shadow=\"1\" multiplier=\"3\"/>")
      + entry("Rock", 510, 0, "export=\"1\"", "<object/>") + entry("Hidden", 520, 0, "", "<object/>")
      + entry("PaintA", 900, 1, "export=\"1\"",
              "<object foliage1=\"GrassC=40\" foliage2=\"Bush=10\" foliage4=\"Rock=5\"/>")
      + entry("PaintB", 800, 1, "export=\"1\"",
              "<object foliage1=\"Bush=7\" foliage2=\"NoEquals\" foliage3=\"Missing=3\" foliage4=\"Hidden=2\" "
              "foliage5=\"GrassA=9\"/>")
      + entry("PaintUnexported", 700, 1, "", "<object foliage1=\"Rock=1\"/>");

TEST_F(FoliageTypes, TheTableFollowsTheLibrary)
{
    readLibrary(library(kObjects, grassEntry("GrassB", 200, "foliage_b")));
    zvtest::LogCapture log;
    m_terrain->buildFoliageMappingTexture(1);
    const std::string text = log.finish();

    // Grass materials by library id, the sub-category's among them; the one without an atlas
    // entry keeps its number with a zero rectangle, after the warning.
    EXPECT_EQ(grassIds(), (std::vector<uint32_t>{100, 200, 250, 300}));
    const std::vector<FoliageGrassType>& types = m_terrain->getGrassTypes();
    // Letters a, b and c give the bases 0.1, 0.2 and 0.3. Type 3 is "grass_foliage_c", which shows
    // that "foliage" may stand anywhere in the texture name.
    EXPECT_FLOAT_EQ(types[0].m_rect[0], 0.1f);
    EXPECT_FLOAT_EQ(types[1].m_rect[3], 0.23f);
    EXPECT_FLOAT_EQ(types[3].m_rect[0], 0.3f);
    for (float value : types[2].m_rect)
        EXPECT_EQ(value, 0.0f);
    EXPECT_NE(text.find("Warning: Couldn't load foliage texture"), std::string::npos);
    // The way back from a model list to its grass number must return the same index for each type,
    // including the one without an atlas entry.
    for (size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(m_terrain->getGrassTypeOfModelList(types[i].m_modelList), int32_t(i));

    // Paintings: PaintB (800) comes first and so numbers Bush as object type 0; a text without
    // "=", an unknown name and an unexported entry are skipped. PaintA stops at the missing
    // "foliage3" and names Bush again with the same index.
    EXPECT_EQ(m_terrain->getObjectTypeIds(), (std::vector<uint32_t>{500}));
    // Read as pairs: 128,7 is object type 0 (128 + 0) with amount 7 from "Bush=7", and 0,9 is
    // grass type 0, GrassA, from "GrassA=9".
    EXPECT_EQ(listOf(800), (std::vector<uint8_t>{128, 7, 0, 9}));
    EXPECT_EQ(listOf(900), (std::vector<uint8_t>{3, 40, 128, 10}));
    EXPECT_EQ(listOf(700), (std::vector<uint8_t>{255})) << "unexported paintings get no list";

    // Parameters are looked up by the number used in the lists, so 128 means the first object type
    // and 3 the fourth grass type.
    const FoliageTypeParams& bush = m_terrain->getTypeParams(128);
    EXPECT_FLOAT_EQ(bush.m_scaleMin, 0.5f);
    EXPECT_FLOAT_EQ(bush.m_scaleMax, 2.0f);
    EXPECT_EQ(bush.m_wrapping, 0);
    EXPECT_EQ(bush.m_shadow, 1);
    EXPECT_FLOAT_EQ(bush.m_multiplier, 3.0f);
    // The grass entry's object element has no attributes, so these are the defaults.
    const FoliageTypeParams& grassC = m_terrain->getTypeParams(3);
    EXPECT_FLOAT_EQ(grassC.m_scaleMin, 1.0f);
    EXPECT_FLOAT_EQ(grassC.m_scaleMax, 1.0f);
    EXPECT_EQ(grassC.m_wrapping, 1);
    EXPECT_EQ(grassC.m_shadow, 0);
    EXPECT_FLOAT_EQ(grassC.m_multiplier, 1.0f);
}

TEST_F(FoliageTypes, VariationTwoFiftyFiveTakesEveryVariation)
{
    readLibrary(library(kObjects, grassEntry("GrassB", 200, "foliage_b")));
    zvtest::LogCapture log;
    m_terrain->buildFoliageMappingTexture(255);
    EXPECT_EQ(grassIds(), (std::vector<uint32_t>{60, 100, 200, 250, 300}));
    // Letting in id 60 moves the later grass types up by one: GrassC was number 3 for variation 1
    // and is now 4. Bush stays at 128, because object types are counted separately.
    EXPECT_EQ(listOf(900), (std::vector<uint8_t>{4, 40, 128, 10}));
    // A rebuild for one variation starts afresh: grass of other variations is named as an
    // object type (GrassA by PaintB as 129, GrassC by PaintA as 130).
    m_terrain->buildFoliageMappingTexture(2);
    EXPECT_EQ(grassIds(), (std::vector<uint32_t>{60}));
    EXPECT_EQ(m_terrain->getObjectTypeIds(), (std::vector<uint32_t>{500, 100, 300}));
    EXPECT_EQ(listOf(900), (std::vector<uint8_t>{130, 40, 128, 10}));
}

TEST_F(FoliageTypes, NoGrassMaterialLeavesTheTableEmptyAndStopsBuilding)
{
    // The objects' own paintings need no grass: "Bush=3" still gives the pair 128,3. What an empty
    // grass table prevents is the building of cells.
    readLibrary(library(entry("Bush", 500, 0, "export=\"1\"", "<object/>")
                            + entry("Paint", 900, 1, "export=\"1\"", "<object foliage1=\"Bush=3\"/>"),
                        ""));
    m_terrain->buildFoliageMappingTexture(1);
    EXPECT_TRUE(m_terrain->getGrassTypes().empty());
    EXPECT_EQ(listOf(900), (std::vector<uint8_t>{128, 3}));
    // Both layers must refuse the request and leave no trace of it: the cell stays unbuilt and no
    // job is queued.
    for (int32_t layer = 0; layer < 2; ++layer) {
        TerrainObject::BuildRequest request;
        request.m_layer = layer;
        request.m_x = 10;
        request.m_z = 10;
        EXPECT_FALSE(m_terrain->requestCellBuild(request));
        EXPECT_EQ(m_terrain->getCellState(layer, 10, 10), TerrainObject::kCellNotBuilt);
        EXPECT_EQ(m_terrain->getQueuedJobCount(layer), 0);
    }
}

} // namespace foliagetypestest
