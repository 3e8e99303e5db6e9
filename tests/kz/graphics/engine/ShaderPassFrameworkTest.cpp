/*
 * Tests how a shader gets its render pass by name and how a pass writes the constants that go with
 * an object: the material parameters, the object colour and the buffers that hold them. The
 * fixture registers a render state cache whose constant buffers are plain float vectors, so a test
 * can read back what a pass wrote through its maps. That registration has to come before the first
 * geometry pass, because the passes take their buffers from the cache. The fixture releases the
 * shaders it made, while materials, parts and containers are released by the test that made them.
 */
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/engine/kzSrNone.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::graphics::Material;
using kz::graphics::MaterialManager;
using kz::graphics::Shader;
using kz::graphics::ShaderConstantBuffer;
using kz::graphics::SrGeometryBase;

// A constant buffer in plain memory, readable after its maps.
class MemoryBuffer : public ShaderConstantBuffer {
public:
    // A register is four floats, so 2 pixel registers and 1 vertex register give vectors of 8 and
    // 4 floats. The fill of -1 lets a test tell a float that was never written from a written one.
    MemoryBuffer(int32_t slot, uint32_t pixel, uint32_t vertex)
        : ShaderConstantBuffer(slot, pixel, vertex), m_pixel(pixel * 4, -1.0f), m_vertex(vertex * 4, -1.0f)
    {
    }
    // The vectors keep their size after construction, so a mapped pointer stays valid as long as
    // the buffer does. A part with no registers maps to null.
    void* mapPixel() override { return m_pixel.empty() ? nullptr : m_pixel.data(); }
    void* mapVertex() override { return m_vertex.empty() ? nullptr : m_vertex.data(); }
    std::vector<float> m_pixel, m_vertex;
};

// Makes MemoryBuffers and counts them. It keeps no pointer to what it hands out, so a buffer lives
// until whoever received it deletes it.
class MemoryCache : public kz::graphics::RenderStateCache {
public:
    ShaderConstantBuffer* createShaderConstantBuffer(Shader* shader, int32_t layout, int32_t) override
    {
        // The layout number is both the index into the shader's ranges and the slot of the buffer,
        // so it must be below the number of ranges. Going through createConstantBuffer keeps the
        // count in one place.
        const auto& range = shader->getConstantBufferRanges()[size_t(layout)];
        return createConstantBuffer(layout, uint32_t(range.m_sizePS), uint32_t(range.m_sizeVS));
    }
    ShaderConstantBuffer* createConstantBuffer(int32_t slot, uint32_t pixel, uint32_t vertex) override
    {
        // Atomic because the test with eight jobs makes buffers from several threads at once.
        m_made.fetch_add(1);
        return new MemoryBuffer(slot, pixel, vertex);
    }
    std::atomic<int> m_made{0};
};

// A geometry pass that can be instantiated: the two setup methods have empty bodies, so the tests
// exercise what the base class does in its constructor and in objectConstants.
class GeometryPass : public SrGeometryBase {
public:
    using SrGeometryBase::SrGeometryBase;
    void setupObject(kz::graphics::engine::SceneRenderer*, Material*, kz::graphics::GraphicsObject*,
                     kz::graphics::PolygonMesh*, int32_t, uint32_t, uint32_t, uint32_t) override
    {
    }
    void setupPass(const void*, uint8_t) override {}
};

// A mesh object whose own values the test sets.
class OwnValuesObject : public kz::graphics::engine::MeshObject {
public:
    // The values go in as one parameter, although the material splits its five floats into two.
    // They are matched by position, so the first two multiply a and the last three multiply b. The
    // block is handed over and not released here.
    void setOwn(const std::vector<float>& values)
    {
        auto* block = new kz::graphics::ShaderData();
        block->addParameter("own", int32_t(values.size()), values.data(), 0.0f, 10.0f);
        adoptOwnParameters(block);
    }
};

// A mesh container with a colour table of two entries and a base colour, in use or not.
class ColourTableContainer : public kz::graphics::PolygonMeshContainer {
public:
    ColourTableContainer()
    {
        // The entries and the base colour differ in every component, so a sum shows which entry
        // was taken: entry 0 plus the base is 1.5, 2.5, 3.5, 3 and entry 1 plus the base is 10.5,
        // 20.5, 30.5, 39.
        const float colours[8] = {1, 2, 3, 4, 10, 20, 30, 40};
        const float base[4] = {0.5f, 0.5f, 0.5f, -1.0f};
        setColourTable(colours, 2);
        setBaseColour(base);
        setFlag(FlagColourTable, true);
    }
    // Switches the flag alone; the table and the base colour stay in the container, which is how
    // the decal cases can still read the entries while the flag is off.
    void use(bool on) { setFlag(FlagColourTable, on); }
};

std::vector<float> colourOf(const kz::graphics::ObjectColourSources& sources, uint32_t index)
{
    // The fifth float is a guard: a colour is four floats, so the returned pointer must be four
    // past the start and the guard must still be -7.
    float out[5] = {-7, -7, -7, -7, -7};
    EXPECT_EQ(kz::graphics::writeObjectColour(out, sources, index) - out, 4);
    EXPECT_EQ(out[4], -7.0f);
    return std::vector<float>(out, out + 4);
}

class ShaderPassFrameworkTest : public testing::Test {
protected:
    void SetUp() override
    {
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(&m_cache), kz::ServiceRenderStateCache);
    }
    // Runs after a failed ASSERT as well, so the services are removed even when a test body ends
    // early. The object constant manager is registered by one test and is cleared here on its
    // behalf.
    void TearDown() override
    {
        kz::unregisterService(kz::ServiceRenderStateCache);
        kz::unregisterService(kz::ServiceObjectConstantManager);
        for (Shader* shader : m_shaders)
            shader->release();
    }
    // A shader with layouts of (pixel, vertex) registers.
    Shader* shader(const std::vector<std::pair<int, int>>& layouts, const char* renderer = "")
    {
        // Each pair fills the last two fields of a range, the register counts for the pixel and
        // the vertex part. The fixture keeps the creation reference until TearDown, so a test must
        // not release the shader.
        auto* made = new Shader(kz::String("shaders/test.sd"));
        for (const auto& [pixel, vertex] : layouts)
            made->getConstantBufferRanges().push_back({0, 0, pixel, vertex});
        made->setRendererName(kz::String(renderer));
        m_shaders.push_back(made);
        return made;
    }
    // A material with parameters a (2 floats) and b (3 floats).
    static Material* material(Shader* shader)
    {
        // Written one after the other, the parameters give 1, 2, 3, 4, 5, which is the sequence
        // the tests expect. The caller releases the material.
        const float a[2] = {1.0f, 2.0f};
        const float b[3] = {3.0f, 4.0f, 5.0f};
        shader->getParameterTemplate()->addParameter("a", 2, a, 0.0f, 10.0f);
        shader->getParameterTemplate()->addParameter("b", 3, b, 0.0f, 10.0f);
        auto* made = new Material();
        made->setShader(shader);
        return made;
    }

    // Declared first, so it is constructed before the cache and destroyed after it.
    kz::ServiceRegistry m_registry;
    MemoryCache m_cache;
    std::vector<Shader*> m_shaders;
};

TEST_F(ShaderPassFrameworkTest, RegistrationFollowsTheTableAndKeepsTheFirstFactory)
{
    int32_t count = 0;
    const char* const* names = kz::graphics::getShaderRendererNames(count);
    ASSERT_EQ(count, 49);
    // Every row of the table, in table order.
    const std::vector<std::string> landed = {"2d",
                                             "2dTexCol",
                                             "DeferredLights",
                                             "FlashRender",
                                             "FlashRenderBitmap",
                                             "BillboardProcess",
                                             "ParticleProcess",
                                             "ParticleRender",
                                             "BillboardShadowRender",
                                             "FoliageLightExport",
                                             "FoliageRender",
                                             "GeometryPost",
                                             "Sky",
                                             "SkyMatte",
                                             "None",
                                             "DrivingLineFill",
                                             "GeometryTree",
                                             "GeometryWater",
                                             "PostEffect",
                                             "Line3D",
                                             "PageBlitVT",
                                             "gpuCompress",
                                             "SSAO",
                                             "BilateralBlur",
                                             "DownsampleDepth",
                                             "GeometryTerrain",
                                             "GeometryTerrainPR",
                                             "GeometryTerrainBackdrop",
                                             "GeometryTerrainBackdropPR",
                                             "TerrainShadow",
                                             "GeometryDeferred",
                                             "GeometryDeferredSkinned",
                                             "GeometryGhost",
                                             "GeometryGhostSkinned",
                                             "GeometryDeferredVT",
                                             "GeometryDeferredVTQ",
                                             "GeometryDeferredReflectionVT",
                                             "GeometryDeferredReflectionVTQ",
                                             "GeometryDeferredWorldVT",
                                             "GeometryDeferredSkinnedVT",
                                             "GeometryDeferredReflectionSkinnedVT",
                                             "GeometryDeferredVTPR",
                                             "GeometryDeferredClipVTPR",
                                             "GeometryDeferredClipWorldVTPR",
                                             "GeometryDeferredSkinnedVTPR",
                                             "GeometryShadow",
                                             "GeometryShadowClip",
                                             "GeometryShadowSkinned",
                                             "GeometryProjectorShadowBlur"};
    std::vector<std::string> order;
    // Collects the table's names in table order. A name that is absent from the expected list is
    // dropped and a repeated one is added twice, so either would make the two lists differ, as
    // would a changed order.
    for (int32_t i = 0; i < count; ++i) {
        for (const std::string& name : landed)
            if (name == names[i])
                order.push_back(name);
    }
    EXPECT_EQ(order, landed);
    EXPECT_STREQ(names[2], "DeferredLights");
    EXPECT_STREQ(names[48], "GeometryProjectorShadowBlur");

    MaterialManager manager(0, nullptr);
    // A factory already under "None" stays: registration counts one less.
    struct First : kz::graphics::ShaderRendererFactoryBase {
        kz::graphics::ShaderRenderer* create(Shader* s) override { return new kz::graphics::SrNone(s); }
        int m_dummy = 0;
    };
    auto* first = new First();
    // Factories are filed under the hash of the name. This one is first under "None", so the call
    // returns true, and the bulk registration must then leave it in place: 49 names less 1 gives
    // 48.
    ASSERT_TRUE(manager.registerShaderRendererFactory(kz::String("None").hash(), first));
    EXPECT_EQ(kz::graphics::registerShaderRenderers(manager), int32_t(landed.size()) - 1);
    // A second run finds every name taken and adds nothing.
    EXPECT_EQ(kz::graphics::registerShaderRenderers(manager), 0);
    for (const std::string& name : landed) {
        // The factories are given a null shader here, so constructing a pass must not depend on
        // having one. The pass comes back with a single reference, which belongs to the caller.
        kz::graphics::ShaderRenderer* pass = manager.createShaderRenderer(kz::String(name.c_str()).hash(), nullptr);
        ASSERT_NE(pass, nullptr) << name;
        EXPECT_EQ(pass->getReferenceCount(), 1) << name;
        pass->release();
    }
}

TEST_F(ShaderPassFrameworkTest, ShadersFindTheirPassOrLogItsAbsence)
{
    MaterialManager manager(0, nullptr);
    kz::graphics::registerShaderRenderers(manager);

    Shader* none = shader({}, "None");
    // The pass is looked up in the manager by the shader's renderer name, so the factories have to
    // be registered before this call. The shader then holds the one reference to its pass, and the
    // pass points back at the shader.
    none->initialize(&manager);
    ASSERT_NE(none->getRenderer(), nullptr);
    EXPECT_EQ(none->getRenderer()->getShader(), none);
    EXPECT_EQ(none->getRenderer()->getReferenceCount(), 1);
    // The "None" pass has to accept null for each pointer it is given; the two calls pass by
    // returning.
    none->getRenderer()->setupPass(nullptr, 0);
    none->getRenderer()->setupObject(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);

    // Capturing starts after the successful lookup, so the count covers the unknown name alone.
    // The message must appear exactly once and name both the pass and the shader.
    zvtest::LogCapture log;
    Shader* unknown = shader({}, "NoSuchPass");
    unknown->initialize(&manager);
    EXPECT_EQ(unknown->getRenderer(), nullptr);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "MISSING SHADER RENDERER [NoSuchPass] FOR SHADER [shaders/test.sd]"), 1);
}

TEST_F(ShaderPassFrameworkTest, MaterialParametersWithAndWithoutOwnMultipliers)
{
    Material* mat = material(shader({{2, 1}}));
    OwnValuesObject object;
    object.setOwn({2.0f, 2.0f, 0.5f, 0.5f, 0.5f});
    struct Case {
        uint16_t flags;
        bool own;
        std::vector<float> expected;
    };
    // The multipliers apply when the flag is set and the object has values of its own; with one of
    // the two missing the material's floats pass through. With both, 1*2, 2*2, 3*0.5, 4*0.5 and
    // 5*0.5 give 2, 4, 1.5, 2, 2.5.
    const Case cases[] = {
        {0, true, {1, 2, 3, 4, 5}},
        {kz::OBJECT_FLAG_OWN_PARAMETERS, true, {2, 4, 1.5f, 2, 2.5f}},
        {kz::OBJECT_FLAG_OWN_PARAMETERS, false, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        OwnValuesObject plain;
        OwnValuesObject& target = c.own ? object : plain;
        // The first two cases share one object, so the flags are set anew for each case. The third
        // uses a fresh object that was never given values.
        target.setFlags(c.flags);
        float out[8] = {};
        float* end = kz::graphics::writeMaterialParameters(nullptr, out, mat, &target);
        // Stops the test on a wrong end pointer, since the next line builds a vector from that
        // range.
        ASSERT_EQ(end - out, 5);
        EXPECT_EQ(std::vector<float>(out, end), c.expected) << c.flags << c.own;
    }
    // Fewer multipliers than floats: the first two apply, 1*10 and 2*0, and the remaining three
    // floats are copied as they are. A multiplier of zero counts as a value and does not mean
    // "none".
    const float multipliers[2] = {10.0f, 0.0f};
    float out[8] = {};
    EXPECT_EQ(kz::graphics::copyMaterialParameters(out, mat, multipliers, 2) - out, 5);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{10, 0, 3, 4, 5}));
    mat->release();
}

TEST_F(ShaderPassFrameworkTest, ObjectColourFromTheTableTheDecalOrThePart)
{
    ColourTableContainer table;
    const float decal[4] = {0.25f, 0.75f, 2.0f, 1.0f};
    const float part[4] = {7, 8, 9, 6};
    using V = std::vector<float>;
    struct Case {
        bool usesTable;
        const float* decal;
        uint32_t index;
        V expected;
    };
    // The flag decides what is added to the entry: the base colour when the table is in use, the
    // decal colour when it is not. The table has two entries, so index 2 and the largest index add
    // nothing and leave the base or decal colour alone. Entry 1 with the decal gives 10+0.25,
    // 20+0.75, 30+2 and 40+1.
    const Case cases[] = {
        // The table in use: entry plus base colour, whatever the decal container.
        {true, nullptr, 0, {1.5f, 2.5f, 3.5f, 3}},
        {true, nullptr, 1, {10.5f, 20.5f, 30.5f, 39}},
        {true, nullptr, 2, {0.5f, 0.5f, 0.5f, -1}},
        {true, nullptr, 0xFFFFFFFFu, {0.5f, 0.5f, 0.5f, -1}},
        {true, decal, 1, {10.5f, 20.5f, 30.5f, 39}},
        // Not in use, no decal container: the part's own colour.
        {false, nullptr, 1, {7, 8, 9, 6}},
        // Not in use, a decal container: entry plus the decal colour.
        {false, decal, 1, {10.25f, 20.75f, 32, 41}},
        {false, decal, 2, {0.25f, 0.75f, 2, 1}},
    };
    for (const Case& c : cases) {
        table.use(c.usesTable);
        EXPECT_EQ(colourOf({&table, c.decal, part}, c.index), c.expected) << c.usesTable << c.index;
    }
    // No container table: the decal colour alone, else the part's colour, else zero.
    EXPECT_EQ(colourOf({nullptr, decal, part}, 0), (V{0.25f, 0.75f, 2, 1}));
    // The sources are listed as table, decal, part, and without a table the first non-null one of
    // the last two is copied unchanged.
    EXPECT_EQ(colourOf({nullptr, nullptr, part}, 0), (V{7, 8, 9, 6}));
    EXPECT_EQ(colourOf({nullptr, nullptr, nullptr}, 0), (V{0, 0, 0, 0}));
}

TEST_F(ShaderPassFrameworkTest, ObjectColourReadsTheObjectsContainersAndPart)
{
    auto* container = new ColourTableContainer();
    container->use(false);
    auto* part = new kz::graphics::PolygonMesh();
    // The part's colour is its atlas rectangle, written in this order.
    part->setAtlasRect(0.5f, 0.25f, 0.125f, 0.0625f);
    kz::graphics::engine::MeshObject plain, decalled;
    plain.setMesh(container);
    decalled.setMesh(container);
    // Both objects hold the container after setMesh, so the test gives up its own reference and
    // still uses the raw pointer below while the objects live.
    container->release();
    decalled.createDecalContainer();
    ASSERT_NE(decalled.getDecalContainer(0), nullptr);
    // The placement serves as the decal colour. Added to entry 0 it gives 1+3, 2+4, 3+0 and 4+0,
    // the 4, 6, 3, 4 expected below.
    decalled.getDecalContainer(0)->setPlacement({3, 4, 0, 0});
    kz::graphics::engine::MeshObject bare;

    using V = std::vector<float>;
    struct Case {
        kz::graphics::GraphicsObject* object;
        bool usesTable;
        uint32_t index;
        kz::graphics::PolygonMesh* part;
        V expected;
    };
    // The same choices as in the test above, now with the sources fetched from the objects. An
    // object without a mesh container and a null object both fall back to the part, and with no
    // part either the result is zero.
    const Case cases[] = {
        {&plain, false, 1, part, {0.5f, 0.25f, 0.125f, 0.0625f}},
        {&plain, true, 1, part, {10.5f, 20.5f, 30.5f, 39}},
        {&plain, true, 2, part, {0.5f, 0.5f, 0.5f, -1}},
        {&decalled, false, 0, part, {4, 6, 3, 4}},
        {&decalled, false, 2, part, {3, 4, 0, 0}},
        {&bare, false, 0, part, {0.5f, 0.25f, 0.125f, 0.0625f}},
        {&bare, false, 0, nullptr, {0, 0, 0, 0}},
        {nullptr, false, 0, part, {0.5f, 0.25f, 0.125f, 0.0625f}},
    };
    for (const Case& c : cases) {
        // The container is shared, so this switches the table for plain and decalled together.
        container->use(c.usesTable);
        float out[4] = {-7, -7, -7, -7};
        EXPECT_EQ(kz::graphics::writeObjectColour(out, c.object, c.index, c.part) - out, 4);
        EXPECT_EQ(V(out, out + 4), c.expected) << (c.object == &decalled) << c.usesTable << c.index;
    }
    // A copy of the container keeps its table, its base colour and the flag that uses them.
    container->use(true);
    kz::graphics::PolygonMeshContainer* copy = container->clone();
    // The flag is not set again on the copy. The result 1.5, 2.5, 3.5, 3 is entry 0 plus the base
    // colour, so it needs the table, the base colour and the flag to have been cloned.
    kz::graphics::engine::MeshObject copied;
    copied.setMesh(copy);
    copy->release();
    float out[4] = {-7, -7, -7, -7};
    kz::graphics::writeObjectColour(out, &copied, 0, part);
    EXPECT_EQ(V(out, out + 4), (V{1.5f, 2.5f, 3.5f, 3}));
    part->release();
}

TEST_F(ShaderPassFrameworkTest, PerObjectBuffersAreFoundAgainAndApartForPageRequests)
{
    kz::graphics::engine::ObjectConstantManager objects;
    // Registered before the first objectConstants call, which looks its buffers up through this
    // manager.
    kz::registerService(&objects, kz::ServiceObjectConstantManager);
    // The five material floats need two pixel registers, which only the layout at index 1 offers;
    // its single vertex register holds the colour.
    Shader* s = shader({{0, 0}, {2, 1}, {1, 1}, {1, 1}});
    Material* mat = material(s);
    GeometryPass pass(s);
    kz::graphics::engine::MeshObject object;
    auto* part = new kz::graphics::PolygonMesh();
    part->setAtlasRect(0.5f, 0.25f, 1.0f, 2.0f);

    ShaderConstantBuffer* first = pass.objectConstants(mat, &object, &object, part, 3, false);
    ASSERT_NE(first, nullptr);
    // The cast holds because the buffers come from the fixture's cache, which makes nothing but
    // MemoryBuffers.
    auto* memory = static_cast<MemoryBuffer*>(first);
    // The object has no decal container: the part's own colour.
    EXPECT_EQ(std::vector<float>(memory->m_vertex.begin(), memory->m_vertex.begin() + 4),
              (std::vector<float>{0.5f, 0.25f, 1.0f, 2.0f}));
    EXPECT_EQ(std::vector<float>(memory->m_pixel.begin(), memory->m_pixel.begin() + 5),
              (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(pass.objectConstants(mat, &object, &object, part, 3, false), first);
    // Bit 0 of the part is not part of the key for the ordinary passes.
    auto* flagged = reinterpret_cast<kz::graphics::PolygonMesh*>(reinterpret_cast<uintptr_t>(part) | 1u);
    EXPECT_EQ(pass.objectConstants(mat, &object, &object, flagged, 3, false), first);
    ShaderConstantBuffer* request = pass.objectConstants(mat, &object, &object, flagged, 3, true);
    ASSERT_NE(request, nullptr);
    EXPECT_NE(request, first);
    // A marked part is read without its mark.
    EXPECT_EQ(static_cast<MemoryBuffer*>(request)->m_vertex[1], 0.25f);
    // Page requests write only the vertex part.
    EXPECT_EQ(static_cast<MemoryBuffer*>(request)->m_pixel[0], -1.0f);
    // The unmarked part finds the page request's buffer too, so it is the last argument that keeps
    // the two buffers apart and not the mark on the part.
    EXPECT_EQ(pass.objectConstants(mat, &object, &object, part, 3, true), request);
    // A null third argument leads to a different buffer although the others are unchanged, so that
    // argument takes part in the lookup.
    ShaderConstantBuffer* withoutObject = pass.objectConstants(mat, &object, nullptr, part, 3, false);
    EXPECT_NE(withoutObject, first);
    mat->release();
    part->release();
    // The manager leaves live buffers to their device at its end; these are the test's.
    for (ShaderConstantBuffer* buffer : {first, request, withoutObject})
        delete buffer;
}

TEST_F(ShaderPassFrameworkTest, EightJobsMakingGeometryPassesMakeTheSharedBuffersOnce)
{
    Shader* s = shader({{1, 1}, {1, 1}, {4, 4}, {2, 2}});
    const int madeBefore = m_cache.m_made.load();
    // The shared buffers belong to the class and outlive a test, so an earlier test in the same
    // process may already have made them, whereas m_cache is new for each test. The total below
    // has to allow for both cases.
    const bool existed = SrGeometryBase::getSharedObjectConstants() != nullptr;
    std::atomic<bool> go{false};
    std::vector<std::thread> jobs;
    for (int t = 0; t < 8; ++t) {
        jobs.emplace_back([&] {
            // The jobs spin until all eight have been started, so that their first constructions
            // overlap and compete to make the shared buffers.
            while (!go.load()) {
            }
            for (int i = 0; i < 20; ++i) {
                GeometryPass pass(s);
                EXPECT_NE(pass.getLayout2(), nullptr);
                EXPECT_NE(pass.getLayout3(), nullptr);
            }
        });
    }
    go.store(true);
    // The counts are read after the joins, when no job can still be adding to them; the joins also
    // keep the captured locals alive for the jobs.
    for (std::thread& job : jobs)
        job.join();
    EXPECT_EQ(SrGeometryBase::getSharedCreationCount(), 1);
    ShaderConstantBuffer* shared = SrGeometryBase::getSharedObjectConstants();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getSlot(), 1);
    // This shader's layout 1 has one pixel register, so the shared buffer's size of 8 does not
    // come from the shader.
    EXPECT_EQ(shared->getPixelRegisters(), 8u);
    EXPECT_EQ(SrGeometryBase::getSharedPassExtension()->getSlot(), 3);
    // Two buffers per pass, and the two shared ones at most once.
    EXPECT_EQ(m_cache.m_made.load() - madeBefore, 8 * 20 * 2 + (existed ? 0 : 2));
    // Three layouts: no layout-3 buffer.
    GeometryPass narrow(shader({{1, 1}, {1, 1}, {4, 4}}));
    EXPECT_EQ(narrow.getLayout3(), nullptr);
}

} // namespace
