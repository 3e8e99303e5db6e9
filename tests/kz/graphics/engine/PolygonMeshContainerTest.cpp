/*
 * Tests a container of polygon meshes that sorts its slots by layer and distance band into one
 * flat draw list. A test fills slots through addMesh, or through resizeLayer and setMesh, and has
 * the list rebuilt by buildDrawList or by an edit such as addMesh with true as its last argument.
 * It then reads runs back with getBandEntries and getBandStart. Ownership is checked through
 * reference counts: ContainerFixture keeps one reference to each object it makes, so a higher
 * count shows who else holds it. EventLog and OwnerLog note what the container tells its listeners
 * and its owner.
 */
#include "kz/graphics/engine/kzMeshContainerOwner.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzBillboardMesh.h"
#include "kz/graphics/kzBillboardMeshContainer.h"
#include "kz/graphics/kzCollisionMesh.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/event/kzEvent.h"
#include "kz/event/kzEventListener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

using kz::graphics::Material;
using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::Shader;
using Container = PolygonMeshContainer;

// Four zeros, passed where a test has no interest in the slot's virtual texture record.
constexpr Container::VtRecord kNoRecord = {0, 0, 0, 0};

// Bands of a layer whose runs hold the slot.
std::set<int32_t> bandsOf(const Container& container, int32_t layer, int32_t slot)
{
    // Slot numbers count within one layer, so the same number in another layer is another slot and
    // the layer has to be given.
    std::set<int32_t> bands;
    for (int32_t band = 0; band < Container::kBandCount; ++band) {
        int32_t count = 0;
        const Container::DrawEntry* entries = container.getBandEntries(layer, band, count);
        for (int32_t i = 0; i < count; ++i) {
            if (entries[i].m_slot == slot)
                bands.insert(band);
        }
    }
    return bands;
}

// Keeps the event types in order of arrival. The tests expect 1 from addMesh and setMesh, 2 from
// removeMesh, and 0 from clear and from the container's end.
struct EventLog : kz::event::EventListener {
    bool onEvent(const kz::event::Event& event) override
    {
        m_kinds.push_back(event.getType());
        return true;
    }
    std::vector<uint32_t> m_kinds;
};

// Stores bare pointers. The container is on its way out when removeContainer is called, so tests
// may compare them but not follow them.
struct OwnerLog : kz::graphics::engine::MeshContainerOwner {
    void removeContainer(PolygonMeshContainer* container) override { m_removed.push_back(container); }
    std::vector<PolygonMeshContainer*> m_removed;
};

// Meshes, materials and shaders that outlive the containers of a test, so that the counts the
// containers hold can be read off them.
struct ContainerFixture : testing::Test {
    // Runs after the test body, which has released its containers by then, and drops the creation
    // references.
    ~ContainerFixture() override
    {
        for (PolygonMesh* mesh : m_meshes)
            mesh->release();
        for (Material* material : m_materials)
            material->release();
        for (Shader* shader : m_shaders)
            shader->release();
    }
    // The result is borrowed: the creation reference stays in m_meshes, so a test must not release
    // it. A count of 1 then means that no container holds the mesh any more.
    PolygonMesh* mesh()
    {
        m_meshes.push_back(new PolygonMesh());
        return m_meshes.back();
    }
    Shader* shader(const char* name)
    {
        m_shaders.push_back(new Shader(kz::String(name)));
        return m_shaders.back();
    }
    // The shader may be null, which gives a material that names no shader of its own.
    Material* material(Shader* with)
    {
        m_materials.push_back(new Material());
        m_materials.back()->setShader(with);
        return m_materials.back();
    }

    std::vector<PolygonMesh*> m_meshes;
    std::vector<Material*> m_materials;
    std::vector<Shader*> m_shaders;
};

TEST(PolygonMeshContainer, RangeEndsRoundToTheNearestPowerOfTwo)
{
    // The value is first cut to a whole number and then rounded, with a midpoint going up: 6.9
    // becomes 6, halfway between 4 and 8, and gives 8. Likewise 95 gives 64 but 96 gives 128.
    // Anything below 1 gives 0. 655350 gives 524288 because it lies under 786432, the midpoint to
    // the next power.
    const struct {
        float given;
        float rounded;
    } cases[] = {
        {655350.0f, 524288.0f}, {655360.0f, 524288.0f}, {3.0f, 4.0f},  {5.0f, 4.0f},   {6.0f, 8.0f},
        {0.0f, 0.0f},           {-3.0f, 0.0f},          {1.0f, 1.0f},  {7.0f, 8.0f},   {6.9f, 8.0f},
        {0.9f, 0.0f},           {-0.5f, 0.0f},          {96.0f, 128.0f}, {95.0f, 64.0f}, {3.0e9f, 2147483648.0f},
    };
    auto* container = new Container();
    auto* mesh = new PolygonMesh();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const int32_t slot = container->addMesh(0, mesh, kNoRecord, c.given, c.given, false);
        EXPECT_EQ(container->getRange(0, slot).m_near, c.rounded);
        EXPECT_EQ(container->getRange(0, slot).m_far, c.rounded);
        // 3.0e9f lies past the int32_t range and still has to give 2^31. That result does not fit
        // int32_t either, hence the comparison as int64_t.
        EXPECT_EQ(kz::nearestPowerOfTwo(kz::truncateToInt32(c.given)), static_cast<int64_t>(c.rounded));
    }
    container->release();
    mesh->release();
}

TEST_F(ContainerFixture, EachSlotIsListedInTheBandsItsRangeCovers)
{
    // Band b spans 2^b to 2^(b+1), so 64 to 256 covers bands 6 and 7, and 32768 to 65536 covers
    // band 15 alone. A near end of 0 starts at band 0, and a far end past 65536 stops at band 15.
    // Equal or reversed ends cover no band, though the slot still exists in its layer.
    const struct {
        float nearEnd;
        float farEnd;
        std::set<int32_t> bands;
    } cases[] = {
        {0.0f, 524288.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {64.0f, 256.0f, {6, 7}},
        {8.0f, 8.0f, {}},
        {1.0f, 2.0f, {0}},
        {32768.0f, 65536.0f, {15}},
        {16.0f, 4.0f, {}},
    };
    auto* container = new Container();
    for (const auto& c : cases)
        container->addMesh(2, mesh(), kNoRecord, c.nearEnd, c.farEnd, false);
    // An empty slot is never listed.
    container->resizeLayer(2, container->getSlotCount(2) + 1);
    // The meshes were added with false as the last argument, which leaves the list out of date
    // until this call.
    container->buildDrawList();
    EXPECT_EQ(container->getFlags() & Container::FlagDrawListStale, 0u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bandsOf(*container, 2, static_cast<int32_t>(i)), cases[i].bands);
    }
    EXPECT_TRUE(bandsOf(*container, 2, static_cast<int32_t>(std::size(cases))).empty());
    // The layers before are empty and the counter runs on across the layers after.
    EXPECT_EQ(container->getBandStart(2, 0), 0u);
    // Passing kBandCount as the band gives the end of the layer. The first two cases add 16 and 2
    // entries, the fourth and fifth one each, 20 in all. Layer 3 is empty, so layer 4 starts at
    // the same place.
    EXPECT_EQ(container->getBandStart(2, Container::kBandCount), 16u + 2u + 1u + 1u);
    EXPECT_EQ(container->getBandStart(4, 0), container->getBandStart(2, Container::kBandCount));
    EXPECT_EQ(container->getDrawList().size(), 20u);
    container->release();
}

TEST_F(ContainerFixture, EntriesTakeTheSlotsOverridesBeforeTheMeshesOwn)
{
    Shader* plain = shader("shaders/plain.sd");
    Shader* red = shader("shaders/red.sd");
    Shader* forced = shader("shaders/forced.sd");
    PolygonMesh* shared = mesh();
    shared->setMaterial(material(plain));
    Material* redMaterial = material(red);
    Material* blueMaterial = material(nullptr);

    auto* container = new Container();
    // Three slots share one mesh and the range 1 to 4, so bands 0 and 1 each list all three in
    // slot order.
    const int32_t first = container->addMesh(0, shared, kNoRecord, 1, 4, false);
    const int32_t second = container->addMesh(0, shared, kNoRecord, 1, 4, false);
    const int32_t third = container->addMesh(0, shared, kNoRecord, 1, 4, false);
    // The first slot gets its shader from the overriding material. The second has a material
    // without a shader, so only the shader override can supply one. The third has no override and
    // falls back to the mesh's material and that material's shader.
    container->setMaterialOverride(0, first, redMaterial, false);
    container->setMaterialOverride(0, second, blueMaterial, false);
    // True rebuilds the list once for all edits so far; the two calls above pass false and leave
    // it stale.
    container->setShaderOverride(0, second, forced, true);

    int32_t count = 0;
    const Container::DrawEntry* entries = container->getBandEntries(0, 1, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(entries[0].m_material, redMaterial);
    EXPECT_EQ(entries[0].m_shader, red);
    EXPECT_EQ(entries[1].m_material, blueMaterial);
    EXPECT_EQ(entries[1].m_shader, forced);
    EXPECT_EQ(entries[2].m_material, shared->getMaterial());
    EXPECT_EQ(entries[2].m_shader, plain);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(entries[i].m_mesh, shared);
        EXPECT_EQ(entries[i].m_slot, (std::vector<int32_t>{first, second, third})[static_cast<size_t>(i)]);
    }

    // Replacing an override gives back the old one; null removes it.
    EXPECT_EQ(redMaterial->getReferenceCount(), 2);
    // The count of 2 was the fixture's reference and the override's; the draw entries naming the
    // material in two bands add none. After an edit with false the entries must be rebuilt before
    // they are read again.
    container->setMaterialOverride(0, first, blueMaterial, false);
    EXPECT_EQ(redMaterial->getReferenceCount(), 1);
    EXPECT_NE(container->getFlags() & Container::FlagDrawListStale, 0u);
    container->setShaderOverride(0, second, nullptr, true);
    EXPECT_EQ(forced->getReferenceCount(), 1);
    container->release();
    // Both the first and the second slot held this material as override by now, and the
    // container's end gives back both references.
    EXPECT_EQ(blueMaterial->getReferenceCount(), 1);
    EXPECT_EQ(shared->getReferenceCount(), 1);
}

TEST_F(ContainerFixture, ShaderNamesMarkWaterAndPostTransparentDrawing)
{
    const struct {
        const char* name;
        bool water;
        bool postTransparent;
    } cases[] = {
        {"shaders\\geometryparallaxwaterpc.sd", true, false},
        {"shaders/geometryparallaxwaterpc.sd", true, false},
        {"shaders/geometry*water*", true, false},
        {"shaders\\geometryposttransparentnolightpc.sd", false, true},
        {"shaders/geometryposttransparentpcwindow.sd", false, true},
        {"shaders/geometryposttransparentpc_warehouse.sd", false, true},
        {"shaders/*", true, true},
        {"shaders/geometryparallaxwaterpc.sdx", false, false},
        {"shaders/rock.sd", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* container = new Container();
        const int32_t slot = container->addMesh(1, mesh(), kNoRecord, 0, 16, false);
        // With false the override alone sets no mark; the marks appear only when buildDrawList has
        // run.
        container->setShaderOverride(1, slot, shader(c.name), false);
        EXPECT_FALSE(container->hasWater());
        container->buildDrawList();
        EXPECT_EQ(container->hasWater(), c.water);
        EXPECT_EQ(container->hasPostTransparent(), c.postTransparent);
        // Once set, the marks stay for the container's life.
        container->setShaderOverride(1, slot, nullptr, true);
        EXPECT_EQ(container->hasWater(), c.water);
        EXPECT_EQ(container->hasPostTransparent(), c.postTransparent);
        container->release();
    }
}

TEST_F(ContainerFixture, VisibilityDistanceIsTheFarthestRangeEndPlusHalfTheDiagonal)
{
    auto* container = new Container();
    // Without meshes the box comes out with a half-extent of 4096 on each axis, and no range end
    // adds to its half diagonal of about 7094.5.
    container->updateBounds();
    EXPECT_NEAR(container->getVisibilityDistance(), 4096.0f * std::sqrt(3.0f), 0.01f);
    EXPECT_NEAR(container->getVisibilityDistance(), 7094.5f, 0.1f);

    // The box measures 4 by 3 by 0, so its diagonal is 5 and half of it 2.5.
    container->setBounds(kz::Vector3<float>(-3, 0, 0), kz::Vector3<float>(1, 3, 0));
    container->addMesh(0, mesh(), kNoRecord, 0, 64, true);
    // The near end, 512, lies beyond the far end, 128, and still counts as the farthest end: 512 +
    // 2.5 = 514.5.
    container->addMesh(4, mesh(), kNoRecord, 512, 128, true);
    EXPECT_FLOAT_EQ(container->getHalfDiagonal(), 2.5f);
    EXPECT_FLOAT_EQ(container->getVisibilityDistance(), 514.5f);
    EXPECT_EQ(container->getRenderDistanceRange(), std::make_pair(0.0f, 514.5f));
    container->release();
}

TEST_F(ContainerFixture, ResizedLayerSlotsAreFilledBySetMeshAndCutBack)
{
    EventLog log;
    auto* container = new Container();
    container->addListener(&log);
    PolygonMesh* kept = mesh();
    PolygonMesh* cut = mesh();
    Shader* cutShader = shader("shaders/cut.sd");
    container->addMesh(3, kept, {1, 1, 1, 1}, 0, 8, false);
    // Adds two slots without meshes. This sends no event: the log checked below holds one entry
    // for addMesh and two for setMesh.
    container->resizeLayer(3, 3);
    ASSERT_EQ(container->getSlotCount(3), 3);
    // setMesh rounds the range as addMesh does: 5 becomes 4 and 100 becomes 128.
    container->setMesh(3, 1, cut, {2, 2, 2, 2}, 5, 100);
    container->setMesh(3, 2, kept, {3, 3, 3, 3}, 0, 3);
    container->setShaderOverride(3, 1, cutShader, false);
    EXPECT_EQ(log.m_kinds, (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(container->getRange(3, 1).m_near, 4.0f);
    EXPECT_EQ(container->getRange(3, 1).m_far, 128.0f);
    // Filling an empty slot also leaves it enabled, with the value 1.
    EXPECT_EQ(container->getMeshEnabled(3, 2), 1);
    EXPECT_EQ(container->getVtRecord(2), (Container::VtRecord{3, 3, 3, 3}));
    // Held by the fixture, slot 0 and slot 2; a mesh is counted once for each slot it fills.
    EXPECT_EQ(kept->getReferenceCount(), 3);
    EXPECT_EQ(cut->getReferenceCount(), 2);
    EXPECT_NE(container->getFlags() & Container::FlagDrawListStale, 0u);

    // Cutting back gives back what the cut slots held.
    container->resizeLayer(3, 1);
    EXPECT_EQ(container->getSlotCount(3), 1);
    EXPECT_EQ(kept->getReferenceCount(), 2);
    EXPECT_EQ(cut->getReferenceCount(), 1);
    EXPECT_EQ(cutShader->getReferenceCount(), 1);
    EXPECT_EQ(container->getVtRecord(0), (Container::VtRecord{1, 1, 1, 1}));
    container->buildDrawList();
    // The remaining slot's range, 0 to 8, covers bands 0, 1 and 2.
    EXPECT_EQ(container->getDrawList().size(), 3u);

    // Disabling a slot does not take it out of the list, so the list alone does not tell whether a
    // slot is enabled.
    container->setMeshEnabled(3, 0, 0);
    EXPECT_EQ(container->getMeshEnabled(3, 0), 0);
    container->buildDrawList();
    EXPECT_EQ(container->getDrawList().size(), 3u);
    container->removeListener(&log);
    container->release();
    EXPECT_EQ(kept->getReferenceCount(), 1);
}

TEST_F(ContainerFixture, RemoveMeshCompactsSlotsAndVirtualTextureRecords)
{
    EventLog log;
    PolygonMesh* gone = mesh();
    PolygonMesh* second = mesh();
    PolygonMesh* fourth = mesh();
    Material* goneMaterial = material(nullptr);
    auto* container = new Container();
    container->addMesh(3, gone, {1, 0, 0, 0}, 0, 2, false);
    container->addMesh(3, second, {2, 0, 0, 0}, 0, 4, false);
    container->addMesh(3, gone, {3, 0, 0, 0}, 0, 8, false);
    container->addMesh(3, fourth, {4, 0, 0, 0}, 0, 16, false);
    container->addMesh(0, gone, kNoRecord, 0, 32, false);
    container->setMaterialOverride(3, 2, goneMaterial, false);
    container->setMeshEnabled(3, 3, 7);
    container->addListener(&log);

    // The mesh fills slots 0 and 2 and leaves both in one call. Slots 1 and 3 move down to 0 and 1
    // and take their range, enabled value and record along, so slot indices obtained before the
    // call no longer hold.
    EXPECT_TRUE(container->removeMesh(3, gone));
    ASSERT_EQ(container->getSlotCount(3), 2);
    EXPECT_EQ(container->getMesh(3, 0), second);
    EXPECT_EQ(container->getMesh(3, 1), fourth);
    // Layer 0 also has a slot, but it takes no place among these records: index 0 is the first
    // slot of layer 3.
    EXPECT_EQ(container->getVtRecord(0)[0], 2u);
    EXPECT_EQ(container->getVtRecord(1)[0], 4u);
    EXPECT_EQ(container->getRange(3, 1).m_far, 16.0f);
    EXPECT_EQ(container->getMeshEnabled(3, 1), 7);
    EXPECT_EQ(container->getSlotCount(0), 1);
    // The fixture's reference and that of layer 0, which removal from layer 3 does not touch.
    EXPECT_EQ(gone->getReferenceCount(), 2);
    EXPECT_EQ(goneMaterial->getReferenceCount(), 1);
    // Bounds follow at once: the farthest end left is layer 0's 32.
    EXPECT_FLOAT_EQ(container->getVisibilityDistance(), 32.0f + container->getHalfDiagonal());

    // A mesh the layer does not hold changes nothing but still tells the listeners.
    EXPECT_FALSE(container->removeMesh(3, gone));
    EXPECT_EQ(container->getSlotCount(3), 2);
    // Type 2 came from both calls, so a listener cannot take it as proof that a mesh was removed.
    EXPECT_EQ(log.m_kinds, (std::vector<uint32_t>{2, 2}));
    container->removeListener(&log);
    container->release();
    EXPECT_EQ(gone->getReferenceCount(), 1);
}

TEST_F(ContainerFixture, CopiesHoldTheirOwnReferences)
{
    PolygonMesh* shared = mesh();
    Shader* override = shader("shaders/override.sd");
    Material* overrideMaterial = material(override);
    auto* collision = new kz::physics::CollisionMesh();
    auto* billboard = new kz::graphics::BillboardMesh(2);

    auto* source = new Container();
    source->setName(kz::HashKey("objects/rock", true));
    source->setBounds(kz::Vector3<float>(0, 0, 0), kz::Vector3<float>(2, 0, 0));
    source->addMesh(3, shared, {9, 8, 7, 6}, 0, 64, false);
    source->setShaderOverride(3, 0, override, false);
    source->setMaterialOverride(3, 0, overrideMaterial, true);
    source->addCollisionMesh(collision);
    source->addBillboardMesh(billboard, overrideMaterial, 0, 50);
    OwnerLog owner;
    source->setOwner(&owner);

    // The clone starts with one reference for the caller and without an owner. Meshes, shaders and
    // collision meshes are shared by reference, while the billboard container is a new object
    // around the same billboard mesh.
    PolygonMeshContainer* copy = source->clone();
    EXPECT_EQ(copy->getReferenceCount(), 1);
    EXPECT_EQ(copy->getOwner(), nullptr);
    EXPECT_EQ(copy->getName().getName(), kz::String("objects/rock"));
    EXPECT_EQ(copy->getVtRecord(0), (Container::VtRecord{9, 8, 7, 6}));
    // The range end 64 plus half the diagonal of 2 gives 65, and 0 to 64 covers bands 0 to 5,
    // hence six entries without a rebuild here.
    EXPECT_FLOAT_EQ(copy->getVisibilityDistance(), 65.0f);
    EXPECT_EQ(copy->getDrawList().size(), 6u);
    ASSERT_NE(copy->getBillboards(), nullptr);
    EXPECT_NE(copy->getBillboards(), source->getBillboards());
    EXPECT_EQ(copy->getBillboards()->getLevel(0).m_mesh.get(), billboard);
    EXPECT_EQ(shared->getReferenceCount(), 3);
    EXPECT_EQ(override->getReferenceCount(), 4); // its material's, two overrides and ours
    EXPECT_EQ(collision->getReferenceCount(), 3);
    EXPECT_EQ(billboard->getReferenceCount(), 3);

    // copyFrom replaces what was held; without rebuild the draw list is left out of date.
    auto* other = new Container();
    other->addMesh(0, mesh(), kNoRecord, 0, 4, true);
    other->copyFrom(*source, true);
    EXPECT_EQ(other->getSlotCount(0), 0);
    EXPECT_EQ(other->getSlotCount(3), 1);
    EXPECT_NE(other->getFlags() & Container::FlagDrawListStale, 0u);
    // The holders are now the fixture, source, copy and other.
    EXPECT_EQ(shared->getReferenceCount(), 4);
    EXPECT_EQ(collision->getReferenceCount(), 4);
    // The mesh that other held before the copy; only the fixture's reference is left.
    EXPECT_EQ(m_meshes.back()->getReferenceCount(), 1);

    other->clear(false);
    EXPECT_EQ(shared->getReferenceCount(), 3);
    EXPECT_EQ(collision->getReferenceCount(), 3);
    other->release();

    copy->release();
    // The copy has no owner to tell, so its end leaves the log empty; the source's end reports the
    // source itself.
    EXPECT_TRUE(owner.m_removed.empty());
    source->release();
    EXPECT_EQ(owner.m_removed, (std::vector<PolygonMeshContainer*>{source}));
    EXPECT_EQ(shared->getReferenceCount(), 1);
    EXPECT_EQ(override->getReferenceCount(), 2);
    EXPECT_EQ(collision->getReferenceCount(), 1);
    EXPECT_EQ(billboard->getReferenceCount(), 1);
    // These two were not made through the fixture, so the test drops their creation references
    // itself.
    collision->release();
    billboard->release();
}

TEST_F(ContainerFixture, ListenersHearEveryChangeInOrder)
{
    EventLog log;
    auto* container = new Container();
    container->addListener(&log);
    PolygonMesh* one = mesh();
    container->addMesh(0, one, kNoRecord, 0, 8, true);
    container->resizeLayer(1, 1);
    container->setMesh(1, 0, one, kNoRecord, 0, 8);
    container->removeMesh(0, one);
    container->clear(true);
    // The container's end sends the last 0 of the list below, so the log has to outlive the
    // container. resizeLayer added nothing to it.
    container->release();
    EXPECT_EQ(log.m_kinds, (std::vector<uint32_t>{1, 1, 2, 0, 0}));
}

TEST_F(ContainerFixture, RemovingACollisionMeshDropsEveryOccurrence)
{
    auto* rock = new kz::physics::CollisionMesh();
    auto* wall = new kz::physics::CollisionMesh();
    auto* container = new Container();
    container->addCollisionMesh(rock);
    container->addCollisionMesh(wall);
    container->addCollisionMesh(rock);
    container->addCollisionMesh(nullptr);
    // The creation reference and one for each of the two entries.
    EXPECT_EQ(rock->getReferenceCount(), 3);
    container->removeCollisionMesh(rock);
    // The null passed above left no entry, so only the wall remains.
    ASSERT_EQ(container->getCollisionMeshCount(), 1);
    EXPECT_EQ(container->getCollisionMesh(0), wall);
    EXPECT_EQ(rock->getReferenceCount(), 1);
    container->release();
    EXPECT_EQ(wall->getReferenceCount(), 1);
    rock->release();
    wall->release();
}

TEST_F(ContainerFixture, BandStartsHoldPastSixteenBits)
{
    // 4100 slots listed in all 16 bands: 65600 entries in layer 0.
    auto* container = new Container();
    PolygonMesh* many = mesh();
    container->resizeLayer(0, 4100);
    for (int32_t slot = 0; slot < 4100; ++slot)
        container->setMesh(0, slot, many, kNoRecord, 0, 65536);
    // setMesh takes no rebuild argument, so this call with true builds the list once after all
    // slots are filled.
    container->addMesh(1, many, kNoRecord, 0, 2, true);
    EXPECT_EQ(container->getBandStart(0, Container::kBandCount), 65600u);
    int32_t count = 0;
    const Container::DrawEntry* entries = container->getBandEntries(1, 0, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].m_slot, 0);
    // The layer 1 entry comes right after those of layer 0. A start kept in 16 bits would wrap
    // from 65600 to 64 and point into layer 0.
    EXPECT_EQ(entries - container->getDrawList().data(), 65600);
    container->release();
}

TEST(PolygonMeshContainerDeathTest, LayerAndSlotIndicesAreAsserted)
{
    // The threadsafe style starts the test program anew for a death check instead of only forking
    // it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* container = new Container();
    // kLayerCount is the first index past the last layer. In the check after it slot 0 is out of
    // range, because layer 0 has no slots yet. Each failing call ends a child process, so the
    // container here stays usable.
    EXPECT_DEATH(container->getSlotCount(Container::kLayerCount), "");
    EXPECT_DEATH(container->setMeshEnabled(0, 0, 1), "");
    container->release();
}

} // namespace
