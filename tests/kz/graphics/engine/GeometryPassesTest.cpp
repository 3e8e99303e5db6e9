/*
 * Drives the mesh, ghost, tree, sky, water, post-mesh and shadow passes against constant buffers
 * that live in plain memory, then compares registers, texture slots and binding order with values
 * worked out in the tests. A fixture registers a recording render state cache and an object
 * constant manager as services, makes passes by hashed name over shaders with chosen layout sizes,
 * and calls setupObject or setupPass on them. The passes write through the mapped buffers, and the
 * tests read the same memory back. Some buffers and one cached parameter position are shared by
 * the whole process, so tests that depend on them reset them first. The last tests call static
 * block-filling functions directly and need no fixture.
 */
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/base/kzRandom.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzSrBilateralBlur.h"
#include "kz/graphics/engine/kzSrGeometryAuxiliary.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/engine/kzSrPostEffect.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/engine/kzSrSSAO.h"
#include "kz/graphics/engine/kzSrGeometryGhost.h"
#include "kz/graphics/engine/kzSrGeometryTree.h"
#include "kz/graphics/engine/kzSrPassBase.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace {

using kz::Matrix;
using kz::graphics::Material;
using kz::graphics::Shader;
using kz::graphics::ShaderConstantBuffer;
using kz::graphics::ShaderRenderer;

// Registers kept across maps, so that what a pass left untouched stays at -1.
class GeometryKeptBuffer : public ShaderConstantBuffer {
public:
    // The sizes are in registers of four floats, so a stage of 16 registers gets 64 floats, each
    // starting at -1.
    GeometryKeptBuffer(int32_t slot, uint32_t pixel, uint32_t vertex)
        : ShaderConstantBuffer(slot, pixel, vertex), m_pixel(pixel * 4, -1.0f), m_vertex(vertex * 4, -1.0f)
    {
    }
    // A stage without registers maps to null, because data() of an empty vector may return a
    // non-null pointer that must not be written through.
    void* mapPixel() override { return m_pixel.empty() ? nullptr : m_pixel.data(); }
    void* mapVertex() override { return m_vertex.empty() ? nullptr : m_vertex.data(); }
    std::vector<float> m_pixel, m_vertex;
};

// Makes kept buffers (never deleted: the geometry passes' shared buffers outlive every test) and
// records what is bound.
class GeometryBindingCache : public kz::graphics::RenderStateCache {
public:
    // Takes the sizes from the shader's range for this layout and passes the layout number on as
    // the slot. A test can therefore tell from getSlot() which layout a bound buffer was made for.
    ShaderConstantBuffer* createShaderConstantBuffer(Shader* shader, int32_t layout, int32_t) override
    {
        const auto& range = shader->getConstantBufferRanges()[size_t(layout)];
        return createConstantBuffer(layout, uint32_t(range.m_sizePS), uint32_t(range.m_sizeVS));
    }
    // Both creation paths end here, so buffers made through this cache are GeometryKeptBuffer
    // objects. The static_cast in vertexOf and pixelOf relies on that.
    ShaderConstantBuffer* createConstantBuffer(int32_t slot, uint32_t pixel, uint32_t vertex) override
    {
        return new GeometryKeptBuffer(slot, pixel, vertex);
    }
    // Binds are appended in call order and repeats are kept. A test that looks at one draw has to
    // clear the list before it.
    void bindTexture(int32_t stage, int32_t slot, kz::graphics::Texture* texture) override
    {
        m_textures.push_back({stage, slot, texture});
    }
    void bindConstantBuffer(ShaderConstantBuffer* buffer, uint32_t) override { m_buffers.push_back(buffer); }
    struct TextureBind {
        int32_t stage, slot;
        kz::graphics::Texture* texture;
    };
    std::vector<TextureBind> m_textures;
    std::vector<ShaderConstantBuffer*> m_buffers;
};

// Fills the matrix with seed plus a quarter per element and takes 3 off the diagonal: seed 1 gives
// -2 at [0][0], 1.25 at [0][1] and -0.75 at [1][1]. With whole-number seeds the elements are
// multiples of 0.25, so products of two such matrices are exact in float and can be compared with
// EXPECT_EQ.
Matrix<float> geometryMatrixOf(float seed)
{
    Matrix<float> made;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            made.m[r][c] = seed + float(r * 4 + c) * 0.25f - (r == c ? 3.0f : 0.0f);
    return made;
}

// Reads the sixteen floats in row order, one row to a register, which is the order the tests
// expect in the buffers.
std::vector<float> geometryFloatsOf(const Matrix<float>& matrix)
{
    return std::vector<float>(&matrix.m[0][0], &matrix.m[0][0] + 16);
}

// Positions and counts are in registers: first 4 and count 4 give floats 16 to 31. The range is
// not checked, so the caller must stay within the size the shader's layout was given.
std::vector<float> geometryRegisters(const std::vector<float>& stage, int first, int count)
{
    return std::vector<float>(stage.begin() + first * 4, stage.begin() + (first + count) * 4);
}

// Shared setup for the pass tests: services, one part and one object to draw, a pass state with
// known matrices, and factories whose products are remembered and released in TearDown. Passes
// made by pass() draw with m_scene, write into buffers of m_cache, and find their per-object
// buffers through m_constants under the key of part and object.
class GeometryPassesTest : public testing::Test {
protected:
    void SetUp() override
    {
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(&m_cache), kz::ServiceRenderStateCache);
        kz::registerService(&m_constants, kz::ServiceObjectConstantManager);
        kz::graphics::registerShaderRenderers(m_materials);
        // The last row is overwritten with the translation 7, 8, 9, 1, which gives the member that
        // writes only a translation recognisable numbers to show.
        m_world = geometryMatrixOf(1.0f);
        m_world.m[3][0] = 7.0f, m_world.m[3][1] = 8.0f, m_world.m[3][2] = 9.0f, m_world.m[3][3] = 1.0f;
        for (int i = 0; i < 3; ++i)
            m_bones[i] = geometryMatrixOf(10.0f * float(i + 2));
        auto& state = m_scene.getPassState();
        state.m_view = geometryMatrixOf(-2.0f);
        state.m_viewProjection = geometryMatrixOf(5.0f);
        state.m_inverseView = geometryMatrixOf(-7.0f);
        // A rigid object is drawn as a single bone. The state holds a pointer, so it reads the
        // fixture's m_world at the time of the draw.
        state.m_bones[0] = &m_world;
        state.m_boneCount = 1;
        m_part = new kz::graphics::PolygonMesh(nullptr, false);
        // These four numbers are what the tests later look for as the object colour in the shared
        // constants.
        m_part->setAtlasRect(0.1f, 0.2f, 0.3f, 0.4f);
        m_object = new kz::graphics::engine::MeshObject();
    }
    void TearDown() override
    {
        // Passes go before their shaders, and the services are withdrawn only after passes,
        // materials, meshes and constant buffers have been given up.
        for (ShaderRenderer* pass : m_passes)
            pass->release();
        for (Shader* shader : m_shaders)
            shader->release();
        // Buffers may be stored under the part with its object or under the part with a null
        // object, so both keys are released while the part and the object still exist.
        m_constants.releaseConstantBuffer(m_part, m_object);
        m_constants.releaseConstantBuffer(m_part, nullptr);
        for (int frame = 0; frame < 4; ++frame)
            m_constants.update();
        for (Material* material : m_materialsMade)
            material->release();
        m_object->release();
        m_part->release();
        m_constants.releasePooledBuffers();
        kz::unregisterService(kz::ServiceRenderStateCache);
        kz::unregisterService(kz::ServiceObjectConstantManager);
    }
    // The member registered under the name, over a shader of four layouts (or two for the
    // ghosts, whose buffer is layout 1).
    ShaderRenderer* pass(const char* name, size_t layouts = 4)
    {
        auto* shader = new Shader(kz::String("shaders/geometry.sd"));
        // Each pair is pixel registers, then vertex registers. Layout 1 holds the object
        // constants, layout 2 the pass's own transforms and layout 3 the pass extension. The 96
        // vertex registers of layout 2 have room for 24 bones of four registers; a ghost uses
        // layout 1, whose 16 registers take four bones.
        const int sizes[4][2] = {{15, 15}, {8, 16}, {4, 96}, {8, 8}};
        for (size_t i = 0; i < layouts; ++i)
            shader->getConstantBufferRanges().push_back({0, 0, sizes[i][0], sizes[i][1]});
        ShaderRenderer* made = m_materials.createShaderRenderer(kz::String(name).hash(), shader);
        EXPECT_NE(made, nullptr) << name;
        m_passes.push_back(made);
        // The shader is kept in its own list because the creating reference has to be released
        // separately, after the pass that uses it.
        m_shaders.push_back(shader);
        return made;
    }
    // A material with parameters of the given sizes (values 1, 2, 3, ...) and two textures.
    Material* material(const std::vector<std::pair<const char*, int>>& parameters)
    {
        auto* shader = new Shader(kz::String("shaders/material.sd"));
        // The counter runs on from one parameter to the next, so {"a", 2}, {"b", 4} gives a the
        // values 1, 2 and b the values 3 to 6. A value found in a register thus tells which
        // parameter and which component it came from.
        float next = 1.0f;
        for (const auto& [name, count] : parameters) {
            std::vector<float> values;
            for (int i = 0; i < count; ++i)
                values.push_back(next++);
            shader->getParameterTemplate()->addParameter(name, count, values.data(), 0.0f, 100.0f);
        }
        auto* made = new Material();
        made->setShader(shader);
        // The local reference is dropped once the material has the shader, so releasing the
        // material in TearDown is all the cleanup this pair needs.
        shader->release();
        made->setTexture(0, &m_textureA);
        made->setTexture(1, &m_textureB);
        m_materialsMade.push_back(made);
        return made;
    }
    // Returns the live register array by reference, so a test can refill it with -1 as well as
    // read it.
    std::vector<float>& vertexOf(ShaderConstantBuffer* buffer) { return static_cast<GeometryKeptBuffer*>(buffer)->m_vertex; }
    std::vector<float>& pixelOf(ShaderConstantBuffer* buffer) { return static_cast<GeometryKeptBuffer*>(buffer)->m_pixel; }
    // The cast is unchecked and holds only for members derived from SrGeometryBase. The ghost and
    // sky passes expose their buffer through getBuffer() instead.
    ShaderConstantBuffer* layout2(ShaderRenderer* renderer)
    {
        return static_cast<kz::graphics::SrGeometryBase*>(renderer)->getLayout2();
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    kz::ServiceRegistry m_registry;
    GeometryBindingCache m_cache;
    kz::graphics::engine::ObjectConstantManager m_constants;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    kz::graphics::engine::SceneRenderer m_scene{new kz::graphics::engine::VisibilityCullerMulti(nullptr)};
    Matrix<float> m_world;
    Matrix<float> m_bones[3];
    kz::graphics::PolygonMesh* m_part = nullptr;
    kz::graphics::engine::MeshObject* m_object = nullptr;
    kz::graphics::Texture m_textureA{0, "a", 4, 4, 2, nullptr, 0, 1};
    kz::graphics::Texture m_textureB{0, "b", 4, 4, 2, nullptr, 0, 1};
    std::vector<ShaderRenderer*> m_passes;
    std::vector<Shader*> m_shaders;
    std::vector<Material*> m_materialsMade;
};

TEST_F(GeometryPassesTest, EachMemberWritesItsTransforms)
{
    const auto& state = m_scene.getPassState();
    // The vectors are rows, so world stands to the left of view and the translation sits in the
    // last row. The expected products use the same Matrix multiplication as the engine type, so
    // what is tested is which matrices a member combines and where it puts them.
    const Matrix<float> wv = m_world * state.m_view;
    // Identity with only the world's translation, for the member that is expected to drop the
    // rotation and scale of m_world.
    Matrix<float> translation;
    translation.setIdentity();
    translation.m[3][0] = 7.0f, translation.m[3][1] = 8.0f, translation.m[3][2] = 9.0f;
    struct Case {
        const char* name;
        // (first register, floats) the pass buffer's vertex part must hold; pixel likewise.
        std::vector<std::pair<int, std::vector<float>>> vertex, pixel;
    };
    // Only the first three rows are compared for the member that also writes world-view after its
    // four registers of world-view-projection: 12 floats, registers 4 to 6.
    std::vector<float> wvRows = geometryFloatsOf(wv);
    wvRows.resize(12);
    // Each entry pairs a first register with the floats expected from there on. The tree, for
    // example, must have 0 in the first float of register 0, world in registers 1 to 4 and
    // world-view in registers 5 to 8.
    const std::vector<Case> cases = {
        {"GeometryDeferred", {{0, geometryFloatsOf(wv)}}, {}},
        {"GeometryDeferredVT", {{0, geometryFloatsOf(wv)}}, {}},
        {"GeometryDeferredVTQ", {{0, geometryFloatsOf(m_world * state.m_viewProjection)}, {4, wvRows}}, {}},
        {"GeometryDeferredWorldVT", {{0, geometryFloatsOf(translation)}}, {}},
        {"GeometryDeferredReflectionVT", {{0, geometryFloatsOf(wv)}}, {{0, geometryFloatsOf(state.m_inverseView)}}},
        {"GeometryDeferredReflectionVTQ", {{0, geometryFloatsOf(wv)}}, {{0, geometryFloatsOf(state.m_inverseView)}}},
        {"GeometryTree", {{0, {0.0f}}, {1, geometryFloatsOf(m_world)}, {5, geometryFloatsOf(wv)}}, {}},
    };
    Material* plain = material({{"a", 2}});
    for (const Case& c : cases) {
        ShaderRenderer* member = pass(c.name);
        member->setupObject(&m_scene, plain, m_object, m_part, 0, 0, 1, 0);
        ShaderConstantBuffer* buffer = layout2(member);
        ASSERT_NE(buffer, nullptr) << c.name;
        // The length compared comes from the expected list and not from a register count, because
        // the entries hold 1, 12 or 16 floats.
        for (const auto& [first, floats] : c.vertex)
            EXPECT_EQ(std::vector<float>(vertexOf(buffer).begin() + first * 4,
                                         vertexOf(buffer).begin() + first * 4 + long(floats.size())),
                      floats)
                << c.name << " vertex register " << first;
        for (const auto& [first, floats] : c.pixel)
            EXPECT_EQ(geometryRegisters(pixelOf(buffer), first, 4), floats) << c.name;
        EXPECT_EQ(m_cache.m_buffers.back()->getSlot(), 1) << c.name << ": the object constants bind last";
    }
    // The ghost keeps one buffer of layout 1.
    auto* ghost = static_cast<kz::graphics::SrGeometryGhost*>(pass("GeometryGhost", 2));
    // The ghost is drawn with a null material, so its setupObject has to work without parameters
    // or textures.
    ghost->setupObject(&m_scene, nullptr, m_object, m_part, 0, 0, 1, 0);
    ASSERT_NE(ghost->getBuffer(), nullptr);
    EXPECT_EQ(geometryRegisters(vertexOf(ghost->getBuffer()), 0, 4), geometryFloatsOf(wv));
}

TEST_F(GeometryPassesTest, SkinnedMembersWriteOnlyTheirBones)
{
    auto& state = m_scene.getPassState();
    // Three bones with different seeds (20, 30, 40), so a swapped or repeated bone shows up as a
    // mismatch.
    for (int i = 0; i < 3; ++i)
        state.m_bones[i] = &m_bones[i];
    state.m_boneCount = 3;
    Material* plain = material({{"a", 2}});
    for (const char* name : {"GeometryDeferredSkinned", "GeometryDeferredSkinnedVT", "GeometryDeferredReflectionSkinnedVT",
                             "GeometryGhostSkinned"}) {
        const bool ghost = std::string(name) == "GeometryGhostSkinned";
        ShaderRenderer* member = pass(name, ghost ? 2 : 4);
        member->setupObject(&m_scene, plain, m_object, m_part, 0, 0, 1, 0);
        // The two families keep their bone registers in different buffers: the ghost in its single
        // one, the others in layout 2.
        ShaderConstantBuffer* buffer =
            ghost ? static_cast<kz::graphics::SrGeometryGhost*>(member)->getBuffer() : layout2(member);
        ASSERT_NE(buffer, nullptr) << name;
        // Bone i takes registers 4 * i to 4 * i + 3, already multiplied by the view. The third
        // bone ends at register 11.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(geometryRegisters(vertexOf(buffer), 4 * i, 4), geometryFloatsOf(m_bones[i] * state.m_view)) << name << i;
        // The tail starts at register 12: four registers for the ghost and 84 for the others. It
        // still holds -1 only if the pass wrote as many bones as m_boneCount says and did not
        // clear or copy the full array. ASSERT stops at the first bad float instead of reporting
        // hundreds.
        for (float value : geometryRegisters(vertexOf(buffer), 12, int(buffer->getVertexRegisters()) - 12))
            ASSERT_EQ(value, -1.0f) << name << ": registers past the last bone stay";
    }
}

TEST_F(GeometryPassesTest, ObjectConstantsOfTheSharedAndTreeMembers)
{
    EXPECT_EQ(kz::String("windMul").hash(), kz::graphics::SrGeometryTree::kWindMulHash);
    ShaderRenderer* tree = pass("GeometryTree");
    // Asked for after a member has been made, since the shared buffer can still be null before
    // that.
    ShaderConstantBuffer* shared = kz::graphics::SrGeometryBase::getSharedObjectConstants();
    ASSERT_NE(shared, nullptr);
    // A 6-float block: the colour at floats 8-11, both factors 1.0.
    tree->setupObject(&m_scene, material({{"a", 2}, {"b", 4}}), m_object, m_part, 0, 0, 1, 0);
    EXPECT_EQ(std::vector<float>(pixelOf(shared).begin(), pixelOf(shared).begin() + 6),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // The colour begins at the first whole register after the parameters. Six floats reach into
    // register 1, so the colour lands in register 2; the two-float material below puts it in
    // register 1.
    EXPECT_EQ(geometryRegisters(pixelOf(shared), 2, 1), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    // Neither "windMul" nor "ao" is in this material, so both factors fall back to 1.0 and not to
    // zero.
    EXPECT_EQ(vertexOf(shared)[0], 1.0f);
    EXPECT_EQ(vertexOf(shared)[1], 1.0f);
    // Present parameters give their values.
    tree->setupObject(&m_scene, material({{"windMul", 1}, {"ao", 1}}), m_object, m_part, 0, 0, 1, 0);
    // In declaration order windMul is 1 and ao is 2, so the second factor now differs from its
    // fallback of 1.0.
    EXPECT_EQ(vertexOf(shared)[0], 1.0f);
    EXPECT_EQ(vertexOf(shared)[1], 2.0f);
    EXPECT_EQ(geometryRegisters(pixelOf(shared), 1, 1), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));

    // The plain shared members: the object colour in vertex register 0, the parameters in pixels.
    pass("GeometryDeferredVT")->setupObject(&m_scene, material({{"a", 3}}), m_object, m_part, 0, 0, 1, 0);
    // The same shared buffer is used again with another arrangement: the colour now replaces the
    // two tree factors in vertex register 0, and the pixel part starts with the three parameters.
    EXPECT_EQ(geometryRegisters(vertexOf(shared), 0, 1), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(std::vector<float>(pixelOf(shared).begin(), pixelOf(shared).begin() + 3), (std::vector<float>{1, 2, 3}));
}

TEST_F(GeometryPassesTest, MaterialTexturesUnlessAlreadyBound)
{
    Material* textured = material({{"a", 1}});
    auto* fourth = new kz::graphics::Texture(0, "d", 4, 4, 2, nullptr, 0, 1);
    textured->setTexture(3, fourth);
    // The material is the only holder left, so the texture goes when the material is released in
    // TearDown.
    fourth->release();
    struct Case {
        const char* name;
        uint32_t alreadyBound;
        std::vector<int> slots;
    };
    // The second value is the last argument of setupObject. 1 keeps the material's own textures
    // from being bound again, while 0x100 does not, so being non-zero is not enough. The
    // reflection member must bind slot 4 even then, and the plain VT member binds nothing at all.
    for (const Case& c : {Case{"GeometryDeferred", 0, {0, 1}}, Case{"GeometryDeferred", 1, {}},
                          Case{"GeometryDeferred", 0x100, {0, 1}}, Case{"GeometryDeferredSkinned", 1, {}},
                          Case{"GeometryDeferredReflectionVT", 1, {4}}, Case{"GeometryDeferredVT", 0, {}}}) {
        ShaderRenderer* member = pass(c.name);
        // The list is emptied after the member is made and before its draw, so the slots collected
        // below belong to this case alone.
        m_cache.m_textures.clear();
        member->setupObject(&m_scene, textured, m_object, m_part, 0, 0, 1, c.alreadyBound);
        std::vector<int> slots;
        for (const auto& bind : m_cache.m_textures) {
            EXPECT_EQ(bind.stage, kz::graphics::RenderStateCache::kStagePixel);
            slots.push_back(bind.slot);
        }
        EXPECT_EQ(slots, c.slots) << c.name << " bound " << c.alreadyBound;
    }
}

TEST_F(GeometryPassesTest, FlaggedKeyShareBuffersUnlessTheObjectHasItsOwn)
{
    Material* plain = material({{"a", 2}});
    auto* other = new kz::graphics::engine::MeshObject();
    struct Case {
        const char* name;
        uint16_t flags;
        bool shared;
    };
    for (const Case& c : {Case{"GeometryDeferredSkinnedVT", 0, true}, Case{"GeometryDeferredSkinnedVT", 0x4000, false},
                          Case{"GeometryDeferred", 0, false}}) {
        // A new part for each case gives new keys, so a buffer left from the previous case cannot
        // be found and mistaken for sharing.
        auto* part = new kz::graphics::PolygonMesh(nullptr, false);
        ShaderRenderer* member = pass(c.name);
        std::vector<ShaderConstantBuffer*> bound;
        // The same part is drawn with two objects. The object constants are bound last, so back()
        // is the buffer each object was given: the same pointer means the key left the object out.
        for (auto* object : {m_object, other}) {
            object->setFlags(c.flags);
            member->setupObject(&m_scene, plain, object, part, 0, 0, 1, 0);
            bound.push_back(m_cache.m_buffers.back());
        }
        EXPECT_EQ(bound[0] == bound[1], c.shared) << c.name << " " << c.flags;
        // Depending on the case the buffers lie under the two objects or under null, so all three
        // keys are released before the part whose address they are built from.
        m_constants.releaseConstantBuffer(part, m_object);
        m_constants.releaseConstantBuffer(part, other);
        m_constants.releaseConstantBuffer(part, nullptr);
        for (int frame = 0; frame < 4; ++frame)
            m_constants.update();
        part->release();
    }
    m_object->setFlags(0);
    other->release();
}

TEST_F(GeometryPassesTest, PassExtensionOnlyWithFourLayouts)
{
    ShaderRenderer* withExtension = pass("GeometryDeferredVTQ");
    ShaderConstantBuffer* extension = kz::graphics::SrGeometryBase::getSharedPassExtension();
    ASSERT_NE(extension, nullptr);
    // The extension is shared by the process and may hold what another test wrote, so it is set
    // back to -1 before the passes that must leave it alone.
    std::fill(vertexOf(extension).begin(), vertexOf(extension).end(), -1.0f);
    const kz::graphics::GeometryPassRecord record{&m_scene, 0.625f};
    // Two ways not to write the extension: a VTQ member whose shader has only three layouts, and
    // the VT member, which leaves it alone even with four.
    pass("GeometryDeferredVTQ", 3)->setupPass(&record, 0);
    pass("GeometryDeferredVT")->setupPass(&record, 0);
    EXPECT_EQ(vertexOf(extension)[0], -1.0f);
    withExtension->setupPass(&record, 0);
    // The eight vertex registers of layout 3 are filled completely: the world matrix in 0 to 3 and
    // the inverse view in 4 to 7.
    EXPECT_EQ(geometryRegisters(vertexOf(extension), 0, 4), geometryFloatsOf(m_world));
    EXPECT_EQ(geometryRegisters(vertexOf(extension), 4, 4), geometryFloatsOf(m_scene.getPassState().m_inverseView));
    EXPECT_EQ(pixelOf(extension)[0], 0.625f);
    EXPECT_EQ(m_cache.m_buffers.back(), extension);
}

} // namespace

// The sky passes over a shader whose per-object buffer has room for the whole sky block.
class SkyPassesTest : public GeometryPassesTest {
protected:
    ShaderRenderer* skyPass(const char* name)
    {
        auto* shader = new Shader(kz::String("shaders/sky.sd"));
        // Pixel registers, then vertex registers: layout 1 needs 11 for the sky block and has 12,
        // and layout 2 has the single register for the cloud offset.
        const int sizes[3][2] = {{15, 15}, {12, 12}, {1, 1}};
        for (const auto& size : sizes)
            shader->getConstantBufferRanges().push_back({0, 0, size[0], size[1]});
        ShaderRenderer* made = m_materials.createShaderRenderer(kz::String(name).hash(), shader);
        EXPECT_NE(made, nullptr) << name;
        // A null pass stays out of the list, because TearDown calls release() on each entry. The
        // shader is added in either case, so it is still released.
        if (made != nullptr) {
            m_passes.push_back(made);
        }
        m_shaders.push_back(shader);
        return made;
    }
    // Looks up the buffer under the key of part and object without making one, so it is null until
    // a draw has created it and is looked up afresh on each call.
    ShaderConstantBuffer* objectBuffer() { return m_constants.findConstantBuffer(m_part, m_object); }
    // Reduces the recorded binds to the final state of pixel slots 0 to 3: a later bind replaces
    // an earlier one, and a slot left alone stays null. Other stages and slots are ignored.
    std::vector<kz::graphics::Texture*> pixelTextures() const
    {
        std::vector<kz::graphics::Texture*> bound(4, nullptr);
        for (const auto& bind : m_cache.m_textures)
            if (bind.stage == kz::graphics::RenderStateCache::kStagePixel && bind.slot >= 0 && bind.slot < 4)
                bound[size_t(bind.slot)] = bind.texture;
        return bound;
    }
    kz::graphics::Texture m_textureC{0, "c", 4, 4, 2, nullptr, 0, 1};
};

TEST_F(SkyPassesTest, SkyBlockRegisterByRegisterAndTheCloudOffsetPerDraw)
{
    // Declared out of block order, without "groundColor" and with a one-float "fogColor":
    // what the material lacks reads as zeros. Values run 1, 2, 3, ... in declaration order.
    Material* sky = material({{"cloudUVOffset", 2}, {"satelliteColor", 4}, {"zenithColor", 4}, {"middleColor", 4},
                              {"horizonColor", 4}, {"horizonRamp", 1}, {"horizonHeight", 1}, {"horizonLevel", 1},
                              {"skyTexFadeOffset", 1}, {"skyUvMul", 1}, {"skyUvMul2", 1}, {"skyUvMulStars", 1},
                              {"cloudAlpha", 1}, {"cloudColMul", 1}, {"starColMul", 1}, {"satelliteUVMul", 1},
                              {"fogColor", 1}, {"satelliteGlareRadius", 1}, {"satelliteGlareRamp", 1},
                              {"satelliteGlareTransparency", 1}});
    sky->setTexture(2, &m_textureC);
    const float sun[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    std::copy(sun, sun + 4, m_scene.getPassState().m_sunColour);
    ShaderRenderer* pass = skyPass("Sky");
    ASSERT_NE(pass, nullptr);
    // alreadyBound set: the sky still binds its own three textures.
    pass->setupObject(&m_scene, sky, m_object, m_part, 0, 0, 1, 1);

    // Eleven registers in block order. cloudUVOffset took the values 1 and 2 and satelliteColor 3
    // to 6, so zenithColor starts at 7 although it comes first in the block. The absence of 1 and
    // 2 is deliberate: the cloud offset goes to the pass buffer.
    const std::vector<float> expected = {
        7, 8, 9, 10,          // zenith
        11, 12, 13, 14,       // middle
        15, 16, 17, 18,       // horizon
        0, 0, 0, 0,           // ground: missing
        19, 20, 21, 22,       // ramp, height, level, texture fade offset
        23, 24, 25, 26,       // cloud sizes, star size, cloud alpha
        27, 28, 29, 0,        // cloud brightness, star brightness, sun disc size
        3, 4, 5, 6,           // sun disc colour
        30, 0, 0, 0,          // fog colour: the one float it has
        31, 32, 33, 0,        // glare radius, ramp, transparency
        0.5f, 0.25f, 0.125f, 1.0f, // sun colour
    };
    ShaderConstantBuffer* buffer = objectBuffer();
    ASSERT_NE(buffer, nullptr);
    // The pixel and the vertex part each receive the complete block.
    EXPECT_EQ(geometryRegisters(pixelOf(buffer), 0, 11), expected);
    EXPECT_EQ(geometryRegisters(vertexOf(buffer), 0, 11), expected);
    auto* passBuffer = static_cast<kz::graphics::SrPassBase*>(pass)->getBuffer();
    ASSERT_NE(passBuffer, nullptr);
    EXPECT_EQ(pixelOf(passBuffer)[0], 1.0f);
    EXPECT_EQ(pixelOf(passBuffer)[1], 2.0f);
    EXPECT_EQ(vertexOf(passBuffer)[0], 1.0f);
    EXPECT_EQ(vertexOf(passBuffer)[1], 2.0f);
    EXPECT_EQ(pixelTextures(), (std::vector<kz::graphics::Texture*>{&m_textureA, &m_textureB, &m_textureC, nullptr}));
    ASSERT_GE(m_cache.m_buffers.size(), 2u);
    // The per-draw buffer with the cloud offset is bound first and the per-object block last.
    EXPECT_EQ(m_cache.m_buffers[m_cache.m_buffers.size() - 2], passBuffer);
    EXPECT_EQ(m_cache.m_buffers.back(), buffer);

    // A later draw moves the clouds but keeps the block built with the buffer.
    float* values = sky->getParameters()->getValues();
    // Float 0 is the first of cloudUVOffset; float 6 is the first of zenithColor, after 2 + 4
    // floats. Only the 40 may arrive: the pass buffer is written on each draw, while the block is
    // filled when its buffer is created, so the 99 is not picked up as long as that buffer lives.
    values[0] = 40.0f, values[6] = 99.0f;
    m_cache.m_textures.clear();
    pass->setupObject(&m_scene, sky, m_object, m_part, 0, 0, 2, 0);
    EXPECT_EQ(objectBuffer(), buffer);
    EXPECT_EQ(geometryRegisters(pixelOf(buffer), 0, 11), expected);
    EXPECT_EQ(pixelOf(passBuffer)[0], 40.0f);
    EXPECT_EQ(pixelTextures()[2], &m_textureC);
}

TEST_F(SkyPassesTest, SkyWithoutParametersAndMatteSkyParameters)
{
    // A material with none of the sky's parameters: a block of zeros but for the sun colour.
    Material* bare = material({{"other", 3}});
    std::fill(m_scene.getPassState().m_sunColour, m_scene.getPassState().m_sunColour + 4, 2.0f);
    ShaderRenderer* sky = skyPass("Sky");
    sky->setupObject(&m_scene, bare, m_object, m_part, 0, 0, 1, 0);
    // 44 floats are the eleven registers of the sky block. The sun colour comes from the pass
    // state and not from the material, so floats 40 to 43, register 10, are 2 even here.
    std::vector<float> zeros(44, 0.0f);
    std::fill(zeros.begin() + 40, zeros.end(), 2.0f);
    ASSERT_NE(objectBuffer(), nullptr);
    EXPECT_EQ(geometryRegisters(pixelOf(objectBuffer()), 0, 11), zeros);
    EXPECT_EQ(pixelOf(static_cast<kz::graphics::SrPassBase*>(sky)->getBuffer())[0], 0.0f);
    // The matte sky draws the same part and object and so uses the same key. The sky's buffer is
    // given up first, so that the matte block is not compared against old sky contents.
    m_constants.releaseConstantBuffer(m_part, m_object);
    m_constants.update();
    m_constants.update();

    // The matte sky: its material parameters in both parts, its first two textures.
    Material* matte = material({{"tint", 4}, {"fade", 2}});
    m_cache.m_textures.clear();
    ShaderRenderer* pass = skyPass("SkyMatte");
    // The matte sky has no per-draw values and therefore no buffer of its own; its parameters go
    // into the object's buffer alone.
    EXPECT_EQ(static_cast<kz::graphics::SrPassBase*>(pass)->getBuffer(), nullptr);
    pass->setupObject(&m_scene, matte, m_object, m_part, 0, 0, 1, 1);
    ShaderConstantBuffer* buffer = objectBuffer();
    ASSERT_NE(buffer, nullptr);
    // Six parameter floats end in the middle of register 1, and the rest of that register is
    // expected to be zeros, not the -1 the buffer started with.
    const std::vector<float> expected = {1, 2, 3, 4, 5, 6, 0, 0};
    EXPECT_EQ(geometryRegisters(pixelOf(buffer), 0, 2), expected);
    EXPECT_EQ(geometryRegisters(vertexOf(buffer), 0, 2), expected);
    EXPECT_EQ(pixelTextures(), (std::vector<kz::graphics::Texture*>{&m_textureA, &m_textureB, nullptr, nullptr}));
    EXPECT_EQ(m_cache.m_buffers.back(), buffer);
}

namespace {

// The water and post-mesh passes over a deferred renderer: its pass state, its fog and lighting
// materials and its reflection targets.
class WaterAndPostPassesTest : public GeometryPassesTest {
protected:
    using Deferred = kz::graphics::engine::SceneRendererDeferredX;

    void SetUp() override
    {
        // The base goes first: it registers the cache and the constant manager and fills the pass
        // state that is copied below.
        GeometryPassesTest::SetUp();
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textures), kz::ServiceTextureManager);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        // Built only after the texture and material managers are registered, and destroyed in
        // TearDown before they are unregistered.
        m_deferred = std::make_unique<Deferred>(160, 90);
        auto& state = m_deferred->getPassState();
        // The copy takes the matrices by value but the bone pointers as they are, so bone 0 is
        // still the fixture's m_world.
        state = m_scene.getPassState();
        // Target 0 is the depth texture the passes pick up: the water pass binds it at pixel slot
        // 2 and the post-mesh pass at slot 4.
        state.m_targets[0] = &m_depth;
        // The two shared buffers keep their contents from test to test, so they are set back to
        // -1. They are null as long as no pass has created them, which happens when one of these
        // tests runs first.
        for (ShaderConstantBuffer* shared : {kz::graphics::SrGeometryBase::getSharedObjectConstants(),
                                             kz::graphics::SrGeometryBase::getSharedPassExtension()})
            if (shared != nullptr) {
                std::fill(vertexOf(shared).begin(), vertexOf(shared).end(), -1.0f);
                std::fill(pixelOf(shared).begin(), pixelOf(shared).end(), -1.0f);
            }
    }
    void TearDown() override
    {
        // Teardown runs in the opposite order to SetUp, with the base last because it withdraws
        // the render state cache.
        m_deferred.reset();
        kz::unregisterService(kz::ServiceMaterialManager);
        kz::unregisterService(kz::ServiceTextureManager);
        GeometryPassesTest::TearDown();
    }
    // The pass over a shader whose pass buffer has room for the post-mesh block.
    ShaderRenderer* postPass(const char* name)
    {
        auto* shader = new Shader(kz::String("shaders/post.sd"));
        // Layout 2 has four vertex registers, exactly one matrix, and eight pixel registers, of
        // which the post-mesh block is checked up to register 6. Layout 3 has one pixel register
        // for the water record and no vertex part.
        const int sizes[4][2] = {{15, 15}, {8, 8}, {8, 4}, {1, 0}};
        for (const auto& size : sizes)
            shader->getConstantBufferRanges().push_back({0, 0, size[0], size[1]});
        ShaderRenderer* made = m_materials.createShaderRenderer(kz::String(name).hash(), shader);
        EXPECT_NE(made, nullptr) << name;
        m_passes.push_back(made);
        m_shaders.push_back(shader);
        return made;
    }
    // Gives one of the renderer's own materials a shader of the named parameters and values.
    void shape(Material* target, const std::vector<std::pair<const char*, std::vector<float>>>& parameters)
    {
        // A fatal assertion only leaves this helper, and the calling test carries on. It also
        // requires the helper to return void.
        ASSERT_NE(target, nullptr);
        auto* shader = new Shader(kz::String("shaders/environment.sd"));
        for (const auto& [name, values] : parameters)
            shader->getParameterTemplate()->addParameter(name, int32_t(values.size()), values.data(), 0.0f, 100.0f);
        target->setShader(shader);
        shader->release();
    }
    // Gives the texture bound last to a pixel slot since the list was cleared. Null means that
    // nothing was bound there, or that null was.
    kz::graphics::Texture* boundAt(int32_t slot) const
    {
        kz::graphics::Texture* found = nullptr;
        for (const auto& bind : m_cache.m_textures)
            if (bind.stage == kz::graphics::RenderStateCache::kStagePixel && bind.slot == slot)
                found = bind.texture;
        return found;
    }

    zvtest::CountingTextures m_textures;
    std::unique_ptr<Deferred> m_deferred;
    kz::graphics::Texture m_depth{0, "depth", 4, 4, 2, nullptr, 0, 1};
};

TEST_F(WaterAndPostPassesTest, WaterConstantsTexturesAndReflection)
{
    auto& state = m_deferred->getPassState();
    std::fill(state.m_sunColour, state.m_sunColour + 4, 1.0f);
    // 24 floats 1..24: the first 20 go to the pixel program, floats 13, 14, 18, 19 to the vertex one.
    Material* water = material({{"shallow", 4}, {"deep", 4}, {"foam", 4}, {"waves", 8}, {"extra", 4}});
    ShaderRenderer* pass = postPass("GeometryWater");
    ASSERT_NE(pass, nullptr);
    pass->setupObject(m_deferred.get(), water, m_object, m_part, 0, 0, 1, 0);

    ShaderConstantBuffer* buffer = layout2(pass);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(geometryRegisters(vertexOf(buffer), 0, 4), geometryFloatsOf(m_world * state.m_view));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(pixelOf(buffer)[size_t(i)], 0.18f);
    EXPECT_EQ(geometryRegisters(pixelOf(buffer), 1, 4), geometryFloatsOf(state.m_inverseView));
    ShaderConstantBuffer* shared = kz::graphics::SrGeometryBase::getSharedObjectConstants();
    ASSERT_NE(shared, nullptr);
    std::vector<float> first20;
    for (int i = 1; i <= 20; ++i)
        first20.push_back(float(i));
    EXPECT_EQ(geometryRegisters(pixelOf(shared), 0, 5), first20);
    // The material has 24 floats, but the copy stops after 20: float 20 still has the -1 from
    // SetUp.
    EXPECT_EQ(pixelOf(shared)[20], -1.0f);
    // The vertex part takes floats 13, 14, 18 and 19 counted from zero. The values count from one,
    // so these read 14, 15, 19 and 20.
    EXPECT_EQ(geometryRegisters(vertexOf(shared), 0, 1), (std::vector<float>{14, 15, 19, 20}));
    EXPECT_EQ(boundAt(0), &m_textureA);
    EXPECT_EQ(boundAt(1), &m_textureB);
    EXPECT_EQ(boundAt(2), &m_depth);
    EXPECT_EQ(m_cache.m_buffers.back(), shared);

    // Fewer than 20 floats: the rest are zeros; with the textures bound already the depth is not
    // bound again.
    m_cache.m_textures.clear();
    pass->setupObject(m_deferred.get(), material({{"shallow", 4}, {"deep", 2}}), m_object, m_part, 0, 0, 1, 1);
    // The shared buffer still holds the previous draw's values, so zeros here prove that the
    // missing floats are written and not merely skipped. The vertex part picks from the same
    // padded floats and becomes zero too.
    EXPECT_EQ(geometryRegisters(pixelOf(shared), 0, 2), (std::vector<float>{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(geometryRegisters(vertexOf(shared), 0, 1), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(boundAt(2), nullptr);

    // The record: the flag word bit for bit, the inverse screen size, the downward look; the
    // reflection target only with the flag set.
    ShaderConstantBuffer* extension = kz::graphics::SrGeometryBase::getSharedPassExtension();
    ASSERT_NE(extension, nullptr);
    for (const int32_t flag : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "reflection flag " << flag);
        m_cache.m_textures.clear();
        Deferred::WaterPassRecord record;
        record.m_renderer = m_deferred.get();
        record.m_reflectionFlag = flag;
        record.m_inverseWidth = 1.0f / 160.0f;
        record.m_inverseHeight = 1.0f / 90.0f;
        record.m_forwardDown = 0.25f;
        pass->setupPass(&record, 0);
        int32_t word = -1;
        // The flag is stored as integer bits in a float register, so the bytes are copied back:
        // integer 1 read as a float would be a tiny number, not 1.0. The word starts at -1, which
        // neither flag value matches.
        std::memcpy(&word, &pixelOf(extension)[0], 4);
        EXPECT_EQ(word, flag);
        EXPECT_EQ(std::vector<float>(pixelOf(extension).begin() + 1, pixelOf(extension).begin() + 4),
                  (std::vector<float>{1.0f / 160.0f, 1.0f / 90.0f, 0.25f}));
        EXPECT_EQ(m_cache.m_buffers.back(), extension);
        // Without the flag slot 4 must stay unbound; the list was cleared in this round, so a bind
        // from the other round cannot show up.
        EXPECT_EQ(boundAt(4), flag != 0 ? m_deferred->getTarget(Deferred::TargetReflection0) : nullptr);
    }
    EXPECT_NE(m_deferred->getReflectionTarget(), nullptr);
}

TEST_F(WaterAndPostPassesTest, PostMeshBlockFromTheFogAndLightingMaterials)
{
    auto& state = m_deferred->getPassState();
    state.m_projection.setIdentity();
    state.m_projection.m[2][2] = 1.001f;
    state.m_projection.m[3][2] = -0.1001f;
    const float sun[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    std::copy(sun, sun + 4, state.m_sunColour);
    shape(m_deferred->getLightingMaterial(), {{"ambientRefTop", {0.2f, 0.4f, 0.6f, 1.0f}}});
    // No "fogColor": its registers read as zeros.
    shape(m_deferred->getFogMaterial(),
          {{"fogFarDensity", {0.5f}}, {"fogExp", {10.0f}}, {"fogStartDist", {25.0f}}, {"fogSkyDensity", {0.25f}}});
    Material* glass = material({{"tint", 4}, {"fresnel", 2}});
    glass->setTexture(2, &m_depth);
    ShaderRenderer* pass = postPass("GeometryPost");
    ASSERT_NE(pass, nullptr);
    pass->setupObject(m_deferred.get(), glass, m_object, m_part, 0, 0, 1, 1);

    ShaderConstantBuffer* buffer = layout2(pass);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(geometryRegisters(vertexOf(buffer), 0, 4), geometryFloatsOf(m_world * state.m_view));
    EXPECT_EQ(geometryRegisters(pixelOf(buffer), 0, 4), geometryFloatsOf(state.m_inverseView));
    // Ambient is 1.5 times ambientRefTop plus 0.3 times the sun colour, per channel. Red gives 1.5
    // * 0.2 + 0.3 * 1.0 = 0.6, and green 0.6 + 0.15 = 0.75.
    const std::vector<float> ambient = {1.5f * 0.2f + 0.3f, 1.5f * 0.4f + 0.15f, 1.5f * 0.6f + 0.075f, 1.5f + 0.3f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(pixelOf(buffer)[size_t(16 + i)], ambient[size_t(i)]);
    // Register 5 begins with the two depth terms of the projection, [2][2] and [3][2], and ends
    // with fogStartDist in its fourth float.
    EXPECT_FLOAT_EQ(pixelOf(buffer)[20], 1.001f);
    EXPECT_FLOAT_EQ(pixelOf(buffer)[21], -0.1001f);
    EXPECT_NEAR(pixelOf(buffer)[22], -0.002f, 1e-5f);
    EXPECT_FLOAT_EQ(pixelOf(buffer)[23], 25.0f);
    // The fourth float is one minus fogSkyDensity: 1 - 0.25 = 0.75. The first three are the fog
    // colour, zero because the material does not have it.
    EXPECT_EQ(geometryRegisters(pixelOf(buffer), 6, 1), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.75f}));
    ShaderConstantBuffer* shared = kz::graphics::SrGeometryBase::getSharedObjectConstants();
    ASSERT_NE(shared, nullptr);
    // Unlike the water pass, this one copies just the six floats the material has and leaves the
    // rest of the register at -1.
    EXPECT_EQ(geometryRegisters(pixelOf(shared), 0, 2), (std::vector<float>{1, 2, 3, 4, 5, 6, -1, -1}));
    // The depth copy at PS 4, the material's textures from PS 1, whatever was bound before.
    EXPECT_EQ(boundAt(4), &m_depth);
    // The material's textures move up by one: its slots 0, 1 and 2 are bound at 1, 2 and 3. Slot 3
    // shows m_depth because the test made it the glass's third texture, independently of the depth
    // bound at 4.
    EXPECT_EQ(boundAt(1), &m_textureA);
    EXPECT_EQ(boundAt(2), &m_textureB);
    EXPECT_EQ(boundAt(3), &m_depth);
    EXPECT_EQ(boundAt(0), nullptr);
    ASSERT_GE(m_cache.m_buffers.size(), 2u);
    EXPECT_EQ(m_cache.m_buffers[m_cache.m_buffers.size() - 2], buffer);
    EXPECT_EQ(m_cache.m_buffers.back(), shared);

    // The values are read at every draw.
    *m_deferred->getFogMaterial()->getParameters()->findParameterValue(kz::String("fogSkyDensity").hash()) = 0.5f;
    pass->setupObject(m_deferred.get(), glass, m_object, m_part, 0, 0, 2, 1);
    // Float 27 is the fourth of register 6, now 1 - 0.5. The change arrives without a new buffer,
    // in contrast to the sky block.
    EXPECT_FLOAT_EQ(pixelOf(buffer)[27], 0.5f);
}

// The page-request, terrain and shadow members: each writes its transform (and register 4) into
// layout 2 and binds only the object constants its form has.
TEST_F(GeometryPassesTest, AuxiliaryMembersWriteTheirTransformsAndConstants)
{
    const auto& state = m_scene.getPassState();
    // The position of "color" is kept for the whole process, so one found in another test's
    // material would be used here unless it is reset.
    kz::graphics::SrGeometryAuxiliary::resetCachedColourOffset();
    // "color" comes after two floats, so its values are 3 to 6 at offset 2. A pass that assumed
    // offset 0 would write 1 to 4.
    Material* clip = material({{"diffuseColor", 2}, {"color", 4}});
    struct Case {
        const char* name;
        Matrix<float> transform;
        bool objectConstants;
    };
    // The two mesh shadow forms write the world matrix alone, while the page-request and terrain
    // shadow forms write it multiplied by the view-projection. Only the page-request form binds
    // object constants too.
    const Case cases[] = {
        {"GeometryShadow", m_world, false},
        {"GeometryShadowClip", m_world, false},
        {"GeometryDeferredVTPR", m_world * state.m_viewProjection, true},
        {"TerrainShadow", m_world * state.m_viewProjection, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderRenderer* made = pass(c.name);
        m_cache.m_buffers.clear();
        m_cache.m_textures.clear();
        made->setupObject(&m_scene, clip, m_object, m_part, 0, 0, 1, 0);
        const std::vector<float>& vertex = vertexOf(layout2(made));
        EXPECT_EQ(geometryRegisters(vertex, 0, 4), geometryFloatsOf(c.transform));
        // Layout 2, then the object constants of the forms that have them.
        ASSERT_EQ(m_cache.m_buffers.size(), c.objectConstants ? 2u : 1u);
        EXPECT_EQ(m_cache.m_buffers[0], layout2(made));
    }
    // "GeometryShadowClip": the material's "color" in register 4, its first texture to PS 0.
    ShaderRenderer* clipPass = pass("GeometryShadowClip");
    m_cache.m_textures.clear();
    clipPass->setupObject(&m_scene, clip, m_object, m_part, 0, 0, 1, 0);
    EXPECT_EQ(geometryRegisters(vertexOf(layout2(clipPass)), 4, 1), (std::vector<float>{3, 4, 5, 6}));
    // The material has two textures, but the clip form binds only the first.
    ASSERT_EQ(m_cache.m_textures.size(), 1u);
    EXPECT_EQ(m_cache.m_textures[0].slot, 0);
    EXPECT_EQ(m_cache.m_textures[0].texture, &m_textureA);
}

// The position of "color" is found once for the process: a first material without it leaves
// register 4 untouched for every later draw.
TEST_F(GeometryPassesTest, ShadowClipColourPositionIsFoundOnce)
{
    kz::graphics::SrGeometryAuxiliary::resetCachedColourOffset();
    ShaderRenderer* clipPass = pass("GeometryShadowClip");
    // Layout 2 already exists before the first draw, and its array is kept from map to map, so
    // this reference stays good for both draws below.
    std::vector<float>& vertex = vertexOf(layout2(clipPass));
    std::fill(vertex.begin(), vertex.end(), -1.0f);
    clipPass->setupObject(&m_scene, material({{"diffuseColor", 4}}), m_object, m_part, 0, 0, 1, 0);
    // -1 means that the search was made and found nothing; "diffuseColor" does not count as
    // "color". The result is remembered, so the second material is not searched although it has
    // the parameter.
    EXPECT_EQ(kz::graphics::SrGeometryAuxiliary::getCachedColourOffset(), -1);
    clipPass->setupObject(&m_scene, material({{"color", 4}}), m_object, m_part, 0, 0, 1, 0);
    EXPECT_EQ(geometryRegisters(vertex, 4, 1), (std::vector<float>{-1, -1, -1, -1}));
    // Clears the remembered miss, which would otherwise keep later tests in this process from
    // seeing register 4 written.
    kz::graphics::SrGeometryAuxiliary::resetCachedColourOffset();
}

// The page-request key keeps the skinned request form's buffer apart from the G-buffer form's;
// the terrain members only find the block's buffer, the request form the same one.
TEST_F(GeometryPassesTest, PageRequestAndTerrainBufferKeys)
{
    Material* plain = material({{"diffuseColor", 4}});
    ShaderRenderer* request = pass("GeometryDeferredSkinnedVTPR");
    ShaderRenderer* visible = pass("GeometryDeferredSkinnedVT");
    m_cache.m_buffers.clear();
    request->setupObject(&m_scene, plain, m_object, m_part, 0, 0, 1, 0);
    visible->setupObject(&m_scene, plain, m_object, m_part, 0, 0, 1, 0);
    // Each draw binds layout 2 and then its object constants, so entries 1 and 3 are the two
    // object buffers being compared.
    ASSERT_EQ(m_cache.m_buffers.size(), 4u);
    EXPECT_NE(m_cache.m_buffers[1], m_cache.m_buffers[3]);
    // Releases the request form's buffer under its own key, the part's address with the low bit
    // set, plus one: an address ending in 0x10 becomes 0x11 and then 0x12. TearDown releases only
    // the keys made from the plain address, so this one has to go here.
    m_constants.releaseConstantBuffer(reinterpret_cast<const void*>((reinterpret_cast<uintptr_t>(m_part) | 1u) + 1u), nullptr);

    auto* meshObject = new kz::graphics::engine::MeshObject();
    ShaderRenderer* terrain = pass("GeometryTerrain");
    ShaderRenderer* terrainRequest = pass("GeometryTerrainPR");
    m_cache.m_buffers.clear();
    terrain->setupObject(&m_scene, plain, meshObject, m_part, 0, 0, 1, 0);
    EXPECT_EQ(m_cache.m_buffers.size(), 1u) << "no block buffer: nothing but layout 2";
    EXPECT_EQ(m_constants.findConstantBuffer(m_part, meshObject), nullptr) << "the terrain member never makes one";
    // The test makes the block's buffer itself, because the terrain members only look it up. The
    // shader is that of the pass made last, the terrain request form, with layout 1 for the object
    // constants.
    ShaderConstantBuffer* block = m_constants.createShaderConstantBuffer(m_part, meshObject, m_shaders.back(), 1, false);
    ASSERT_NE(block, nullptr);
    for (ShaderRenderer* member : {terrain, terrainRequest}) {
        m_cache.m_buffers.clear();
        member->setupObject(&m_scene, plain, meshObject, m_part, 0, 0, 1, 0);
        // Both members now bind a second buffer and it is the same one, so the terrain request
        // form uses the plain key, unlike the skinned request form above.
        ASSERT_EQ(m_cache.m_buffers.size(), 2u);
        EXPECT_EQ(m_cache.m_buffers[1], block);
    }
    // The buffer is keyed by this object, so it is released before the object is.
    m_constants.releaseConstantBuffer(m_part, meshObject);
    for (int frame = 0; frame < 4; ++frame)
        m_constants.update();
    meshObject->release();
}

TEST(GeometryAuxiliaryRules, BackdropWindowOfTheDetailFocus)
{
    // With the focus at zero the window is centred: its offset is half of what the scale exceeds
    // one by, taken negative, (1 - 1.0753409) / 2 = -0.03767.
    const float focus[2] = {0.0f, 0.0f};
    float window[4] = {};
    kz::graphics::SrGeometryAuxiliary::backdropWindow(focus, window);
    EXPECT_NEAR(window[0], -0.03767f, 1e-5f);
    EXPECT_NEAR(window[1], -0.03767f, 1e-5f);
    EXPECT_FLOAT_EQ(window[2], 1.0753409f);
    EXPECT_FLOAT_EQ(window[3], 1.0753409f);
    // EXPECT_FLOAT_EQ allows a few units in the last place; comparing the bits pins the scale to
    // one exact float.
    uint32_t bits = 0;
    std::memcpy(&bits, &window[2], 4);
    EXPECT_EQ(bits, 0x3F89A4C5u);
}

// The screen-space passes' constant blocks.
TEST(ScreenSpacePasses, BlurWeightsOcclusionTermsAndCombineBlock)
{
    struct BlurCase {
        uint32_t direction;
        float ranges[4];
        float expected[8];
    };
    // Each range from a to b becomes the pair b / (b - a) and -1 / (b - a), a line that is 1 at a
    // and 0 at b. For 20 to 40 that is 2 and -0.05, and for 0.2 to 1 it is 1.25 and -1.25. The
    // last case has an empty range, 5 to 5, which must give 1 and 0 instead of a division by zero.
    // Direction 1 selects the first axis; 0x100 selects the second, just as 0 does.
    const BlurCase blurs[] = {
        {1, {20.0f, 40.0f, 0.2f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f, 2.0f, -0.05f, 1.25f, -1.25f}},
        {0x100, {20.0f, 40.0f, 0.2f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f, 2.0f, -0.05f, 1.25f, -1.25f}},
        {0, {0.0f, 10.0f, 5.0f, 5.0f}, {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, -0.1f, 1.0f, 0.0f}},
    };
    for (const BlurCase& c : blurs) {
        kz::graphics::RecordBilateralBlur record;
        record.m_direction = c.direction;
        std::copy(c.ranges, c.ranges + 4, record.m_ranges);
        // Left uninitialised, so fillBlock has to write each of the eight floats, including the
        // zeros.
        float block[8];
        kz::graphics::SrBilateralBlur::fillBlock(record, block);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(block[i], c.expected[i], 1e-6f) << "direction " << c.direction << " float " << i;
    }

    Matrix<float> projection;
    // The field of view is chosen so that the cotangent of its half is 1.5, which with an aspect
    // of 1 makes [0][0] equal to 1.5.
    projection.setProjection(2.0f * std::atan(1.0f / 1.5f), 1.0f, 0.5f, 50.0f);
    ASSERT_NEAR(projection.m[0][0], 1.5f, 1e-5f);
    float terms[11] = {};
    kz::graphics::SrSSAO::fillProjectionTerms(projection, terms);
    // These two follow from the 1.5: its reciprocal is 0.6667 and its half is 0.75.
    EXPECT_NEAR(terms[0], 0.6667f, 1e-4f);
    EXPECT_NEAR(terms[2], 0.75f, 1e-5f);
    EXPECT_NEAR(terms[3], 0.0f, 1e-6f);
    EXPECT_NEAR(terms[4], 0.5f, 1e-6f);
    EXPECT_NEAR(terms[5], 0.0f, 1e-6f);

    // A combine material of 10 floats: floats 10 to 12 stay zero; 4, 5 and 9 are scaled.
    auto* shader = new Shader(kz::String("shaders/combine.sd"));
    const float values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    shader->getParameterTemplate()->addParameter("combine", 10, values, 0.0f, 100.0f);
    auto* combine = new Material();
    combine->setShader(shader);
    shader->release();
    kz::graphics::engine::Camera camera;
    camera.setFieldOfView(1.0f);
    camera.setAspectFactor(1.0f);
    camera.setNear(0.5f);
    camera.setFar(50.0f);
    // The matrices are rebuilt after the four setters, since the block is compared with the
    // projection that getProjection() returns.
    camera.updateMatrices();
    kz::graphics::RecordPostEffect record;
    record.m_material = combine;
    record.m_camera = &camera;
    record.m_tint[0] = 0.1f, record.m_tint[1] = 0.2f, record.m_tint[2] = 0.3f;
    record.m_underwater = 0.25f;
    record.m_time = 12.5f;
    float block[kz::graphics::SrPostEffect::kPixelFloats];
    kz::graphics::SrPostEffect::fillPixelBlock(record, block);
    // Floats 4 and 5 are multiplied by 8 (5 to 40, 6 to 48) and float 9 by 2 (10 to 20). Floats 10
    // to 12 lie past the material's ten values and read as zeros, and the tint follows in 13 to
    // 15.
    const float expected[16] = {1, 2, 3, 4, 40, 48, 7, 8, 9, 20, 0, 0, 0, 0.1f, 0.2f, 0.3f};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(block[i], expected[i]) << "float " << i;
    EXPECT_FLOAT_EQ(block[20], camera.getProjection().m[2][2]);
    // Compared with a tolerance, unlike the projection term above, which is expected to be a plain
    // copy.
    EXPECT_NEAR(block[22], 0.5f, 1e-5f) << "the near distance";
    EXPECT_FLOAT_EQ(block[23], 0.25f);
    EXPECT_FLOAT_EQ(block[24], 12.5f);
    combine->release();
}

// The noise of the occlusion pass is the engine generator's sequence from its default seed, the
// same in every run.
TEST(ScreenSpacePasses, OcclusionNoiseFromTheDefaultSeed)
{
    constexpr int kSize = kz::graphics::SrSSAO::kNoiseSize;
    // Filled with 0xEE so that bytes the function leaves alone can be told from bytes it sets to
    // zero.
    std::vector<uint8_t> texels(size_t(kSize) * 160, 0xEE);
    kz::graphics::SrSSAO::fillNoise(texels.data(), 160);
    // A second generator with the default seed replays the sequence. It matches only if the
    // numbers are drawn in the same order: row by row, and for each texel the angle around the
    // axis first, then the elevation.
    kz::Random random;
    // The single-precision pi widened to double, which differs slightly from the double-precision
    // constant.
    const double pi = double(3.1415927f);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // The angle runs from 0 to just under two pi in steps of a thousandth of a turn, the
            // elevation from -pi/2 to just under pi/2. Both are narrowed to float before the sines
            // are taken.
            const double a = double(float(double(random.nextInt(1000)) / 1000.0 * 2.0 * pi));
            const double e = double(float(double(random.nextInt(1000)) / 1000.0 * pi - pi / 2.0));
            const double d[3] = {std::sin(a) * std::cos(e), std::cos(a) * std::cos(e), std::sin(e)};
            const uint8_t* texel = &texels[size_t(y) * 160 + size_t(x) * 4];
            // A component from -1 to 1 is mapped to 0 to 255 and truncated, so 0 becomes 127.5 and
            // then 127. A difference of one is accepted, because a tiny rounding difference can
            // tip the truncation.
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(texel[c], int((double(float(d[c])) * 0.5 + 0.5) * 255.0), 1) << x << ", " << y;
            // The fourth byte must be written as zero; if it were skipped it would still be 0xEE.
            ASSERT_EQ(texel[3], 0);
        }
    // The row pitch is kept: the bytes past each row are not written.
    EXPECT_EQ(texels[128], 0xEE);
}

} // namespace
