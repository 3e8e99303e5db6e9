/*
 * Tests the particle renderer without a device: pools of particles or billboards are filled into
 * it, and the packed vertices, batches, sorted indices and recorded draw calls are compared with
 * values worked out by hand. Pools registered with addPool are consumed by fill, which writes one
 * slot of a ring of four; publish then makes that slot the one the passes draw. renderExport has
 * to come before renderExpanded, because the second pass draws the points the first one streamed
 * out. The fixture shares a recording log between the passes, and its camera is set so that a
 * particle's sort key is simply its z.
 */
#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLWParticlePool.h"
#include "kz/graphics/engine/world/kzWinDX11ParticleRenderer.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "tests/kz/graphics/engine/world/WorldTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

using kz::Vector3;
using kz::graphics::WinDX11ParticleRenderer;
using kz::graphics::engine::Billboard;
using kz::graphics::engine::BillboardPool;
using kz::graphics::engine::LWParticlePool;
using kz::graphics::engine::Particle;
using kz::graphics::engine::ParticlePool;
using worldtest::Call;

// The deleter gives a pool back through its own release() instead of delete, so a PoolPtr holds it
// for the length of a test while the renderer gets a raw pointer.
struct PoolRelease {
    void operator()(ParticlePool* pool) const { pool->release(); }
};
using PoolPtr = std::unique_ptr<ParticlePool, PoolRelease>;

// A pool of `slots` particles, the first `visible` of them drawable at z = 1 + i / 1000.
PoolPtr particlePool(int32_t slots, int32_t visible, uint8_t flags = 0)
{
    // Every slot is allocated, including those past the visible count. Size 0 keeps a slot
    // occupied but undrawn, which lets a test set the slot count and the number of written
    // vertices separately.
    PoolPtr pool(new LWParticlePool());
    pool->setMaxParticles(slots);
    pool->m_flags = flags;
    for (int32_t i = 0; i < slots; ++i) {
        Particle* particle = pool->allocateParticle();
        particle->m_position = Vector3<float>(0.0f, 0.0f, 1.0f + float(i) / 1000.0f);
        particle->m_size = i < visible ? 1.0f : 0.0f;
        std::fill_n(particle->m_colour, 4, 1.0f);
    }
    return pool;
}

// Tells the recording pass how large a shader's constants record is, going by the shader's name.
// The search is for lower-case "expansion" because the names are held in lower case, as in
// shaders/billboardexpansionrenderps.sd; the export shaders fall through to the plain float block.
size_t particleRecordSize(const kz::graphics::Shader& shader)
{
    const std::string name = shader.getName().getName().getData();
    return name.find("expansion") != std::string::npos ? sizeof(WinDX11ParticleRenderer::ExpansionRecord)
                                                        : WinDX11ParticleRenderer::kConstantFloats * sizeof(float);
}

// Holds one renderer of each kind over the same recording services. Members are destroyed in
// reverse order, so the renderers go before the services and the registry declared above them;
// keep that order when adding members.
class ParticleDrawing : public testing::Test {
protected:
    void SetUp() override
    {
        // The hook is static and outlives the test, so TearDown sets it back to null; otherwise
        // later tests using the recording pass would inherit this size rule.
        worldtest::RecordingPass::s_recordSize = particleRecordSize;
        m_particles = std::make_unique<WinDX11ParticleRenderer>(false);
        m_billboards = std::make_unique<WinDX11ParticleRenderer>(true);
        // The camera looks along +z from z = 0: a particle's key is its z.
        for (auto* renderer : {m_particles.get(), m_billboards.get()})
            renderer->setCamera(Vector3<float>(0.0f, 0.0f, 1.0f), 0.0f, Vector3<float>(0.0f, 0.0f, 0.0f));
    }
    void TearDown() override { worldtest::RecordingPass::s_recordSize = nullptr; }

    // Registers the pools in list order, fills, and returns how many vertices were written. The
    // published index already names the slot just filled, before publish() is called, so tests
    // that only look at vertices or batches need no publish.
    int32_t fillWith(WinDX11ParticleRenderer& renderer, std::initializer_list<ParticlePool*> pools)
    {
        for (ParticlePool* pool : pools)
            renderer.addPool(pool);
        renderer.fill();
        EXPECT_EQ(renderer.getPoolCount(), 0) << "the fill consumes the registration";
        return renderer.getVertexCount(renderer.getPublishedIndex());
    }
    // The raw 32-bit words of the slot filled last, nine to a vertex, so vertex 0 is words 0 to 8.
    const uint32_t* lastVertices(const WinDX11ParticleRenderer& renderer) const
    {
        return renderer.getVertices(renderer.getPublishedIndex());
    }

    kz::ServiceRegistry m_registry;
    worldtest::WorldServices m_services;
    std::unique_ptr<WinDX11ParticleRenderer> m_particles;
    std::unique_ptr<WinDX11ParticleRenderer> m_billboards;
};

// Pools are taken from the last registered to the first, each only when all its slots fit below
// 16384 vertices.
TEST_F(ParticleDrawing, PoolsAreTakenOnlyWhenAllTheirSlotsFit)
{
    // 20000 slots can't fit below 16384 even in an empty buffer, so the pool is skipped whole
    // rather than cut short.
    PoolPtr huge = particlePool(20000, 20000);
    EXPECT_EQ(fillWith(*m_particles, {huge.get()}), 0);

    struct Case {
        int32_t firstWrote;
        int32_t expected;
    };
    // The pool registered last goes first. Its 10000 slots decide whether it fits, but only the
    // vertices it wrote count against the next pool: after 6383 the second reaches 16383 and is
    // taken, after 6384 it would reach exactly 16384 and is left out. In the third case the first
    // pool writes nothing and the second still gives its 10000.
    for (const Case& c : {Case{6383, 6383 + 10000}, Case{6384, 6384}, Case{0, 10000}}) {
        SCOPED_TRACE(c.firstWrote);
        PoolPtr second = particlePool(10000, 10000);
        PoolPtr first = particlePool(10000, c.firstWrote);
        EXPECT_EQ(fillWith(*m_particles, {second.get(), first.get()}), c.expected);
    }
}

TEST_F(ParticleDrawing, FaintTinyAndBehindParticlesAreLeftOut)
{
    struct Case {
        bool billboard;
        float alpha;
        float size;
        float z;
        bool drawn;
    };
    // The alpha limit differs by kind: a particle is dropped at 0.0005 and kept at 0.002, a
    // billboard dropped at 0.005 and kept at 0.02. A centre exactly on the camera plane, z = 0, is
    // dropped like one behind it.
    const Case cases[] = {
        {false, 0.0005f, 1.0f, 5.0f, false}, {false, 0.002f, 1.0f, 5.0f, true},  {false, 1.0f, 0.0000005f, 5.0f, false},
        {false, 1.0f, 1.0f, 0.0f, false},    {false, 1.0f, 1.0f, -1.0f, false},  {true, 0.005f, 1.0f, 5.0f, false},
        {true, 0.02f, 1.0f, 5.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.billboard ? "billboard" : "particle") << " alpha " << c.alpha << " size "
                                        << c.size << " z " << c.z);
        PoolPtr pool(c.billboard ? static_cast<ParticlePool*>(new BillboardPool()) : new LWParticlePool());
        Particle* particle = pool->allocateParticle();
        particle->m_position = Vector3<float>(0.0f, 0.0f, c.z);
        particle->m_size = c.size;
        particle->m_colour[3] = c.alpha;
        WinDX11ParticleRenderer& renderer = c.billboard ? *m_billboards : *m_particles;
        fillWith(renderer, {pool.get()});
        // Billboards are counted by their indices, which is what their export pass draws through;
        // particles are counted by their vertices.
        const int32_t drawn = c.billboard ? renderer.getIndexedCount(renderer.getPublishedIndex())
                                          : renderer.getVertexCount(renderer.getPublishedIndex());
        EXPECT_EQ(drawn, c.drawn ? 1 : 0);
    }

    // A pool flagged not drawn gives nothing.
    PoolPtr stopped = particlePool(3, 3, ParticlePool::kFlagNotDrawn);
    EXPECT_EQ(fillWith(*m_particles, {stopped.get()}), 0);
}

TEST_F(ParticleDrawing, StretchedEndsBehindThePlaneAndRotationOverStretch)
{
    struct Case {
        float velocityZ;
        bool drawn;
    };
    // The stretch reaches both ways from the centre at z = 5, so velocities -10 and 10 each put
    // one end at -5 and the particle is dropped. With -4 the ends are at 1 and 9. With -5 the near
    // end is at 0 and it is still drawn: an end may touch the plane, though a centre may not.
    for (const Case& c : {Case{-10.0f, false}, Case{10.0f, false}, Case{-4.0f, true}, Case{-5.0f, true}}) {
        SCOPED_TRACE(c.velocityZ);
        PoolPtr pool = particlePool(1, 1, ParticlePool::kFlagStretched);
        Particle* particle = pool->getSlot(0);
        particle->m_position = Vector3<float>(0.0f, 0.0f, 5.0f);
        particle->m_velocity = Vector3<float>(1.0f, 0.0f, c.velocityZ);
        particle->m_channels[Particle::kChannelStretch] = 1.0f;
        ASSERT_EQ(fillWith(*m_particles, {pool.get()}), c.drawn ? 1 : 0);
        if (!c.drawn)
            continue;
        const uint32_t* vertex = lastVertices(*m_particles);
        // For a stretched particle the words from 4 on carry the stretch vector, here x = 1 and z
        // = the velocity's z at stretch 1. Mode 2 selects the stretch export shader.
        EXPECT_EQ(std::bit_cast<float>(vertex[4]), 1.0f);
        EXPECT_EQ(std::bit_cast<float>(vertex[6]), c.velocityZ);
        EXPECT_EQ(m_particles->getBatches(m_particles->getPublishedIndex())[0].m_shaderMode, 2);
    }

    // Both flags: the rotate shader, the rotation in word 4, whatever the stretch reaches.
    PoolPtr both = particlePool(1, 1, ParticlePool::kFlagStretched | ParticlePool::kFlagRotating);
    // The pool put this particle at z = 1, so a stretch of -100 would end far behind the plane and
    // drop it if the stretch flag decided. Rotation wins, so the end test doesn't apply.
    both->getSlot(0)->m_velocity = Vector3<float>(0.0f, 0.0f, -100.0f);
    both->getSlot(0)->m_channels[Particle::kChannelStretch] = 1.0f;
    both->getSlot(0)->m_channels[Particle::kChannelRotation] = 0.75f;
    ASSERT_EQ(fillWith(*m_particles, {both.get()}), 1);
    const uint32_t* vertex = lastVertices(*m_particles);
    EXPECT_EQ(std::bit_cast<float>(vertex[4]), 0.75f);
    EXPECT_EQ(vertex[5], 0u);
    EXPECT_EQ(m_particles->getBatches(m_particles->getPublishedIndex())[0].m_shaderMode, 1);
}

TEST_F(ParticleDrawing, VertexWords)
{
    struct ColourCase {
        float value;
        uint32_t byte;
    };
    // A channel is scaled by 255 and truncated: 0.5 gives 127.5 and so 127, 0.999 gives 254.
    // Values outside 0 to 1 and NaN all give 255, even a slightly negative one.
    const ColourCase colours[] = {{1.0f, 255}, {0.5f, 127}, {0.999f, 254}, {0.0f, 0}, {-0.1f, 255}, {1.01f, 255}, {NAN, 255}};
    for (const ColourCase& c : colours) {
        const float rgba[4] = {c.value, 0.0f, 1.0f, c.value};
        // The first channel lands in the lowest byte and alpha in the highest. The fixed 0 and 1
        // in the middle channels give 0x00 and 0xFF, which would show up any swap of the order.
        EXPECT_EQ(WinDX11ParticleRenderer::packColour(rgba), c.byte | 0xFF0000u | c.byte << 24) << c.value;
    }
    struct HalfCase {
        float value;
        uint16_t half;
    };
    // Ties round to the even half: 1 + 1/2048 lies midway between 0x3C00 and 0x3C01 and goes down,
    // 1 + 3/2048 lies midway between 0x3C01 and 0x3C02 and goes up. 65519 still rounds to the
    // largest finite half, 65504; from 65520 the result is 0x7FFF or 0xFFFF by sign, not the
    // infinity pattern 0x7C00. 1e-8 is too small for the least subnormal and becomes 0.
    const HalfCase halves[] = {{1.0f, 0x3C00},     {-2.0f, 0xC000},     {0.1f, 0x2E66},   {1.0f + 1.0f / 2048.0f, 0x3C00},
                               {1.0f + 3.0f / 2048.0f, 0x3C02}, {65504.0f, 0x7BFF}, {65519.0f, 0x7BFF}, {65520.0f, 0x7FFF},
                               {-70000.0f, 0xFFFF}, {1e-8f, 0x0000}};
    for (const HalfCase& c : halves)
        EXPECT_EQ(WinDX11ParticleRenderer::packHalf(c.value), c.half) << c.value;

    // A particle's nine words.
    PoolPtr pool = particlePool(1, 1);
    Particle* particle = pool->getSlot(0);
    particle->m_position = Vector3<float>(1.0f, 2.0f, 3.0f);
    particle->m_size = 0.5f;
    particle->m_frame = 0.25f;
    const float colour[4] = {1.0f, 0.5f, 0.0f, 0.2f};
    std::copy_n(colour, 4, particle->m_colour);
    fillWith(*m_particles, {pool.get()});
    const uint32_t* words = lastVertices(*m_particles);
    // Position, then size, then three words that stay 0 for a particle neither stretched nor
    // rotating, then the frame; the packed colour follows as word 8.
    const float floats[8] = {1.0f, 2.0f, 3.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.25f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::bit_cast<float>(words[i]), floats[i]) << i;
    EXPECT_EQ(words[8], WinDX11ParticleRenderer::packColour(colour));

    // A billboard's: halves of pivot and scaled size, the facing direction, the frame byte.
    PoolPtr simple(new BillboardPool());
    auto* billboard = static_cast<Billboard*>(simple->allocateParticle());
    billboard->m_position = Vector3<float>(3.0f, 7.0f, 4.0f);
    billboard->m_size = 2.0f;
    billboard->m_height = 70000.0f;
    billboard->m_pivotX = 0.5f;
    billboard->m_pivotY = -1.0f;
    // Alpha is set only so that the billboard passes the visibility limit; the colour written to
    // the vertex is the packed one below.
    billboard->m_colour[3] = 1.0f;
    billboard->m_frame = 261.0f;
    billboard->m_packedColor = 0x11223344u;
    billboard->m_packedMaterial = 0x55667788u;
    billboard->m_packedTransmission = 0xAABBCCDDu;
    fillWith(*m_billboards, {simple.get()});
    const uint32_t* b = lastVertices(*m_billboards);
    // Pivot x, 0.5, is in the low half and pivot y, -1, in the high half. In the next word the low
    // half is the height, which is beyond the half range and so 0x7FFF, and the high half is the
    // width, 2.0 or 0x4000.
    EXPECT_EQ(b[3], 0x3800u | 0xBC00u << 16);
    EXPECT_EQ(b[4], 0x7FFFu | 0x4000u << 16);
    // From (3, 7, 4) to the view point (0, 0, 0) with y dropped: (-0.6, 0, -0.8).
    EXPECT_EQ(b[5], uint32_t(int((1.0f - 0.6f) * 0.5f * 255.0f)) | 127u << 8 | uint32_t(int((1.0f - 0.8f) * 0.5f * 255.0f)) << 16);
    EXPECT_EQ(b[6], 0x11223344u);
    EXPECT_EQ(b[7], 0x55667788u);
    // The frame is cut to a byte, 261 - 256 = 5, and replaces the top byte 0xAA of the packed
    // transmission.
    EXPECT_EQ(b[8], 0x05BBCCDDu);
    const auto& batch = m_billboards->getBatches(m_billboards->getPublishedIndex());
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].m_shaderMode, 0);
    EXPECT_EQ(batch[0].m_count, 1);
}

TEST_F(ParticleDrawing, IndicesRunInAscendingKeyOrder)
{
    // With one pool and every particle drawn, vertex i comes from slot i, so the sorted indices
    // can be compared directly with sorted slot numbers. All depths are at least 0.5, ahead of the
    // plane; a dropped particle would shift the numbering.
    PoolPtr pool = particlePool(3000, 3000);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> depth(0.5f, 50.0f);
    std::vector<float> keys;
    for (int32_t i = 0; i < 3000; ++i) {
        // Ties among the first hundred keep their order.
        const float z = i < 100 ? 2.0f : depth(random);
        pool->getSlot(i)->m_position = Vector3<float>(0.0f, 0.0f, z);
        keys.push_back(z);
    }
    ASSERT_EQ(fillWith(*m_particles, {pool.get()}), 3000);
    std::vector<uint16_t> expected(3000);
    std::iota(expected.begin(), expected.end(), uint16_t(0));
    // A stable sort is the reference because equal keys must keep their vertex order, as the
    // hundred particles at z = 2 check.
    std::stable_sort(expected.begin(), expected.end(), [&](uint16_t a, uint16_t b) { return keys[a] < keys[b]; });
    const uint16_t* indices = m_particles->getIndices(m_particles->getPublishedIndex());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), indices));
}

TEST_F(ParticleDrawing, TheRingOfFourAndPublish)
{
    PoolPtr pool = particlePool(2, 2);
    EXPECT_EQ(m_particles->getDrawIndex(), -1);
    // Nothing published: the passes draw nothing.
    m_particles->renderExport(&m_services.m_renderer, nullptr, false);
    m_particles->renderExpanded(&m_services.m_renderer, false);
    EXPECT_TRUE(m_services.m_log.empty());
    for (int32_t frame = 0; frame < 6; ++frame) {
        // Six frames go once round the ring and on: slots 0, 1, 2, 3, 0, 1. Between fill and
        // publish the draw index still names the previous frame's slot, so filling never touches
        // the slot being drawn.
        EXPECT_EQ(m_particles->getWriteIndex(), frame % 4);
        fillWith(*m_particles, {pool.get()});
        EXPECT_EQ(m_particles->getPublishedIndex(), frame % 4);
        EXPECT_EQ(m_particles->getDrawIndex(), frame == 0 ? -1 : (frame - 1) % 4) << "publish comes between frames";
        m_particles->publish();
        EXPECT_EQ(m_particles->getDrawIndex(), frame % 4);
    }
}

// The export pass: stream output into its buffer, the batches as points with their constants; the
// expansion pass: the sorted indices (particles) or the exported points (billboards).
TEST_F(ParticleDrawing, ExportAndExpansionPasses)
{
    PoolPtr lit = particlePool(3, 3);
    lit->m_lightingMultiplier = 0.5f;
    PoolPtr rotating = particlePool(2, 2, ParticlePool::kFlagRotating);
    rotating->m_lightingMultiplier = 0.1f;
    rotating->getSlot(0)->m_position.z = 0.5f;
    fillWith(*m_particles, {lit.get(), rotating.get()});
    m_particles->publish();
    m_particles->renderExport(&m_services.m_renderer, nullptr, false);

    // This is a reference to the live log, so after each m_log.clear() the same name shows the
    // calls of the next pass.
    const auto& log = m_services.m_log;
    // One begin, then bind, setup and draw for each of the two batches, then one end: 1 + 2 * 3 +
    // 1 = 8. Batch b therefore has its calls at 1 + 3b, 2 + 3b and 3 + 3b.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0].m_kind, Call::BeginStreamOutput);
    EXPECT_EQ(log[0].m_vertices, m_particles->getStreamOutputBuffer());
    EXPECT_TRUE(worldtest::kept(m_particles->getStreamOutputBuffer()).m_streamOutput);
    // The rotating pool was registered last, so it is the first batch.
    const kz::graphics::Shader* shaders[2] = {m_particles->getExportShader(1), m_particles->getExportShader(0)};
    // Constant 5 is an on/off flag taken from the lighting multiplier: 0.1 leaves it at 0 and 0.5
    // sets it to 1. The multiplier itself isn't written there.
    const float litFlags[2] = {0.0f, 1.0f};
    const uint32_t firsts[2] = {0, 2};
    const uint32_t counts[2] = {2, 3};
    for (size_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(log[1 + 3 * b].m_kind, Call::Bind);
        EXPECT_EQ(log[1 + 3 * b].m_shader, shaders[b]);
        ASSERT_EQ(log[2 + 3 * b].m_kind, Call::SetupPass);
        const auto constants = log[2 + 3 * b].record<std::array<float, 16>>();
        EXPECT_EQ(constants[5], litFlags[b]);
        for (int i = 8; i < 16; ++i)
            EXPECT_EQ(constants[size_t(i)], 0.0f);
        const Call& draw = log[3 + 3 * b];
        EXPECT_EQ(draw.m_kind, Call::Draw);
        EXPECT_EQ(draw.m_vertices, m_particles->getExportBuffer());
        EXPECT_EQ(draw.m_primitive, kz::graphics::PrimitivePointList);
        EXPECT_EQ(draw.m_start, firsts[b]);
        EXPECT_EQ(draw.m_count, counts[b]);
    }
    EXPECT_EQ(log[7].m_kind, Call::EndStreamOutput);
    EXPECT_EQ(m_particles->getStreamOutputBuffer()->getUsedCount(), 5u);
    const auto& exported = worldtest::kept(m_particles->getExportBuffer()).m_bytes;
    // Nine words of four bytes make 36 bytes a vertex, so this compares all five vertices with
    // what the fill packed.
    EXPECT_EQ(std::memcmp(exported.data(), lastVertices(*m_particles), 5 * 36), 0);

    m_services.m_log.clear();
    m_particles->renderExpanded(&m_services.m_renderer, false);
    // Bind, setup and a single indexed draw: both batches share one draw because the index order
    // mixes particles from different pools.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].m_shader, m_particles->getExpansionShader(false));
    EXPECT_EQ(log[1].record<WinDX11ParticleRenderer::ExpansionRecord>().m_table, m_particles->getTableTexture());
    EXPECT_EQ(log[2].m_kind, Call::DrawIndexed);
    EXPECT_EQ(log[2].m_vertices, m_particles->getStreamOutputBuffer());
    EXPECT_EQ(log[2].m_count, 5u);
    const uint16_t* sorted = m_particles->getIndexBuffer()->lock(kz::graphics::IndexBuffer::LockRead);
    ASSERT_NE(sorted, nullptr);
    // Keys: rotating 0.5, 1.001; lit 1, 1.001, 1.002.
    const uint16_t order[5] = {0, 2, 1, 3, 4};
    // Vertices 0 and 1 are the rotating pool's and 2 to 4 the lit pool's. Vertices 1 and 3 tie at
    // 1.001, and the lower one comes first even across pools.
    EXPECT_TRUE(std::equal(order, order + 5, sorted));

    // Billboards: an indexed point draw per batch, the main and the shadow constants.
    PoolPtr single(new BillboardPool());
    PoolPtr set(new BillboardPool());
    // The mesh type clears constant 4, which is 1 for the default type. This pool is registered
    // first, so it becomes the second batch, hence flags of 1 then 0.
    static_cast<BillboardPool*>(set.get())->m_poolType = BillboardPool::kTypeMesh;
    for (ParticlePool* pool : {single.get(), set.get()}) {
        Particle* billboard = pool->allocateParticle();
        billboard->m_position = Vector3<float>(0.0f, 0.0f, 4.0f);
        billboard->m_size = 1.0f;
        billboard->m_colour[3] = 1.0f;
    }
    fillWith(*m_billboards, {set.get(), single.get()});
    m_billboards->publish();
    m_services.m_log.clear();
    m_billboards->renderExport(&m_services.m_renderer, nullptr, false);
    ASSERT_EQ(log.size(), 8u);
    const float simpleFlags[2] = {1.0f, 0.0f};
    for (size_t b = 0; b < 2; ++b) {
        const auto constants = log[2 + 3 * b].record<std::array<float, 16>>();
        // Without a shadow camera the first four constants are the fixed pairs (0, 1) and (1, 0);
        // the shadow pass below replaces them with directions from its camera.
        const float expected[5] = {0.0f, 1.0f, 1.0f, 0.0f, simpleFlags[b]};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(constants[size_t(i)], expected[i]) << b << " " << i;
        const Call& draw = log[3 + 3 * b];
        EXPECT_EQ(draw.m_kind, Call::DrawIndexed);
        EXPECT_EQ(draw.m_indices, m_billboards->getIndexBuffer());
        // Each pool holds one billboard, so batch b starts at index b.
        EXPECT_EQ(draw.m_start, uint32_t(b));
        EXPECT_EQ(draw.m_count, 1u);
    }

    // The shadow pass: world Z and X perpendicular to the shadow camera's view, in its view space.
    auto* shadow = new kz::graphics::engine::Camera();
    shadow->setPosition(Vector3<float>(0.0f, 10.0f, 0.0f));
    shadow->lookAt(Vector3<float>(0.0f, 0.0f, 10.0f));
    shadow->updateTransformMatrix();
    shadow->updateMatrices();
    m_services.m_log.clear();
    m_billboards->renderExport(&m_services.m_renderer, shadow, true);
    const auto constants = log[2].record<std::array<float, 16>>();
    const Vector3<float> t(0.0f, -10.0f, 10.0f);
    // The view runs along (0, -1, 1). Taking that part out of world Z, (0, 0, 1), leaves (0, 0.5,
    // 0.5), whose length is the root of one half; multiplying by the root of 2 makes it a unit
    // vector. World X is already perpendicular and needs no correction. Only x and y in view space
    // are passed on.
    const Vector3<float> a = shadow->getView().transformVector3x3(Vector3<float>(0.0f, 0.5f, 0.5f) * std::sqrt(2.0f));
    const Vector3<float> bx = shadow->getView().transformVector3x3(Vector3<float>(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(constants[0], a.x, 1e-5f);
    EXPECT_NEAR(constants[1], a.y, 1e-5f);
    EXPECT_NEAR(constants[2], bx.x, 1e-5f);
    EXPECT_NEAR(constants[3], bx.y, 1e-5f);
    // This record belongs to the default-type pool, whose flag was 1 in the main pass; the shadow
    // pass clears it.
    EXPECT_EQ(constants[4], 0.0f);
    shadow->release();

    m_services.m_log.clear();
    m_billboards->renderExpanded(&m_services.m_renderer, true);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].m_shader, m_billboards->getExpansionShader(true));
    // No indices here: the export pass already drew the billboards through the sorted indices, so
    // the streamed points are in order. Particles are exported unsorted and take their order in
    // this pass instead.
    EXPECT_EQ(log[2].m_kind, Call::Draw);
    EXPECT_EQ(log[2].m_vertices, m_billboards->getStreamOutputBuffer());
    EXPECT_EQ(log[2].m_count, 2u);
}

TEST_F(ParticleDrawing, TheTableAndTheShadersByMode)
{
    EXPECT_EQ(m_particles->getTableCount(), -1);
    // Entries are 16 bytes. The buffer is long enough for 300, so the larger upload has real data
    // behind its full count.
    std::vector<uint8_t> table(300 * 16, 7);
    m_particles->uploadTable(table.data(), 12);
    EXPECT_EQ(m_particles->getTableCount(), 12);
    // More entries than the texture holds: it takes its 256.
    m_particles->uploadTable(table.data(), 300);
    EXPECT_EQ(m_particles->getTableCount(), 256);

    const char* particleExports[3] = {"shaders/particlelightshadowexportpoint.sd", "shaders/particlelightshadowexportrotate.sd",
                                      "shaders/particlelightshadowexportstretch.sd"};
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_STREQ(m_particles->getExportShader(mode)->getName().getName().getData(), particleExports[mode]);
    EXPECT_STREQ(m_particles->getExpansionShader(false)->getName().getName().getData(), "shaders/particleexpansionrenderpsr.sd");
    // Particles have no shadow expansion shader, so null is the expected answer and callers must
    // allow for it; billboards have one for each pass.
    EXPECT_EQ(m_particles->getExpansionShader(true), nullptr);
    EXPECT_STREQ(m_billboards->getExportShader(0)->getName().getName().getData(), "shaders/billboardexportpoint.sd");
    EXPECT_STREQ(m_billboards->getExpansionShader(false)->getName().getName().getData(), "shaders/billboardexpansionrenderps.sd");
    EXPECT_STREQ(m_billboards->getExpansionShader(true)->getName().getName().getData(),
                 "shaders/billboardexpansionrendershadowps.sd");
    // Both vertex buffers hold 16384 vertices, the limit the fill keeps to, and every vertex
    // number fits the 16-bit indices. The index buffer holds four times as many.
    EXPECT_EQ(m_particles->getExportBuffer()->getCount(), 16384u);
    EXPECT_EQ(m_particles->getStreamOutputBuffer()->getCount(), 16384u);
    EXPECT_EQ(m_particles->getIndexBuffer()->getIndexCount(), 65536);
}

} // namespace
