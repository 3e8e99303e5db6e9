/*
 * Checks how a decal record is read, written, copied and measured. Sample records come as bytes
 * from a Python script, in a stored form and in the canonical form that writing must produce; a
 * record is read, its fields are compared, and it is written and read again. The fixture supplies
 * a material manager with one known material, because records refer to their material by name. The
 * other tests change a record directly and watch what follows for its material bits, shader
 * parameters, layer values, centre, clone and size.
 */
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include "tests/kz/graphics/engine/DecalTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace decaldatatest {

using decaltest::Bytes;
using decaltest::readRecord;
using decaltest::writeRecord;
using kz::graphics::Material;
using kz::graphics::Shader;
using kz::graphics::engine::DecalPoint;
using kz::graphics::engine::DecalPolygon;
using kz::graphics::engine::DecalPolygonData;

constexpr const char* kMaterialName = "decals/road_paint";

// The records of decal_records.py by name.
const std::map<std::string, Bytes>& scriptRecords()
{
    // The static is filled on the first call, so the script runs once per process and the tests
    // share one map. References into it stay valid from test to test.
    static const std::map<std::string, Bytes> records = [] {
        return zvtest::namedHexRecords(zvtest::runPython("import runpy\nrunpy.run_path('" ZV_SOURCE_DIR
                                                         "/tests/kz/graphics/engine/decal_records.py', "
                                                         "run_name='__main__')\n"));
    }();
    return records;
}

// The material manager (service 15) with the script's material, whose shader has three one-float
// parameters.
class DecalRecords : public testing::Test {
protected:
    DecalRecords()
    {
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        m_shader = new Shader(kz::String("decal.sd"));
        for (const char* name : {"tint", "gloss", "wear"})
            m_shader->getParameterTemplate()->addParameter(name, 1, nullptr, 0.0f, 4.0f);
        m_material = m_materials.getMaterial(kz::String(kMaterialName));
        m_material->setShader(m_shader);
    }
    ~DecalRecords() override
    {
        // Members are destroyed after this body, so the manager is taken out of the registry while
        // both still exist. The two releases give back the references the constructor obtained.
        m_material->release();
        m_shader->release();
        kz::unregisterService(kz::ServiceMaterialManager);
    }

    // A helper that returns a value cannot use ASSERT, so an unknown name is reported as a failure
    // and an empty record comes back. That one is static because the result is a reference.
    const Bytes& record(const std::string& name)
    {
        const auto found = scriptRecords().find(name);
        EXPECT_NE(found, scriptRecords().end()) << name;
        static const Bytes none;
        return found != scriptRecords().end() ? found->second : none;
    }

    // The order of declaration matters: the registry is constructed before the manager and
    // destroyed after it.
    kz::ServiceRegistry m_registry;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    Shader* m_shader = nullptr;
    Material* m_material = nullptr;
};

// Walks the matrix row by row from its first element, so the translation is values 12 to 14 of the
// list. A list must not hold more than 16 values. The index has already moved on when the message
// is built, hence i - 1.
void expectMatrix(const kz::Matrix<float>& matrix, std::initializer_list<float> values)
{
    const float* actual = &matrix.m[0][0];
    int i = 0;
    for (float value : values)
        EXPECT_FLOAT_EQ(actual[i++], value) << "element " << i - 1;
}

const std::initializer_list<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Compares exactly, unlike expectMatrix: the expected coordinates, widths and opacities are values
// a float holds without rounding.
void expectPoints(const DecalPolygon& polygon, std::initializer_list<DecalPoint> points)
{
    ASSERT_EQ(polygon.m_points.size(), points.size());
    size_t i = 0;
    for (const DecalPoint& point : points) {
        const DecalPoint& got = polygon.m_points[i++];
        EXPECT_EQ(got.x, point.x);
        EXPECT_EQ(got.y, point.y);
        EXPECT_EQ(got.widthFactor, point.widthFactor);
        EXPECT_EQ(got.opacity, point.opacity);
    }
}

TEST_F(DecalRecords, IndependentRecordsReadToTheirFieldsAndWriteTheirCanonicalForm)
{
    ASSERT_FALSE(scriptRecords().empty()) << "decal_records.py did not run";
    struct Case {
        const char* name;
        // Told whether the record read is the script's stored form (true) or the canonical one.
        std::function<void(const DecalPolygonData&, bool)> check;
    };
    const Case cases[] = {
        {"full",
         [&](const DecalPolygonData& data, bool) {
             EXPECT_EQ(data.getMaterial(), m_material);
             EXPECT_EQ(data.getDrawOrder(), -3);
             EXPECT_EQ(data.getFlags(), 0x70u);
             EXPECT_EQ(data.getId(), 77);
             ASSERT_EQ(data.polygons().size(), 2u);
             const DecalPolygon& fill = *data.polygons()[0];
             EXPECT_EQ(fill.m_edgeScale, 1.5f);
             EXPECT_EQ(fill.m_edgeWidth, 0.75f);
             EXPECT_EQ(fill.m_colour[3], 0.6f);
             EXPECT_EQ(fill.m_flags, 0x1C);
             EXPECT_EQ(fill.m_smoothingPasses, 2);
             expectMatrix(fill.m_placement, {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, 12, 0.5f, -4, 1});
             expectMatrix(fill.m_textureMatrix, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0.25f, 0, 0.125f, 1});
             expectPoints(fill, {{0, 0, 1, 1}, {4, 0, 0.5f, 0.75f}, {4, 4, 1, 1}, {0, 4, 2, 0.5f}});
             const DecalPolygon& path = *data.polygons()[1];
             EXPECT_TRUE(path.isOpenPath());
             expectPoints(path, {{0, 0, 1, 1}, {3, 1, 1, 1}, {6, 0, 1, 0.5f}});
             ASSERT_NE(data.getShaderParameters(), nullptr);
             // The count comes from the shader's three one-float parameters.
             ASSERT_EQ(data.getShaderParameters()->getValueCount(), 3);
             EXPECT_EQ(data.getShaderParameters()->getValues()[0], 0.5f);
             EXPECT_EQ(data.getShaderParameters()->getValues()[2], 2.0f);
             EXPECT_EQ(data.getLayerValues(), (std::vector<float>{0.25f, 0.75f}));
             EXPECT_TRUE(data.isDirty());
             // The centre is the mean of the placements' X and Z. The outline stands at (12, -4),
             // so a centre of (5, 1) puts the path at (-2, 6): (12 - 2) / 2 = 5 and (-4 + 6) / 2 =
             // 1.
             EXPECT_FLOAT_EQ(data.getCentre()[0], 5.0f);
             EXPECT_FLOAT_EQ(data.getCentre()[1], 1.0f);
         }},
        {"old_polygon",
         [&](const DecalPolygonData& data, bool) {
             EXPECT_EQ(data.getMaterial(), nullptr);
             EXPECT_EQ(data.getDrawOrder(), 5);
             EXPECT_EQ(data.getFlags(), 0x10u);
             ASSERT_EQ(data.polygons().size(), 1u);
             const DecalPolygon& polygon = *data.polygons()[0];
             EXPECT_EQ(polygon.m_flags, 0x1C);
             EXPECT_EQ(polygon.m_smoothingPasses, 0);
             // This check runs on the old form and on the canonical one, and both must give
             // -0.125. Turning the sign again on the second reading would give +0.125.
             EXPECT_EQ(polygon.m_textureMatrix.m[3][2], -0.125f);
             EXPECT_EQ(polygon.m_points.size(), 4u);
         }},
        {"nan_matrices",
         [&](const DecalPolygonData& data, bool) {
             ASSERT_EQ(data.polygons().size(), 1u);
             // Both matrices must come out as identity. A NaN left in any element would fail here,
             // since NaN compares unequal to everything.
             expectMatrix(data.polygons()[0]->m_placement, kIdentity);
             expectMatrix(data.polygons()[0]->m_textureMatrix, kIdentity);
         }},
        {"parameters_mismatch",
         [&](const DecalPolygonData& data, bool stored) {
             EXPECT_EQ(data.getMaterial(), m_material);
             // The writer leaves out a block whose values are all 1.0, so the canonical form
             // carries none and reading it creates none.
             if (!stored) {
                 EXPECT_EQ(data.getShaderParameters(), nullptr);
                 return;
             }
             ASSERT_NE(data.getShaderParameters(), nullptr);
             // Parameters that do not fit the shader still leave a block of the shader's own size,
             // filled with 1.0.
             ASSERT_EQ(data.getShaderParameters()->getValueCount(), 3);
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(data.getShaderParameters()->getValues()[i], 1.0f);
         }},
        {"parameters_ones",
         [&](const DecalPolygonData& data, bool stored) {
             // As above, a block of ones is there after reading the stored form but is not
             // written, so the canonical form has nothing to check.
             if (!stored)
                 return;
             ASSERT_NE(data.getShaderParameters(), nullptr);
             EXPECT_EQ(data.getShaderParameters()->getValues()[1], 1.0f);
         }},
        {"flags_after_parameters",
         [&](const DecalPolygonData& data, bool) {
             EXPECT_EQ(data.getFlags(), 0xFC13u);
             // Loading this flag word must not cost the record its parameter block.
             ASSERT_NE(data.getShaderParameters(), nullptr);
             EXPECT_EQ(data.getShaderParameters()->getValues()[0], 0.5f);
         }},
        {"zero_in_name", [&](const DecalPolygonData& data, bool) { EXPECT_EQ(data.getMaterial(), m_material); }},
        {"skipped_tags",
         [&](const DecalPolygonData& data, bool) {
             EXPECT_EQ(data.getDrawOrder(), 2);
             EXPECT_EQ(data.getId(), 9);
             EXPECT_EQ(data.getLayerValues(), std::vector<float>{0.5f});
             EXPECT_TRUE(data.polygons().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& canonical = record(std::string(c.name) + ".canonical");
        DecalPolygonData data;
        ASSERT_TRUE(readRecord(record(c.name), data));
        c.check(data, true);
        // The stored form may differ from the canonical bytes, but writing must arrive at them,
        // and writing what was read from them must give them again.
        EXPECT_EQ(writeRecord(data), canonical);
        // The canonical form loads to the same fields (an old texture sign is not turned twice).
        DecalPolygonData again;
        ASSERT_TRUE(readRecord(canonical, again));
        c.check(again, false);
        EXPECT_EQ(writeRecord(again), canonical);
    }
}

TEST_F(DecalRecords, RecordsThatRunPastTheirDataFailToRead)
{
    for (const char* name : {"bad_point_count", "bad_name_length", "bad_layer_count", "bad_parameter_count",
                             "bad_no_end"}) {
        SCOPED_TRACE(name);
        // A new capture for each record, so that a message logged for one name cannot satisfy the
        // check for the next.
        zvtest::LogCapture log;
        DecalPolygonData data;
        EXPECT_FALSE(readRecord(record(name), data));
        EXPECT_NE(log.finish().find("decal polygon record ends inside its data"), std::string::npos);
    }
    // Every cut of a whole record.
    const Bytes& full = record("full");
    // Runs from no bytes at all to one byte short of the whole. Even the longest cut has to fail,
    // so a record counts as complete only with its last byte.
    for (size_t size = 0; size < full.size(); ++size) {
        zvtest::LogCapture quiet;
        DecalPolygonData data;
        EXPECT_FALSE(readRecord(Bytes(full.begin(), full.begin() + static_cast<long>(size)), data)) << size;
    }
}

TEST_F(DecalRecords, MaterialDecidesTheMaterialBitsAndTheParameterBlock)
{
    DecalPolygonData data;
    // Both material bits are set beforehand, so the test shows that choosing a material clears
    // them and does not merely leave them unset.
    data.setFlags(0x10 | 0x20 | 0x40 | DecalPolygonData::FlagDecalMaterial | DecalPolygonData::FlagHeightMaterial);
    auto* mesh = new kz::ReferenceCounted();
    // The test keeps a reference of its own. When the record drops the mesh on the change of
    // material, the count is back to that single one and the mesh can still be inspected.
    mesh->addRef();
    data.setMesh(mesh);
    data.setMaterial(m_material);
    // The shader has no definition, so neither material bit stays; the terrain bits do.
    EXPECT_EQ(data.getFlags(), 0x70u);
    EXPECT_EQ(data.getMesh(), nullptr);
    EXPECT_EQ(mesh->getReferenceCount(), 1);
    mesh->release();

    // The new block takes its layout from the shader's parameter template, and its values all
    // start at 1.0.
    data.createShaderParameters();
    kz::graphics::ShaderData* block = data.getShaderParameters();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getTemplate(), m_shader->getParameterTemplate());
    for (int i = 0; i < block->getValueCount(); ++i)
        EXPECT_EQ(block->getValues()[i], 1.0f);
    // All 1.0: no tag 4.
    EXPECT_EQ(writeRecord(data).size(), 1 + 4 + 2 + std::string(kMaterialName).size() + 4 + 5 + 5 + 2 + 1);

    // Another material over the same shader keeps the block; another shader drops it.
    Material* sibling = m_materials.getMaterial(kz::String("decals/sibling"));
    sibling->setShader(m_shader);
    data.setMaterial(sibling);
    EXPECT_EQ(data.getShaderParameters(), block);
    auto* other = new Shader(kz::String("other.sd"));
    // The shader changes underneath while the record still holds the sibling and the block made
    // for m_shader. The next material uses m_shader again, yet the block must go: what counts is
    // the shader the outgoing material has now, not the one the block was made for.
    sibling->setShader(other);
    data.setMaterial(m_material);
    EXPECT_EQ(data.getShaderParameters(), nullptr);
    data.setMaterial(nullptr);
    // Without a material there is no shader to take a template from, so this creates nothing.
    data.createShaderParameters();
    EXPECT_EQ(data.getShaderParameters(), nullptr);
    other->release();
    sibling->release();
}

TEST(DecalPolygonData, LayerValuesReadOneBeyondTheirEnd)
{
    DecalPolygonData data;
    // Setting index 1 of an empty list also creates index 0, filled with 1.0. Reading past the end
    // gives the same 1.0 without growing the list, and setting index 5 fills 2 to 4 likewise.
    data.setLayerValue(1, 0.5f);
    EXPECT_EQ(data.getLayerValue(0), 1.0f);
    EXPECT_EQ(data.getLayerValue(5), 1.0f);
    data.setLayerValue(5, 0.3f);
    EXPECT_EQ(data.getLayerValues(), (std::vector<float>{1.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.3f}));
    // The record counts them in one byte.
    zvtest::LogCapture log;
    // Index 255 would need 256 values, one more than a byte can count. The call is refused with a
    // log message and the list keeps its six values.
    data.setLayerValue(255, 2.0f);
    EXPECT_EQ(data.getLayerValues().size(), 6u);
    EXPECT_NE(log.finish().find("Decal layer value 255 refused"), std::string::npos);
}

TEST(DecalPolygonData, CentreIsTheMeanOfThePlacementsAndTheOriginWithoutPolygons)
{
    DecalPolygonData data;
    data.updateCentreAndReference();
    EXPECT_EQ(data.getCentre()[0], 0.0f);
    EXPECT_EQ(data.getCentre()[1], 0.0f);
    DecalPolygon& a = data.addPolygon();
    // The centre takes X and Z and ignores the height: (2 + 6) / 2 = 4 and (-4 + 8) / 2 = 2, with
    // 7 and 1 playing no part.
    a.m_placement.setTranslate(kz::Vector3<float>(2.0f, 7.0f, -4.0f));
    DecalPolygon& b = data.addPolygon();
    b.m_placement.setTranslate(kz::Vector3<float>(6.0f, 1.0f, 8.0f));
    data.updateCentre();
    EXPECT_EQ(data.getCentre()[0], 4.0f);
    EXPECT_EQ(data.getCentre()[1], 2.0f);
    // updateCentre moves the centre alone; the reference centre keeps the 0 of the first call
    // until updateCentreAndReference runs again.
    EXPECT_EQ(data.getReferenceCentre()[0], 0.0f);
    data.updateCentreAndReference();
    EXPECT_EQ(data.getReferenceCentre()[1], 2.0f);
}

// The material bits follow the "shader" child of the shader's definition.
TEST_F(DecalRecords, TheShaderDefinitionSetsTheMaterialBits)
{
    // Shader definitions are read through the global file manager. One is created here if there is
    // none, and the former pointer is put back at the end.
    kz::file::FileManager* saved = kz::file::g_fileManager;
    std::unique_ptr<kz::file::FileManager> files(saved != nullptr ? nullptr : kz::file::createFileManager());
    struct Row {
        const char* kind;
        // The bits expected after the material is set. An attribute that is missing or "0" leaves
        // its bit clear.
        uint32_t bits;
    };
    // The definition's root element is its "shader" child; another root has none.
    const Row table[] = {
        {"<other decalMaterial=\"1\"/>", 0},
        {"<shader filename=\"decal\"/>", 0},
        {"<shader filename=\"decal\" decalMaterial=\"1\"/>", DecalPolygonData::FlagDecalMaterial},
        {"<shader decalMaterial=\"1\" heightMaterial=\"0\"/>", DecalPolygonData::FlagDecalMaterial},
        {"<shader heightMaterial=\"1\"/>", DecalPolygonData::FlagHeightMaterial},
        {"<shader decalMaterial=\"1\" heightMaterial=\"1\"/>",
            DecalPolygonData::FlagDecalMaterial | DecalPolygonData::FlagHeightMaterial},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.kind);
        std::string text = row.kind;
        const kz::String path = kz::file::registerMemoryBlock(text.data(), int(text.size()));
        auto* shader = new Shader(path);
        // The shader has read its definition by the time its constructor returns, so the block can
        // go. The text has to outlive the registration because the block is made from its data.
        kz::file::unregisterMemoryBlock(path);
        ASSERT_NE(shader->getDefinition(), nullptr);
        Material* material = m_materials.getMaterial(kz::String("decals/defined"));
        material->setShader(shader);
        DecalPolygonData data;
        // Both bits start set, so a row with 0 shows them being cleared; 0x10 is no material bit
        // and must survive.
        data.setFlags(0x10 | DecalPolygonData::FlagDecalMaterial | DecalPolygonData::FlagHeightMaterial);
        data.setMaterial(material);
        EXPECT_EQ(data.getFlags(), 0x10u | row.bits);
        data.setMaterial(nullptr);
        EXPECT_EQ(data.getFlags(), 0x10u);
        // The material name is the same for all rows, so the material lets go of this shader
        // before the next row brings its own.
        material->setShader(nullptr);
        material->release();
        shader->release();
    }
    files.reset();
    kz::file::g_fileManager = saved;
}

TEST_F(DecalRecords, CloneIsDeepAndLeavesMeshOwnerAndRadius)
{
    DecalPolygonData data;
    ASSERT_TRUE(readRecord(record("full"), data));
    data.rebuild();
    // The source needs a radius other than zero, or the copy's 0 would prove nothing.
    ASSERT_GT(data.getRadius(), 0.0f);
    auto* mesh = new kz::ReferenceCounted();
    mesh->addRef();
    data.setMesh(mesh);
    // From here the record holds the mesh, not the test.
    mesh->release();
    DecalPolygonData* copy = data.clone();
    EXPECT_EQ(writeRecord(*copy), writeRecord(data));
    EXPECT_EQ(copy->getMesh(), nullptr);
    EXPECT_EQ(copy->getRadius(), 0.0f);
    EXPECT_EQ(copy->getOwner(), nullptr);
    EXPECT_EQ(copy->getMaterial(), m_material);
    // The parameter block is shared, not copied: both records point to the same object, so a
    // change to its values shows in both.
    EXPECT_EQ(copy->getShaderParameters(), data.getShaderParameters());
    EXPECT_EQ(copy->getVertices().size(), data.getVertices().size());
    // Polygons and their points are copied, so moving a point of the clone leaves the source at 0.
    copy->polygons()[0]->m_points[0].x = 99.0f;
    EXPECT_EQ(data.polygons()[0]->m_points[0].x, 0.0f);
    delete copy;
    // Clearing the polygons also drops the record's material.
    data.clearPolygons();
    EXPECT_EQ(data.getMaterial(), nullptr);
    EXPECT_TRUE(data.polygons().empty());
}

TEST_F(DecalRecords, MemorySizeCountsPolygonsPointsAndArrays)
{
    DecalPolygonData data;
    // Empty vertex and triangle arrays are counted as two elements each: 140 + 88 + 48 = 276.
    EXPECT_EQ(data.memorySize(), 140 + 44 * 2 + 24 * 2);
    ASSERT_TRUE(readRecord(record("full"), data));
    // A polygon adds 172 plus 16 per point, here 236 and 220, for 732 in all. The record's layer
    // values and shader parameters add nothing.
    EXPECT_EQ(data.memorySize(), 140 + (172 + 16 * 4) + (172 + 16 * 3) + 44 * 2 + 24 * 2);
    data.rebuild();
    EXPECT_EQ(data.memorySize(), 140 + (172 + 16 * 4) + (172 + 16 * 3) +
                                     44 * static_cast<int32_t>(data.getVertices().size()) +
                                     24 * static_cast<int32_t>(data.getTriangles().size()));
    // The content hash follows the points.
    const uint32_t hash = data.contentHash();
    data.polygons()[1]->m_points[2].opacity = 0.25f;
    EXPECT_NE(data.contentHash(), hash);
}

} // namespace decaldatatest
