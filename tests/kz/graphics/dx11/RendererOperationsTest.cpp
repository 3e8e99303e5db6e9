/*
 * Drives the renderer's operations (binding targets, clearing, scissoring, drawing, debug lines,
 * copies, read-back, queries) on a recording device and checks what arrived there. A test issues
 * calls through the renderer, then compares its getters with the pipeline state of the context,
 * the recorded memory of a resource or the device's call counters. Those counters are running
 * totals, so a test notes a total before the step and compares the difference. Textures passed to
 * keep are released at teardown, before the base fixture goes.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"

#include "kz/graphics/dx11/kzWinDX11BufferPool.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using kz::graphics::PixelRect;
using kz::graphics::Texture;
using kz::graphics::WinDX11Renderer;
using zvtest::deviceData;
using zvtest::deviceTexture;

constexpr int32_t kTarget = kz::graphics::TextureStorageTarget;

// Gives each test a fresh renderer with its context, and a list of textures to release. This class
// never deletes m_r or m_context; it only borrows them from what makeRenderer returns.
class RendererOperationsTest : public zvtest::BackEndFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, as makeRenderer builds on the state it prepares.
        BackEndFixture::SetUp();
        m_r = &makeRenderer();
        m_context = m_r->getContext();
    }
    void TearDown() override
    {
        // Textures go first, while the renderer they were used with has not yet been torn down.
        for (Texture* texture : m_textures)
            texture->release();
        // Pooled buffers belong to this test's device.
        zvtest::LogCapture quiet;
        // Both caches are reached through static calls, so they outlive the fixture object and
        // would carry this test's buffers into the next one. The capture above stays in scope to
        // the end of the function, so it also covers what the base teardown logs.
        kz::graphics::WinDX11VertexBuffer::clearCache();
        kz::graphics::WinDX11BufferPool::indices().clearCache();
        BackEndFixture::TearDown();
    }
    // Takes over the caller's reference and returns the same pointer, so a creation call can be
    // wrapped in it. There is no check for duplicates or null: keep a texture once, and only after
    // it is known to exist.
    Texture* keep(Texture* texture)
    {
        m_textures.push_back(texture);
        return texture;
    }
    // Returns the live counters, not a snapshot. Copy the number wanted into a local before the
    // step under test, or the difference will come out as zero.
    const gfx::RecordStats& stats() const { return *m_r->getDevice()->recordStats(); }

    WinDX11Renderer* m_r = nullptr;
    gfx::Context* m_context = nullptr;
    // Each entry stands for one reference that TearDown gives back.
    std::vector<Texture*> m_textures;
};

// Up to 8 colour targets; a depth alone sizes the viewport; the back buffer always brings the main
// depth buffer; every call drops the current shader and the stages' shader views.
TEST_F(RendererOperationsTest, SetRenderTargetsBindsWhatTheArgumentsAllow)
{
    // One texture more than can be bound, so that passing 9 shows the count being cut to 8.
    Texture* colour[9];
    for (Texture*& texture : colour)
        texture = keep(deviceTexture(kTarget, 64, 32, 2));
    // The depth texture differs in size from the 64 x 32 colour targets, so the viewport checks
    // can tell which of them set the size.
    Texture* depth = keep(deviceTexture(kTarget, 128, 96, 30));
    kz::String name("line");
    kz::graphics::Shader shader(name);

    // A shader is bound beforehand; otherwise the null check after setRenderTargets would hold
    // without anything having been dropped.
    m_r->bindShader(&shader);
    m_r->setRenderTargets(9, colour, nullptr);
    EXPECT_EQ(m_r->getBoundCount(), 8u);
    EXPECT_EQ(m_r->getCurrentShader(), nullptr);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(m_context->target(i), deviceData(colour[i]).getCurrentTargetView()) << i;
    EXPECT_EQ(m_context->depthTarget(), nullptr);
    EXPECT_EQ(zvtest::pipelineOf(m_context).viewport.width, 64.0f);
    EXPECT_EQ(zvtest::pipelineOf(m_context).viewport.height, 32.0f);

    // With a count of 0 the array may be null. The eight targets of the previous call must be gone
    // afterwards, which slot 0 shows.
    m_r->setRenderTargets(0, nullptr, depth);
    EXPECT_EQ(m_r->getBoundCount(), 0u);
    EXPECT_EQ(m_context->target(0), nullptr);
    EXPECT_EQ(m_context->depthTarget(), deviceData(depth).getDepthView());
    EXPECT_EQ(m_r->getTargetRect().width, 128);
    EXPECT_EQ(m_r->getTargetRect().height, 96);
    EXPECT_EQ(zvtest::pipelineOf(m_context).viewport.width, 128.0f);

    Texture* backBuffer[1] = {m_display->getBackBuffer()};
    // The 128 x 96 depth texture is passed on purpose and must lose to the main depth view. The
    // width of 800 likewise comes from the back buffer and not from the depth argument.
    m_r->setRenderTargets(1, backBuffer, depth);
    EXPECT_EQ(m_r->getBoundCount(), 1u);
    EXPECT_EQ(m_context->target(0), m_r->getBackBufferView());
    EXPECT_EQ(m_context->depthTarget(), m_r->getMainDepthView());
    EXPECT_FALSE(m_r->isBoundMultisampled());
    EXPECT_EQ(m_r->getTargetRect().width, 800);
}

// Colour targets clear with flag 2, depth with 1, stencil with 4 on the D24S8 view; a clear with
// no depth view bound touches only the colour targets.
TEST_F(RendererOperationsTest, ClearsOnlyWhatTheFlagsAndBoundViewsName)
{
    Texture* colour = keep(deviceTexture(kTarget, 16, 16, 2));
    Texture* depth = keep(deviceTexture(kTarget, 16, 16, 30));
    gfx::Resource* colourMemory = deviceData(colour).getResource();
    gfx::Resource* depthMemory = deviceData(depth).getResource();
    // Reads the first texel as one word. In D24S8 the low 24 bits hold the depth and the top byte
    // the stencil, so a single comparison shows both parts.
    auto depthWord = [&]() {
        uint32_t word;
        std::memcpy(&word, zvtest::recordMemory(depthMemory), 4);
        return word;
    };
    auto colourWord = [&]() {
        uint32_t word;
        std::memcpy(&word, zvtest::recordMemory(colourMemory), 4);
        return word;
    };
    m_r->setRenderTargets(1, &colour, depth);
    // Flags 1, 2 and 4 together make 7, which zeroes colour, depth and stencil and gives the later
    // steps a known start.
    m_r->clear(7, {0, 0, 0, 0}, 0.0f, 0);
    ASSERT_EQ(depthWord(), 0u);

    // White and depth 1.0 are passed as well, so a clear that ignored the flags would show. Only
    // the top byte may change, to 0x5a.
    m_r->clear(4, {255, 255, 255, 255}, 1.0f, 0x5a);
    EXPECT_EQ(depthWord(), 0x5a000000u) << "stencil only";
    EXPECT_EQ(colourWord(), 0u);

    // Depth 1.0 fills the low 24 bits with 0xffffff, while the earlier stencil 0x5a stays although
    // 0x11 is passed.
    m_r->clear(1, {255, 255, 255, 255}, 1.0f, 0x11);
    EXPECT_EQ(depthWord(), 0x5affffffu) << "depth only";

    // 5 is 1 + 4: depth becomes 0 and stencil 0x22 in one call, giving 0x22000000.
    m_r->clear(5, {0, 0, 0, 0}, 0.0f, 0x22);
    EXPECT_EQ(depthWord(), 0x22000000u);

    const uint64_t depthClears = stats().clearDepth;
    m_r->setRenderTargets(1, &colour, nullptr);
    // 6 is 2 + 4, so stencil is asked for with no depth view bound. The colour bytes lie in memory
    // as 10 20 30 40, which a little-endian read turns into 0x40302010.
    m_r->clear(6, {0x10, 0x20, 0x30, 0x40}, 1.0f, 0);
    EXPECT_EQ(colourWord(), 0x40302010u);
    EXPECT_EQ(stats().clearDepth, depthClears);
    EXPECT_EQ(depthWord(), 0x22000000u);
}

// The rectangle is kept as given; the device gets it cut to the target's size.
TEST_F(RendererOperationsTest, ScissorIsStoredAsGivenAndClippedToTheTarget)
{
    Texture* target = keep(deviceTexture(kTarget, 1280, 720, 2));
    m_r->setRenderTargets(1, &target, nullptr);
    // The size is limited first and the offset added afterwards: the width 5000 becomes 1280 and
    // the right edge 10 + 1280 = 1290, the height becomes 720 and the bottom edge 10 + 720 = 730.
    // The edges can therefore lie past the target's own.
    m_r->setScissor({10, 10, 5000, 5000});
    const PixelRect kept = m_r->getScissor();
    EXPECT_EQ(kept.x, 10);
    EXPECT_EQ(kept.y, 10);
    EXPECT_EQ(kept.width, 5000);
    EXPECT_EQ(kept.height, 5000);
    const gfx::Rect& set = zvtest::pipelineOf(m_context).scissor;
    EXPECT_EQ(set.left, 10);
    EXPECT_EQ(set.top, 10);
    EXPECT_EQ(set.right, 1290);
    EXPECT_EQ(set.bottom, 730);
}

// One row of the draw table. The calls field is compared twice, with the renderer's statistic 1
// and with the device's own draw counter, so the two cannot drift apart.
struct DrawCase {
    int32_t kind;
    int32_t vertices;
    uint32_t triangles;
    uint32_t calls;
};

// Only draw and drawMesh count; a list counts n / 3 triangles, a strip n - 2.
TEST_F(RendererOperationsTest, DrawStatisticsFollowThePrimitiveKind)
{
    kz::String name("stride");
    kz::graphics::Shader shader(name);
    shader.addVertexElement(kz::graphics::VertexElement(), 12);
    kz::graphics::WinDX11VertexBuffer buffer;
    // 84 bytes make exactly seven vertices of 12 bytes, the largest count the table draws.
    std::vector<uint8_t> bytes(12 * 7, 0);
    buffer.setData(&shader, 0, bytes.data(), uint32_t(bytes.size()));
    // Seven vertices leave a remainder on purpose: a list gives 7 / 3 = 2 triangles, a strip 7 - 2
    // = 5. Lines count as a call with no triangles, and zero vertices must not reach the device at
    // all.
    const DrawCase cases[] = {
        {kz::graphics::PrimitiveTriangleList, 0, 0, 0},
        {kz::graphics::PrimitiveTriangleList, 7, 2, 1},
        {kz::graphics::PrimitiveTriangleStrip, 7, 5, 1},
        {kz::graphics::PrimitiveLineList, 7, 0, 1},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.kind);
        SCOPED_TRACE(c.vertices);
        m_r->resetStatistics();
        const uint64_t draws = stats().draw;
        m_r->draw(&buffer, c.kind, 0, c.vertices);
        EXPECT_EQ(m_r->getStatistic(0), c.triangles);
        EXPECT_EQ(m_r->getStatistic(1), c.calls);
        EXPECT_EQ(stats().draw - draws, c.calls);
    }
    m_r->resetStatistics();
    m_r->drawVertices(3, kz::graphics::PrimitiveTriangleList);
    EXPECT_EQ(m_r->getStatistic(1), 0u);
}

TEST_F(RendererOperationsTest, DrawMeshOfNoUsedVerticesDrawsNothing)
{
    kz::graphics::WinDX11GraphicsBackEnd backEnd;
    kz::graphics::MaterialManager manager(0, &backEnd);
    auto* mesh = new kz::graphics::PolygonMesh(&manager, false);
    // Makes sure the mesh took its vertex buffer from the DX11 back end, so the missing draw
    // cannot be put down to a foreign buffer type.
    ASSERT_NE(dynamic_cast<kz::graphics::WinDX11VertexBuffer*>(mesh->getVertexBuffer()), nullptr);
    // Three indices exist, so an empty index buffer is not what stops the draw.
    mesh->getIndexBuffer()->resize(3);
    m_r->resetStatistics();
    const uint64_t draws = stats().drawIndexed;
    m_r->drawMesh(mesh, 0, 0, 1);
    EXPECT_EQ(m_r->getStatistic(0), 0u);
    EXPECT_EQ(m_r->getStatistic(1), 0u);
    EXPECT_EQ(stats().drawIndexed, draws);
    // The mesh was built with manager, a local object, so it is given back before manager and
    // backEnd are destroyed at the end of the scope.
    mesh->release();
}

// A batch holds 65536 lines; lines outside a batch are dropped; a flushed batch is one draw of
// its lines from the ring's buffer, and the next batch uses the next buffer.
TEST_F(RendererOperationsTest, DebugLineBatchesHoldAtMost65536Lines)
{
    kz::String name("lines");
    kz::graphics::Shader shader(name);
    const kz::graphics::Point3 a{1, 2, 3}, b{4, 5, 6};
    const kz::graphics::ColourF red{1, 0, 0, 1}, blue{0, 0, 1, 1};

    m_r->addDebugLine(a, red, b, blue);
    EXPECT_EQ(m_r->getDebugLineCount(), 0u) << "no batch open";

    m_r->bindShader(&shader);
    m_r->beginDebugLines();
    // One line more than a batch holds. The extra line is dropped: it neither flushes the batch
    // nor wraps round to overwrite the first line.
    for (uint32_t i = 0; i < 65537; ++i)
        m_r->addDebugLine(a, red, b, blue);
    EXPECT_EQ(m_r->getDebugLineCount(), 65536u);
    const uint64_t draws = stats().draw;
    m_r->flushDebugLines();
    EXPECT_EQ(stats().draw - draws, 1u);
    EXPECT_EQ(zvtest::pipelineOf(m_context).topology, gfx::Topology::LineList);
    EXPECT_EQ(zvtest::pipelineOf(m_context).streams[0].buffer.get(), m_r->getDebugLineBuffer(0));
    EXPECT_EQ(zvtest::pipelineOf(m_context).streams[0].stride, 32u);
    float last[8];
    std::memcpy(last, zvtest::recordMemory(m_r->getDebugLineBuffer(0)) + 65535 * 64 + 32, sizeof(last));
    // Point b followed by 1, then the colour blue: eight floats, which is the stride of 32 bytes.
    const float expected[8] = {4, 5, 6, 1, 0, 0, 1, 1};
    EXPECT_EQ(std::memcmp(last, expected, sizeof(last)), 0);

    // The flush also closed the batch, so this line is dropped just like the one added before
    // beginDebugLines.
    m_r->addDebugLine(a, red, b, blue);
    EXPECT_EQ(m_r->getDebugLineCount(), 0u) << "after the flush";

    // A batch whose shader was dropped by setRenderTargets is not drawn, and says so once.
    Texture* target = keep(deviceTexture(kTarget, 8, 8, 2));
    m_r->setRenderTargets(1, &target, nullptr);
    zvtest::LogCapture log;
    // Two batches are needed to tell a message given once from one given per batch. The draw
    // difference still counts from before the first flush, so it has to stay at 1.
    for (int batch = 0; batch < 2; ++batch) {
        m_r->beginDebugLines();
        m_r->addDebugLine(a, red, b, blue);
        m_r->flushDebugLines();
    }
    EXPECT_EQ(zvtest::countInLog(log.finish(), "has no shader"), 1);
    EXPECT_EQ(stats().draw - draws, 1u);
}

// which 0 with no colour and no depth target reads the swap chain's back buffer; with a depth
// target bound it reads nothing.
TEST_F(RendererOperationsTest, CopyFromTargetFallsBackToTheBackBufferOnly)
{
    Texture* backBuffer[1] = {m_display->getBackBuffer()};
    m_r->setRenderTargets(1, backBuffer, nullptr);
    // Marks the back buffer with bytes 9, 8, 7, 6, which read back as the word 0x06070809 if the
    // copy came from there.
    m_r->clear(2, {9, 8, 7, 6}, 1.0f, 0);
    Texture* destination = keep(deviceTexture(kz::graphics::TextureStorageGpu, 800, 600, 2));
    Texture* depth = keep(deviceTexture(kTarget, 800, 600, 30));

    m_r->setRenderTargets(0, nullptr, nullptr);
    m_r->copyFromTarget(destination, 0, 0, 0, 0);
    uint32_t word;
    std::memcpy(&word, zvtest::recordMemory(deviceData(destination).getResource()), 4);
    EXPECT_EQ(word, 0x06070809u);

    // A copy may reach the device as a region copy or as a resolve, so the two counters are added
    // and neither may move.
    const uint64_t copies = stats().copyRegion + stats().resolve;
    m_r->setRenderTargets(0, nullptr, depth);
    m_r->copyFromTarget(destination, 0, 0, 0, 0);
    m_r->copyFromTarget(destination, 5, 0, 0, 0);
    EXPECT_EQ(stats().copyRegion + stats().resolve, copies);
}

// Textures of 3 pixels or less in a direction give none; a block texture comes back block for
// block in every level.
TEST_F(RendererOperationsTest, ReadBackCopiesEveryLevelOfTheTexture)
{
    // Only the width is 3 here; one short direction is enough for a null result, even with a
    // height of 8.
    Texture* small = keep(deviceTexture(kz::graphics::TextureStorageGpu, 3, 8, 2));
    EXPECT_EQ(m_r->readBackTexture(small), nullptr);

    auto* source = new Texture(kz::graphics::TextureStorageCpu, "", 8, 8, 14, nullptr, 0, 2);
    auto* pixels = new kz::graphics::TextureDataSWRaw(*source);
    // Neighbouring bytes differ by 7 and the levels start at 1 and 4, so shifted rows, swapped
    // blocks or swapped levels would all show in the comparison.
    for (int32_t level = 0; level < 2; ++level)
        for (uint64_t i = 0; i < pixels->getLevelSize(level); ++i)
            pixels->getLevel(level)->m_pixels[i] = uint8_t(i * 7 + level * 3 + 1);
    Texture* blocks = keep(deviceTexture(kz::graphics::TextureStorageCpu, 8, 8, 14, 0, 2, source));
    // Ends the test's own reference, yet pixels is read again below. That relies on blocks keeping
    // its source image alive.
    source->release();
    ASSERT_NE(deviceData(blocks).getResource(), nullptr);

    Texture* copy = m_r->readBackTexture(blocks);
    ASSERT_NE(copy, nullptr);
    // Kept only after the null check, because TearDown calls release on each entry without testing
    // it.
    keep(copy);
    EXPECT_EQ(copy->getStorage(), kz::graphics::TextureStorageCpu);
    EXPECT_EQ(copy->getFormat(), 14u);
    EXPECT_EQ(copy->getLevelCount(), 2);
    auto* back = dynamic_cast<kz::graphics::TextureDataSW*>(copy->getData());
    ASSERT_NE(back, nullptr);
    for (int32_t level = 0; level < 2; ++level) {
        SCOPED_TRACE(level);
        // The sizes must agree before the memcmp, which would otherwise read past the end of the
        // shorter level.
        ASSERT_EQ(back->getLevelSize(level), pixels->getLevelSize(level));
        EXPECT_EQ(std::memcmp(back->getLevel(level)->m_pixels, pixels->getLevel(level)->m_pixels,
                              size_t(pixels->getLevelSize(level))),
                  0);
    }
}

// Predicates 0 to 63 are begun and ended, or turn predication on and off; a stream-output
// buffer gets its device storage and is the only target until the output ends; the back buffer
// stands for the swap chain's buffer 0 in whole-texture copies.
TEST_F(RendererOperationsTest, QueriesStreamOutputAndCopiesReachTheDevice)
{
    const uint64_t predicates = stats().predicate;
    // The begin and the end of predicate 63 count one each. Index 64 is just past the range and
    // adds nothing, hence a total of 2.
    m_r->beginQuery(63, false);
    m_r->endQuery(63, false);
    m_r->beginQuery(64, false);
    EXPECT_EQ(stats().predicate - predicates, 2u);
    // With true as the second argument the predicate is not recorded but steers later drawing,
    // until endQuery with the same argument clears it.
    m_r->beginQuery(5, true);
    EXPECT_EQ(zvtest::pipelineOf(m_context).predication.get(), m_r->getPredicate(5));
    m_r->endQuery(5, true);
    EXPECT_EQ(zvtest::pipelineOf(m_context).predication.get(), nullptr);

    auto shader = std::make_unique<kz::graphics::Shader>(kz::String("output"));
    shader->addVertexElement(kz::graphics::VertexElement(), 16);
    kz::graphics::WinDX11VertexBuffer output;
    output.createStreamOutput(shader.get(), 10, 0);
    m_r->beginStreamOutput(&output);
    EXPECT_EQ(zvtest::pipelineOf(m_context).streamOut.get(), output.getBuffer());
    // Direct3D 11 does not let a buffer be vertex input and stream output at once, so stream 0 has
    // to be empty while the output is bound.
    EXPECT_EQ(zvtest::pipelineOf(m_context).streams[0].buffer.get(), nullptr);
    m_r->endStreamOutput();
    EXPECT_EQ(zvtest::pipelineOf(m_context).streamOut.get(), nullptr);

    Texture* backBuffer[1] = {m_display->getBackBuffer()};
    m_r->setRenderTargets(1, backBuffer, nullptr);
    m_r->clear(2, {1, 2, 3, 4}, 1.0f, 0);
    Texture* copy = keep(deviceTexture(kz::graphics::TextureStorageGpu, 800, 600, 2));
    m_r->copyTexture(backBuffer[0], copy);
    uint32_t word;
    std::memcpy(&word, zvtest::recordMemory(deviceData(copy).getResource()), 4);
    EXPECT_EQ(word, 0x04030201u);
    Texture* part = keep(deviceTexture(kz::graphics::TextureStorageGpu, 16, 16, 2));
    m_r->copyTextureRegion(backBuffer[0], part, 4, 4, {0, 0, 8, 8});
    // The region lands at column 4, row 4 of a texture 16 texels wide with 4 bytes each: (4 * 16 +
    // 4) * 4 = 272 bytes in. Texel 0 lies outside the region and must remain 0.
    std::memcpy(&word, zvtest::recordMemory(deviceData(part).getResource()) + (4 * 16 + 4) * 4, 4);
    EXPECT_EQ(word, 0x04030201u);
    std::memcpy(&word, zvtest::recordMemory(deviceData(part).getResource()), 4);
    EXPECT_EQ(word, 0u);
}

} // namespace
