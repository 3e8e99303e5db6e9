/*
 * Drives TerrainObject through building, publishing and dropping foliage cells, using one
 * generated foliage map and a tiny object library that gives one grass type and one object type.
 * Tests ask for cells with requestCellBuild, install the results with collectFinishedJobs, and
 * then read the cell state; nothing is installed before that collecting step. Layer 0 is grass and
 * ends as a plain state code, while layer 1 is objects and ends as a FoliageBuiltCell record that
 * also sits in the culling list. The later tests let updateFoliage make the requests from a camera
 * and let updateVisibility cull the records, at the end with two worker threads.
 */
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "kz/base/kzTime.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace foliagebuildertest {

using kz::Vector3;
using kz::graphics::engine::Camera;
using kz::graphics::engine::FoliageBuiltCell;
using kz::graphics::engine::FoliageGrassType;
using kz::graphics::engine::FoliageMap;
using kz::graphics::engine::TerrainObject;

constexpr uint8_t kGrass = 1;
// Type ids above 128 are objects, so 129 is the lowest object type; ids up to 128 are grass.
constexpr uint8_t kBush = 129;
// A cell's edge in world units: the map's 4096 units over 128 cells. The terrain is centred on the
// origin, so cell 64 starts at 0 and cell 60 at -128.
constexpr float kCell = 32.0f;

// Cells with three bushes each: x 60-67, z 60-61.
bool hasBushes(int32_t x, int32_t z)
{
    // Eight by two cells, so 16 cells have objects. The culling test counts on that number, and
    // the block lies inside the grass square.
    return x >= 60 && x < 68 && z >= 60 && z < 62;
}

// Slot x and z of each bush, both in 0-31. The order matters: tests match built instance i with
// row i.
const uint8_t kBushSlots[][2] = {{3, 4}, {10, 20}, {31, 0}};

// "foliagemap/foliage.raw" (grass in the cells x, z 56-71, bushes as above) and foliage heights of
// 0, written once per test program.
const zvtest::ScratchFolder& foliageFolder()
{
    // The static keeps the folder alive between tests, so each later fixture mounts the same files
    // instead of compressing the map again.
    static std::unique_ptr<zvtest::ScratchFolder> s_folder;
    if (s_folder == nullptr) {
        s_folder = std::make_unique<zvtest::ScratchFolder>("foliage-build");
        FoliageMap map;
        map.initEditable(4096.0f);
        for (int32_t z = 56; z < 72; ++z)
            for (int32_t x = 56; x < 72; ++x) {
                // The two grass instances stand at height 0 and so hold the bottom of the cell's
                // height range at 0, even in cells whose bushes stand at 2, 3 and 4.
                map.addInstance(x, z, kGrass, 0, 0, 0.0f);
                map.addInstance(x, z, kGrass, 1, 0, 0.0f);
                if (hasBushes(x, z))
                    for (size_t i = 0; i < std::size(kBushSlots); ++i)
                        map.addInstance(x, z, kBush, kBushSlots[i][0], kBushSlots[i][1], 2.0f + float(i));
            }
        // compress logs its total size; the capture keeps that out of the test output.
        zvtest::LogCapture quiet;
        // Instances are added to the editable form. compress has to come before saveCompressed,
        // which writes the form that the terrain loads.
        EXPECT_TRUE(map.compress());
        kz::MemoryStream out(0, true, kz::BaseStream::FLAG_BINARY);
        EXPECT_TRUE(map.saveCompressed(out));
        s_folder->write("foliagemap/foliage.raw",
                        std::string(reinterpret_cast<const char*>(out.getData()), size_t(out.getSize())));
        // Four zero bytes for each of the 16384 cells, 65536 bytes in all. The explicit length is
        // needed because the content is nothing but null characters.
        s_folder->write("foliagemap/foliage_height.raw", std::string(size_t(FoliageMap::kCells) * 4, '\0'));
    }
    return *s_folder;
}

std::string entry(const char* name, uint32_t id, int type, const std::string& body)
{
    return "<object name=\"" + std::string(name) + "\" filename=\"objects/box.mdl\" ID=\"" + zvtest::hexId(id)
           + "\" type=\"" + std::to_string(type) + "\"><definition export=\"1\">" + body + "</definition></object>";
}

// Hides every object instance of the cell (4, 4) … and the second one of every other cell.
int g_hideAllOf = -1;
// The filter has no state of its own, so the test picks the cell through the global. Only cellX is
// compared: a cell with the same x in another row would be hidden as well.
void hideInstances(const Vector3<float>&, int32_t cellX, int32_t, FoliageMap&, const std::vector<uint32_t>&,
                   const std::vector<FoliageGrassType>&, uint32_t* mask)
{
    // Bit i hides object instance i of the cell, so 0x2 takes out the second bush. Grass is not
    // counted, and three bushes fit into the first word.
    mask[0] |= cellX == g_hideAllOf ? 0xFFFFFFFFu : 0x2u;
    // Bits past the mask's 1024 are not the filter's to set; nothing here does.
}

// Gives each test a fresh terrain over the shared map, plus an optional camera. The fixture owns
// both pointers and gives them up with release(), so a test that releases one itself must set it
// to null.
class FoliageBuild : public zvtest::ObjectLibraryFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the mount and the terrain live
        // entirely within its lifetime.
        ObjectLibraryFixture::SetUp();
        const std::string folder = foliageFolder().path();
        ASSERT_TRUE(kz::file::g_fileManager->mountDirectory(folder.c_str(), "fo"));
        // Grass carries a material and a variation, Bush a scale range of 0.5 to 2 that the
        // placement test checks, and Paint refers to the other two by name.
        readLibrary("<collection><categories><category name=\"Objects\"><objects>"
                    + entry("Grass", 100, 0, "<material kind=\"513\" texture=\"foliage_grass\"/>"
                                             "<object><variations><variation variation=\"1\"/></variations></object>")
                    + entry("Bush", 500, 0, "<object scaleMin=\"0.5\" scaleMax=\"2\"/>")
                    + entry("Paint", 900, 1, "<object foliage1=\"Grass=5\" foliage2=\"Bush=5\"/>")
                    + "</objects></category></categories></collection>");
        zvtest::LogCapture quiet;
        m_terrain = new TerrainObject();
        m_terrain->setName(kz::HashKey("terrain", true));
        // The path goes through the "fo" mount, so the folder has to be mounted before the terrain
        // reads, and name and path have to be set before readAfter.
        m_terrain->setDataPath("fo:/");
        kz::MemoryStream empty(0, true, kz::BaseStream::FLAG_BINARY);
        ASSERT_TRUE(m_terrain->readAfter(empty));
        m_terrain->buildFoliageMappingTexture(1);
        // One type on each side is the basis of the other tests; with no object type, layer 1
        // would have nothing to build.
        ASSERT_EQ(m_terrain->getGrassTypes().size(), 1u);
        ASSERT_EQ(m_terrain->getObjectTypeIds().size(), 1u);
    }
    void TearDown() override
    {
        if (m_camera != nullptr)
            m_camera->release();
        // Null if the worker test has already released the terrain, or if SetUp stopped early,
        // since TearDown runs after a failed SetUp too.
        if (m_terrain != nullptr)
            m_terrain->release();
        // The global outlives the fixture, so a value left here would hide bushes in a later test
        // that installs the filter.
        g_hideAllOf = -1;
        kz::file::g_fileManager->unmountDirectory("fo");
        ObjectLibraryFixture::TearDown();
    }

    // A camera at the eye looking at the point, far 500 (foliage near 150, far 500).
    Camera& camera(const Vector3<float>& eye, const Vector3<float>& target)
    {
        // Each call replaces the camera, so a reference returned by an earlier call must not be
        // used after the next one.
        if (m_camera != nullptr)
            m_camera->release();
        m_camera = new Camera();
        m_camera->setPosition(eye);
        m_camera->lookAt(target);
        m_camera->setFieldOfView(1.2f);
        m_camera->setNear(1.0f);
        m_camera->setFar(500.0f);
        m_camera->setAspectFactor(0.75f);
        // Matrices, frustum and transform are refreshed after the last setter; a value set later
        // would not show in the visibility tests until they are refreshed again.
        m_camera->updateMatrices();
        m_camera->updateFrustum();
        m_camera->updateTransformMatrix();
        return *m_camera;
    }

    TerrainObject::BuildRequest request(int32_t layer, int32_t x, int32_t z, bool force = false)
    {
        TerrainObject::BuildRequest r;
        r.m_layer = layer;
        r.m_x = x;
        r.m_z = z;
        r.m_force = force;
        return r;
    }

    // Returns the cell's object record, or null when the cell is not built, still requested, or
    // built without any instance.
    FoliageBuiltCell* recordOf(int32_t x, int32_t z) const
    {
        // The state word does double duty: small values up to kCellBuiltEmpty are codes, and
        // anything larger is the address of the record.
        const uintptr_t state = m_terrain->getCellState(1, x, z);
        return state > TerrainObject::kCellBuiltEmpty ? reinterpret_cast<FoliageBuiltCell*>(state) : nullptr;
    }

    TerrainObject* m_terrain = nullptr;
    Camera* m_camera = nullptr;
};

// Runs each case on both layers. A second plain request for a requested cell is turned down,
// leaving one job, while a forced one is accepted and leaves two.
TEST_F(FoliageBuild, RequestsMakeOneJobPerCellUnlessForced)
{
    struct Case {
        bool force;
        int32_t jobs;
    };
    const Case cases[] = {{false, 1}, {true, 2}};
    for (const Case& c : cases) {
        for (int32_t layer = 0; layer < 2; ++layer) {
            SCOPED_TRACE(testing::Message() << "force " << c.force << ", layer " << layer);
            // The forced case finds the grass cell already built by the first case. Releasing puts
            // it back to not built, so the request below starts from the same state each time.
            m_terrain->releaseCell(layer, 60, 60);
            EXPECT_TRUE(m_terrain->requestCellBuild(request(layer, 60, 60)));
            EXPECT_EQ(m_terrain->getCellState(layer, 60, 60), TerrainObject::kCellRequested);
            // The return value has to equal the flag: false means the repeat was refused, true
            // that it was queued.
            EXPECT_EQ(m_terrain->requestCellBuild(request(layer, 60, 60, c.force)), c.force);
            EXPECT_EQ(m_terrain->getQueuedJobCount(layer), c.jobs);
            // One call empties the queue even when two jobs were made for the same cell, and the
            // two results still leave a single record in the culling list.
            m_terrain->collectFinishedJobs();
            EXPECT_EQ(m_terrain->getQueuedJobCount(layer), 0);
            // Grass never yields a record, so its finished state is the built-empty code even
            // though the cell has grass in it.
            if (layer == 0)
                EXPECT_EQ(m_terrain->getCellState(0, 60, 60), TerrainObject::kCellBuiltEmpty);
            else
                ASSERT_NE(recordOf(60, 60), nullptr);
            EXPECT_EQ(m_terrain->getBuiltCells(1).size(), layer == 1 ? 1u : 0u);
        }
        m_terrain->releaseCell(1, 60, 60);
        EXPECT_TRUE(m_terrain->getBuiltCells(1).empty()) << "a released record leaves the culling list";
    }
    // Outside the grid, or with foliage off: nothing.
    EXPECT_FALSE(m_terrain->requestCellBuild(request(0, 128, 3)));
    // The grid runs from 0 to 127, so 128 is the first index past its upper edge and -1 the last
    // one below its lower edge.
    EXPECT_FALSE(m_terrain->requestCellBuild(request(1, -1, 3)));
    m_terrain->setFoliageEnabled(false);
    // Cell (5, 5) lies inside the grid, so only the switch can be the reason for this refusal.
    EXPECT_FALSE(m_terrain->requestCellBuild(request(0, 5, 5)));
    EXPECT_EQ(m_terrain->getQueuedJobCount(0), 0);
}

// Checks position, scale and bounding radius of each bush, then that a rebuild gives the same
// positions.
TEST_F(FoliageBuild, ObjectsStandOnTheirSlotsWithinTheTypesScale)
{
    ASSERT_TRUE(m_terrain->requestCellBuild(request(1, 61, 60)));
    m_terrain->collectFinishedJobs();
    FoliageBuiltCell* record = recordOf(61, 60);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->m_instances.size(), std::size(kBushSlots));
    // Cell (61, 60) has its corner at x = 32 * -3 = -96 and z = 32 * -4 = -128, which puts its
    // centre at (-80, 0, -112).
    const float cellX = kCell * float(61 - 64);
    const float cellZ = kCell * float(60 - 64);
    EXPECT_EQ(record->m_centre, Vector3<float>(cellX + 16.0f, 0.0f, cellZ + 16.0f));
    std::vector<Vector3<float>> first;
    for (size_t i = 0; i < record->m_instances.size(); ++i) {
        SCOPED_TRACE(i);
        const kz::BaseObject* bush = record->m_instances[i].get();
        const Vector3<float> position = bush->getPosition();
        // What is left after taking off the cell corner and the slot is the random shift inside
        // the slot. The bush of slot x 3 therefore stands somewhere from -93 up to, but not
        // including, -92.
        const float jitterX = position.x - cellX - float(kBushSlots[i][0]);
        const float jitterZ = position.z - cellZ - float(kBushSlots[i][1]);
        EXPECT_GE(jitterX, 0.0f);
        EXPECT_LT(jitterX, 1.0f);
        EXPECT_GE(jitterZ, 0.0f);
        EXPECT_LT(jitterZ, 1.0f);
        // Heights 2, 3 and 4 over the cell's range [0, 4] (the grass stands at 0), packed to 10
        // bits and repacked as the range widened.
        EXPECT_NEAR(position.y, 2.0f + float(i), 2.0f * 4.0f / 1023.0f);
        // The scale is drawn from the library's range for Bush and has to be the same on all three
        // axes.
        const Vector3<float> scale = bush->getScale();
        EXPECT_GE(scale.x, 0.5f);
        EXPECT_LE(scale.x, 2.0f);
        EXPECT_EQ(scale.x, scale.y);
        EXPECT_EQ(scale.x, scale.z);
        // The radius has to reach every bush position from the centre, or culling by the sphere
        // could drop a cell with a bush still in view.
        EXPECT_GE(record->m_radius, (position - record->m_centre).getLength());
        first.push_back(position);
    }
    // The placement is seeded by cell and slot: a rebuild places every bush again where it stood.
    m_terrain->releaseCell(1, 61, 60);
    // Marking the cell dirty makes the map decode it again, so the comparison covers decoding as
    // well as placing.
    m_terrain->getFoliageMap().markCellDirty(61, 60);
    ASSERT_TRUE(m_terrain->requestCellBuild(request(1, 61, 60)));
    m_terrain->collectFinishedJobs();
    // The old pointer belongs to the released record, so it is fetched again before use.
    record = recordOf(61, 60);
    ASSERT_NE(record, nullptr);
    for (size_t i = 0; i < record->m_instances.size(); ++i)
        EXPECT_EQ(record->m_instances[i]->getPosition(), first[i]);
}

TEST_F(FoliageBuild, TheInstanceFilterHidesObjects)
{
    // The filter has to be in place before the requests, because it takes effect while a cell is
    // built.
    m_terrain->setInstanceFilter(hideInstances);
    g_hideAllOf = 62;
    // Every bush hidden: built, and empty.
    ASSERT_TRUE(m_terrain->requestCellBuild(request(1, 62, 60)));
    // The second bush hidden.
    ASSERT_TRUE(m_terrain->requestCellBuild(request(1, 63, 60)));
    m_terrain->collectFinishedJobs();
    // With all three bushes hidden no instance is left, so the cell gets the built-empty code
    // instead of a record with an empty list.
    EXPECT_EQ(m_terrain->getCellState(1, 62, 60), TerrainObject::kCellBuiltEmpty);
    FoliageBuiltCell* record = recordOf(63, 60);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->m_instances.size(), 2u);
    // The cell's corner is at x = -32 and the third bush has slot x 31, so the difference lies in
    // [31, 32). The hidden second bush would give a value from 10 to 11.
    EXPECT_LT(record->m_instances[1]->getPosition().x - kCell * float(63 - 64), 31.0f + 1.0f);
    EXPECT_GE(record->m_instances[1]->getPosition().x - kCell * float(63 - 64), 31.0f) << "the third bush";
}

// Releasing a cell does not cancel its job. The state falls back to not built at once, yet
// collecting later installs the record and lists it, so a result must be accepted for a cell that
// is no longer marked as requested.
TEST_F(FoliageBuild, ACellReleasedWhileItsJobRunsTakesTheResult)
{
    ASSERT_TRUE(m_terrain->requestCellBuild(request(1, 64, 61)));
    m_terrain->releaseCell(1, 64, 61);
    EXPECT_EQ(m_terrain->getCellState(1, 64, 61), TerrainObject::kCellNotBuilt);
    m_terrain->collectFinishedJobs();
    ASSERT_NE(recordOf(64, 61), nullptr);
    EXPECT_EQ(m_terrain->getBuiltCells(1).size(), 1u);
}

TEST_F(FoliageBuild, AFullScanTakesFourFramesAndPublishesByDistance)
{
    // The camera stands over the middle of the terrain and looks along +z, so its near range lies
    // well inside the grid.
    const Camera& view = camera(Vector3<float>(16.0f, 10.0f, -40.0f), Vector3<float>(16.0f, 0.0f, 200.0f));
    const int32_t before = m_terrain->getDrawList();
    // During the first three updates the old list must stay current and empty, because a partly
    // filled list would draw a partial set of cells. The fourth update completes the scan and
    // switches lists.
    for (int32_t frame = 0; frame < 3; ++frame) {
        m_terrain->updateFoliage(view);
        EXPECT_EQ(m_terrain->getDrawList(), before) << frame;
        EXPECT_TRUE(m_terrain->getVisibleCells(before).empty());
    }
    m_terrain->updateFoliage(view);
    const int32_t published = m_terrain->getDrawList();
    EXPECT_NE(published, before);
    const std::vector<std::pair<int32_t, int32_t>>& cells = m_terrain->getVisibleCells(published);
    const std::vector<float>& distances = m_terrain->getVisibleDistances(published);
    ASSERT_EQ(cells.size(), distances.size());
    ASSERT_GT(cells.size(), 10u);

    // Every cell within near (150) that the camera sees, once.
    std::set<std::pair<int32_t, int32_t>> expected;
    // Works out the expected set by brute force over all 16384 cells, independent of how the scan
    // divides them between frames.
    for (int32_t z = 0; z < 128; ++z)
        for (int32_t x = 0; x < 128; ++x) {
            const Vector3<float> centre(kCell * 0.5f + kCell * float(x - 64), 0.0f, kCell * 0.5f + kCell * float(z - 64));
            // The sphere's radius is half the cell's diagonal: 32 * 0.707 is about 22.6, enough to
            // cover its corners.
            if ((centre - view.getTransformedPosition()).getLength() < 150.0f
                && view.isSphereVisible(centre, kCell * 0.707f) != Camera::kOutside)
                expected.emplace(x, z);
        }
    const std::set<std::pair<int32_t, int32_t>> seen(cells.begin(), cells.end());
    EXPECT_EQ(seen, expected);
    // Building the set above drops duplicates, so only this size check would notice a cell
    // published twice.
    EXPECT_EQ(cells.size(), expected.size());

    std::vector<size_t> order(distances.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // A stable sort leaves equal distances in place, so the indices come out unchanged exactly
    // when the distances never decrease.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distances[a] < distances[b]; });
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i) << "the published list is already in distance order";
    // Grass jobs were requested for the cells seen, object jobs for cells within far.
    EXPECT_GT(m_terrain->getQueuedJobCount(0), 0);
    EXPECT_GT(m_terrain->getQueuedJobCount(1), 0);

    // Paused: the count goes on, the published list stays.
    m_terrain->setFoliagePaused(true);
    // This has to be a copy: cells refers to the terrain's own list, and comparing that with
    // itself would hide a change.
    const std::vector<std::pair<int32_t, int32_t>> kept = cells;
    for (int32_t frame = 0; frame < 8; ++frame)
        m_terrain->updateFoliage(view);
    // Four updates before the pause and eight during it make 12. Unpaused, those eight would have
    // completed two more scans.
    EXPECT_EQ(m_terrain->getFoliageScanCounter(), 12);
    EXPECT_EQ(m_terrain->getDrawList(), published);
    EXPECT_EQ(m_terrain->getVisibleCells(published), kept);
}

// The terrain reaches only 2048 units from the origin on each axis. Four frames make a whole scan,
// so an empty result here is final and not just unfinished.
TEST_F(FoliageBuild, ACameraOutsideTheTerrainScansNothing)
{
    const Camera& view = camera(Vector3<float>(100000.0f, 10.0f, 100000.0f), Vector3<float>(100000.0f, 0.0f, 100300.0f));
    for (int32_t frame = 0; frame < 4; ++frame)
        m_terrain->updateFoliage(view);
    EXPECT_TRUE(m_terrain->getVisibleCells(m_terrain->getDrawList()).empty());
    EXPECT_EQ(m_terrain->getQueuedJobCount(0), 0);
    EXPECT_EQ(m_terrain->getQueuedJobCount(1), 0);
}

// Covers three behaviours in turn: dropping distant records a share at a time, keeping records
// near the camera, and dropping everything once foliage is off.
TEST_F(FoliageBuild, CullingLooksAtAnEighthOfTheRecordsPerFrame)
{
    for (int32_t z = 60; z < 62; ++z)
        for (int32_t x = 60; x < 68; ++x)
            ASSERT_TRUE(m_terrain->requestCellBuild(request(1, x, z)));
    m_terrain->collectFinishedJobs();
    ASSERT_EQ(m_terrain->getBuiltCells(1).size(), 16u);
    // Far away: every record looked at is dropped.
    Camera& view = camera(Vector3<float>(1900.0f, 10.0f, 1900.0f), Vector3<float>(1900.0f, 0.0f, 2000.0f));
    // A copy taken before culling, used to show how the list closes up. The pointers are only
    // compared, since some of the records are gone after the call.
    const std::vector<FoliageBuiltCell*> built = m_terrain->getBuiltCells(1);
    m_terrain->updateVisibility(&view);
    // Counter 0: indices 0 and 8, the cells (60, 60) and (60, 61).
    EXPECT_EQ(m_terrain->getBuiltCells(1).size(), 14u);
    EXPECT_EQ(m_terrain->getCellState(1, 60, 60), TerrainObject::kCellNotBuilt);
    EXPECT_EQ(m_terrain->getCellState(1, 60, 61), TerrainObject::kCellNotBuilt);
    // With index 0 removed, the record that was second has moved to the front.
    EXPECT_EQ(m_terrain->getBuiltCells(1)[0], built[1]);
    // Each later frame looks at the indices i with (i XOR counter) mod 8 = 0 of the compacted list.
    for (int32_t counter = 1; counter < 12; ++counter) {
        // The count is taken before the update, because the update shortens the list. With 14
        // records and counter 1, indices 1 and 9 are looked at and 12 remain; with 12 and counter
        // 2, indices 2 and 10 go.
        const size_t count = m_terrain->getBuiltCells(1).size();
        size_t looked = 0;
        for (size_t i = 0; i < count; ++i)
            looked += ((int32_t(i) ^ counter) & 7) == 0 ? 1 : 0;
        m_terrain->updateVisibility(&view);
        EXPECT_EQ(m_terrain->getBuiltCells(1).size(), count - looked) << counter;
    }
    // A camera beside the records keeps them.
    for (int32_t z = 60; z < 62; ++z)
        for (int32_t x = 60; x < 68; ++x)
            m_terrain->requestCellBuild(request(1, x, z));
    // Three records outlast the twelve culling frames, so the requests in the loop above meet
    // cells that are still built, and their results are left unchecked.
    m_terrain->collectFinishedJobs();
    const size_t count = m_terrain->getBuiltCells(1).size();
    // About 170 to 270 units from the cells, well inside the far distance of 500. Eight frames
    // pass through every remainder of the counter, so each record is looked at once.
    Camera& near = camera(Vector3<float>(0.0f, 10.0f, -300.0f), Vector3<float>(0.0f, 0.0f, 0.0f));
    for (int32_t frame = 0; frame < 8; ++frame)
        m_terrain->updateVisibility(&near);
    EXPECT_EQ(m_terrain->getBuiltCells(1).size(), count);
    // Foliage off: every cell goes.
    m_terrain->setFoliageEnabled(false);
    // With foliage off a single call clears the list; the one-in-eight share does not apply.
    m_terrain->updateVisibility(&near);
    EXPECT_TRUE(m_terrain->getBuiltCells(1).empty());
}

// Compares three ways of clearing: all records, the cells in a rectangle, and a full reset.
TEST_F(FoliageBuild, ResetAndReleaseAll)
{
    for (int32_t x = 60; x < 64; ++x)
        ASSERT_TRUE(m_terrain->requestCellBuild(request(1, x, 60)));
    ASSERT_TRUE(m_terrain->requestCellBuild(request(0, 60, 60)));
    m_terrain->collectFinishedJobs();
    m_terrain->releaseAllBuiltCells();
    EXPECT_TRUE(m_terrain->getBuiltCells(1).empty());
    EXPECT_EQ(m_terrain->getCellState(1, 61, 60), TerrainObject::kCellNotBuilt);
    EXPECT_EQ(m_terrain->getCellState(0, 60, 60), TerrainObject::kCellBuiltEmpty) << "grass has no records";

    // In virtual-texture texels: cells 60-61 on x are texels 30720-31743.
    m_terrain->releaseCellsInRect(Vector3<float>(30720.0f, 0.0f, 30720.0f), Vector3<float>(31743.0f, 0.0f, 30720.0f));
    // A cell is 512 texels wide, so 30720 / 512 is 60 and 31743 / 512 is just under 62. The
    // rectangle also clears the built-empty state of grass, which releaseAllBuiltCells leaves
    // alone.
    EXPECT_EQ(m_terrain->getCellState(0, 60, 60), TerrainObject::kCellNotBuilt);

    ASSERT_TRUE(m_terrain->requestCellBuild(request(0, 70, 70)));
    m_terrain->collectFinishedJobs();
    // Foliage is switched off first so that the check below shows the reset turning it on again.
    m_terrain->setFoliageEnabled(false);
    m_terrain->resetFoliage();
    EXPECT_TRUE(m_terrain->isFoliageEnabled());
    EXPECT_EQ(m_terrain->getCellState(0, 70, 70), TerrainObject::kCellNotBuilt);
    EXPECT_EQ(m_terrain->getQueuedJobCount(0), 0) << "the reset builds nothing";
}

// Jobs on two workers while the update scans and trims and the visibility update collects and
// culls, the camera sweeping over the foliage: every request ends collected, every installed
// record is in the culling list.
TEST_F(FoliageBuild, WorkersBuildWhileTheUpdatesRun)
{
    // Clock and thread manager come before the work manager, which is registered before the first
    // update so that the jobs go to its two threads.
    kz::time::initClock();
    kz::thread::ThreadManager::createInstance();
    std::unique_ptr<kz::thread::WorkManager> workers(kz::thread::WorkManager::create(2));
    kz::registerService(workers.get(), kz::ServiceWorkManager);
    // The camera moves from x = -300 to 264 in steps of 12. The 48 frames hold twelve full scans
    // and six full culling rounds.
    for (int32_t frame = 0; frame < 48; ++frame) {
        const float x = -300.0f + 12.0f * float(frame);
        Camera& view = camera(Vector3<float>(x, 10.0f, -250.0f), Vector3<float>(x, 0.0f, 0.0f));
        m_terrain->updateFoliage(view);
        m_terrain->updateVisibility(&view);
        // In frames 0, 16 and 32 the whole map is marked dirty, so cells are decoded anew while
        // jobs may be running.
        if (frame % 16 == 0)
            m_terrain->getFoliageMap().markAllDirty();
    }
    // The order matters: jobs that finish after the last update are installed only by a collect,
    // so the workers must be idle before the final one.
    workers->waitUntilIdle();
    m_terrain->collectFinishedJobs();
    EXPECT_EQ(m_terrain->getQueuedJobCount(0), 0);
    EXPECT_EQ(m_terrain->getQueuedJobCount(1), 0);
    // Counts records on both layers but compares with the list of layer 1 alone, so a record on
    // the grass layer would also make the test fail.
    size_t records = 0;
    for (int32_t layer = 0; layer < 2; ++layer)
        for (int32_t z = 0; z < 128; ++z)
            for (int32_t x = 0; x < 128; ++x) {
                const uintptr_t state = m_terrain->getCellState(layer, x, z);
                EXPECT_NE(state, TerrainObject::kCellRequested);
                records += state > TerrainObject::kCellBuiltEmpty ? 1 : 0;
            }
    EXPECT_EQ(records, m_terrain->getBuiltCells(1).size());
    EXPECT_GT(records, 0u);
    // The terrain goes while the workers still exist, and the null keeps TearDown from releasing
    // it twice. The rest is undone in the reverse of its setup order: service, workers, thread
    // manager.
    m_terrain->release();
    m_terrain = nullptr;
    kz::unregisterService(kz::ServiceWorkManager);
    workers.reset();
    kz::thread::ThreadManager::destroyInstance();
}

} // namespace foliagebuildertest
