/*
 * Checks which pipeline calls are refused, what they log and that a refusal leaves the bound state
 * usable. PipelineCalls runs on both devices: SetUp makes a small vertex and index buffer, and
 * bindDrawable binds a pipeline whose limits the bad draws overstep by a little. Each case runs
 * under a LogCapture, which must hold exactly one line containing the expected text. On the record
 * device the refused counter is compared as well. PipelineRecord uses the record device alone and
 * checks the counter behind each kind of call it makes.
 */
#include "DrawTestSupport.h"

using namespace gfx;
using gfxtest::Backend;

namespace {

// The pipeline calls' checks, alike on both devices; the record device counts them.
class PipelineCalls : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        device = gfxtest::makeDevice(GetParam());
        ASSERT_TRUE(device);
        context = device->immediateContext();
        const std::string vs = gfxtest::testObject("position_vs", "vertex");
        const std::string ps = gfxtest::testObject("colour_ps", "pixel");
        ASSERT_EQ(device->createShader(ShaderStage::Vertex, vs.data(), vs.size(), vertex), Result::Ok);
        ASSERT_EQ(device->createShader(ShaderStage::Pixel, ps.data(), ps.size(), pixel), Result::Ok);
        // One float3 position per vertex from stream 0 at offset 0, which is where the 12-byte
        // stride comes from.
        const InputElementDesc element{"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClass::PerVertex, 0};
        // The layout is made against the vertex program's own object, so the element has to match
        // an input that program declares.
        ASSERT_EQ(device->createInputLayout(&element, 1, vs.data(), vs.size(), layout), Result::Ok);
        // Room for exactly 3 vertices of 12 bytes and 6 indices of 2 bytes. The draw limits in the
        // cases below rest on these sizes, so changing one means changing those counts too.
        vertices = buffer(36, Bind::VertexBuffer);
        indices = buffer(12, Bind::IndexBuffer);
    }

    // Zero-filled, so that draws read defined vertices and indices.
    Ref<Buffer> buffer(uint32_t bytes, uint32_t bind)
    {
        BufferDesc desc;
        desc.byteWidth = bytes;
        desc.bindFlags = bind;
        // Has to outlive createBuffer, because data only points into it.
        const std::vector<uint8_t> zeros(bytes);
        const SubresourceData data{zeros.data(), 0, 0};
        Ref<Buffer> made;
        EXPECT_EQ(device->createBuffer(desc, &data, made), Result::Ok);
        return made;
    }

    // A pipeline that can draw 3 vertices (12-byte stride) and 6 indices.
    void bindDrawable()
    {
        Buffer* streams[] = {vertices.get()};
        // The device is given pointers to these, one entry per stream bound.
        const uint32_t stride = 12, offset = 0;
        context->setVertexBuffers(0, 1, streams, &stride, &offset);
        context->setIndexBuffer(indices.get(), 0);
        context->setInputLayout(layout.get());
        context->setShader(ShaderStage::Vertex, vertex.get());
        context->setShader(ShaderStage::Pixel, pixel.get());
        context->setTopology(Topology::TriangleList);
    }

    Ref<Device> device;
    Context* context = nullptr;
    Ref<Shader> vertex, pixel;
    Ref<InputLayout> layout;
    Ref<Buffer> vertices, indices;
};

TEST_P(PipelineCalls, BadCallsAreRefusedWithOneLineAndChangeNothing)
{
    bindDrawable();
    Ref<Buffer> constants = buffer(16, Bind::ConstantBuffer);
    Ref<Predicate> predicate, other;
    ASSERT_EQ(device->createPredicate(predicate), Result::Ok);
    ASSERT_EQ(device->createPredicate(other), Result::Ok);
    // farOffset lies past the 36 bytes of the vertex buffer. oddOffset is a whole 16-bit index, so
    // the case that uses it is wrong only in the kind of its buffer.
    const uint32_t stride = 12, offset = 0, farOffset = 40, oddOffset = 2;
    Buffer* constantList[] = {constants.get()};
    Buffer* wrongKind[] = {constants.get()};
    Buffer* vertexList[] = {vertices.get()};
    // Each entry pairs a bad call with text its log line must contain. Slot ranges are written
    // with an exclusive end, so 2 buffers from slot 3 read as 3..5. The draws miss by one: 4
    // vertices where 3 fit, 3 starting at vertex 1, 7 indices of 6, or 2 starting at index 5. The
    // lists hold a single entry even where the count is 2, so those calls count on the range being
    // refused before a second entry is read.
    const struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"topology", [&] { context->setTopology(Topology(9)); }},
        {"vertex buffers 3..5", [&] { context->setVertexBuffers(3, 2, vertexList, &stride, &offset); }},
        {"vertex buffers 0..1", [&] { context->setVertexBuffers(0, 1, wrongKind, &stride, &offset); }},
        {"vertex buffers 0..1", [&] { context->setVertexBuffers(0, 1, vertexList, &stride, &farOffset); }},
        {"index buffer at offset 1", [&] { context->setIndexBuffer(indices.get(), 1); }},
        {"index buffer at offset 2", [&] { context->setIndexBuffer(constants.get(), oddOffset); }},
        {"colour_ps.o as the vertex program", [&] { context->setShader(ShaderStage::Vertex, pixel.get()); }},
        {"constant buffers 13..15", [&] { context->setConstantBuffers(0, 13, 2, constantList); }},
        {"constant buffers 0..1 of stage 3", [&] { context->setConstantBuffers(3, 0, 1, constantList); }},
        {"constant buffers 0..1 of stage 0", [&] { context->setConstantBuffers(0, 0, 1, vertexList); }},
        {"samplers 16..17", [&] { context->setSamplers(1, 16, 1, nullptr); }},
        {"viewport", [&] { context->setViewport(Viewport{0, 0, -1, 4, 0, 1}); }},
        {"viewport", [&] { context->setViewport(Viewport{0, 0, 4, 4, 0.5f, 0.25f}); }},
        {"stencil reference 256", [&] { context->setDepthStencilState(nullptr, 256); }},
        {"stream-output target", [&] { context->setStreamOutTarget(vertices.get(), 0); }},
        {"draw of 4 x 1: vertices past a vertex buffer's end", [&] { context->draw(4, 0); }},
        {"draw of 3 x 1: vertices past a vertex buffer's end", [&] { context->draw(3, 1); }},
        {"draw of 7 x 1: indices past the index buffer's end", [&] { context->drawIndexed(7, 0, 0); }},
        {"draw of 2 x 1: indices past the index buffer's end", [&] { context->drawIndexed(2, 5, 0); }},
        {"draw of 6 x 1: a negative base vertex", [&] { context->drawIndexed(6, 0, -1); }},
        {"end of a predicate that was not begun", [&] { context->endPredicate(predicate.get()); }},
        {"begin of a predicate while another counts", [&] {
             // Only the middle call is bad. The first begin is valid, and the end closes it so
             // that no count is left open for what follows.
             context->beginPredicate(predicate.get());
             context->beginPredicate(other.get());
             context->endPredicate(predicate.get());
         }},
    };
    // Null on the OpenGL device, where only the log can be checked. The pointer leads to the live
    // counters, so reading through it after a call shows the new value.
    const RecordStats* stats = device->recordStats();
    for (const auto& c : cases) {
        const uint64_t refusedBefore = stats ? stats->refused : 0;
        // A fresh capture for each case keeps the count of lines to that one call.
        gfxtest::LogCapture log;
        c.call();
        // Fatal, because the next check reads the first line.
        ASSERT_EQ(log.lines.size(), 1u) << c.what << ": " << testing::PrintToString(log.lines);
        EXPECT_NE(log.lines[0].find(c.what), std::string::npos) << log.lines[0];
        if (stats) {
            EXPECT_EQ(stats->refused, refusedBefore + 1) << c.what;
        }
    }
    // Nothing refused changed the pipeline: it still draws.
    gfxtest::LogCapture log;
    // These draws reach exactly the end of both buffers, so any shift in stride, offset or binding
    // left behind by a refused call would push them over. Two instances need no more data, as the
    // stream advances per vertex.
    context->draw(3, 0);
    context->drawIndexed(6, 0, 0);
    context->drawInstanced(3, 2, 0, 0);
    context->drawIndexedInstanced(6, 2, 0, 0, 0);
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
}

TEST_P(PipelineCalls, DrawsNeedAVertexProgramATopologyAndTheStreamsItReads)
{
    bindDrawable();
    // Each undo takes away one thing a draw needs and redo puts it back, so every case fails for
    // its own reason alone. An entry without a proper redo would spoil the ones after it.
    const struct {
        const char* what;
        std::function<void()> undo;
        std::function<void()> redo;
    } cases[] = {
        {"no vertex program", [&] { context->setShader(ShaderStage::Vertex, nullptr); },
         [&] { context->setShader(ShaderStage::Vertex, vertex.get()); }},
        {"the input layout lacks an input of the vertex program", [&] { context->setInputLayout(nullptr); },
         [&] { context->setInputLayout(layout.get()); }},
        {"a vertex stream the program reads has no buffer",
         [&] { context->setVertexBuffers(0, 1, nullptr, nullptr, nullptr); },
         [&] {
             Buffer* streams[] = {vertices.get()};
             const uint32_t stride = 12, offset = 0;
             context->setVertexBuffers(0, 1, streams, &stride, &offset);
         }},
        {"no index buffer", [&] { context->setIndexBuffer(nullptr, 0); },
         [&] { context->setIndexBuffer(indices.get(), 0); }},
    };
    for (const auto& c : cases) {
        c.undo();
        // Starts after undo, so that only the draw's own line is counted.
        gfxtest::LogCapture log;
        context->drawIndexed(3, 0, 0);
        ASSERT_EQ(log.lines.size(), 1u) << c.what;
        EXPECT_NE(log.lines[0].find(c.what), std::string::npos) << log.lines[0];
        c.redo();
    }
    // A buffer taken as stream-output target leaves the vertex streams.
    Ref<Buffer> both = buffer(48, Bind::VertexBuffer | Bind::StreamOutput);
    Buffer* streams[] = {both.get()};
    const uint32_t stride = 12, offset = 0;
    context->setVertexBuffers(0, 1, streams, &stride, &offset);
    // One buffer cannot be read as a vertex stream and written by stream output in the same draw,
    // so this binding must clear the earlier one.
    context->setStreamOutTarget(both.get(), 0);
    gfxtest::LogCapture log;
    context->draw(3, 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("has no buffer"), std::string::npos) << log.lines[0];
}

// Makes one call of nearly every kind and then reads the counters. A further call added here
// changes the total its counter is compared with.
TEST(PipelineRecord, EveryCallIsCounted)
{
    Ref<Device> device = gfxtest::makeDevice(Backend::Record);
    ASSERT_TRUE(device);
    Context& context = *device->immediateContext();
    const std::string vs = gfxtest::testObject("quad_vs", "vertex");
    Ref<Shader> quad;
    ASSERT_EQ(device->createShader(ShaderStage::Vertex, vs.data(), vs.size(), quad), Result::Ok);
    Ref<Predicate> predicate;
    ASSERT_EQ(device->createPredicate(predicate), Result::Ok);
    context.setInputLayout(nullptr);
    context.setTopology(Topology::TriangleStrip);
    // A count of 0 binds nothing, so the null arrays are never looked at, yet the call itself must
    // count.
    context.setVertexBuffers(0, 0, nullptr, nullptr, nullptr);
    context.setIndexBuffer(nullptr, 0);
    context.setShader(ShaderStage::Vertex, quad.get());
    // A null list clears the slots in the range instead of filling them.
    context.setConstantBuffers(1, 0, 1, nullptr);
    context.setSamplers(0, 0, 1, nullptr);
    context.setRasterizerState(nullptr);
    context.setViewport(Viewport{0, 0, 64, 64, 0, 1});
    context.setScissor(Rect{0, 0, 64, 64});
    context.setBlendState(nullptr, 0xffffffff);
    context.setDepthStencilState(nullptr, 0);
    context.setStreamOutTarget(nullptr, 0);
    context.beginPredicate(predicate.get());
    // Positions from the vertex id: no buffer is needed.
    context.draw(4, 0);
    context.drawInstanced(4, 3, 0, 0);
    context.endPredicate(predicate.get());
    // Comes after endPredicate, since a predicate has to be finished before draws can depend on
    // it.
    context.setPredication(predicate.get());
    // Refused for want of an index buffer, but still counted as a drawIndexed call, so both
    // counters must show 1.
    context.drawIndexed(3, 0, 0);
    const RecordStats& s = *device->recordStats();
    // Pointers to members let one loop check every counter expected to be 1; on failure the number
    // printed is the position in this list.
    const uint64_t RecordStats::*once[] = {
        &RecordStats::createPredicate,    &RecordStats::setInputLayout,     &RecordStats::setTopology,
        &RecordStats::setVertexBuffers,   &RecordStats::setIndexBuffer,     &RecordStats::setShader,
        &RecordStats::setConstantBuffers, &RecordStats::setSamplers,        &RecordStats::setRasterizerState,
        &RecordStats::setViewport,        &RecordStats::setScissor,         &RecordStats::setBlendState,
        &RecordStats::setDepthStencilState, &RecordStats::setStreamOutTarget, &RecordStats::draw,
        &RecordStats::drawInstanced,      &RecordStats::drawIndexed,        &RecordStats::setPredication};
    for (size_t i = 0; i < std::size(once); ++i)
        EXPECT_EQ(s.*once[i], 1u) << "counter " << i;
    // beginPredicate and endPredicate share this counter, one each.
    EXPECT_EQ(s.predicate, 2u);
    EXPECT_EQ(s.drawIndexedInstanced, 0u);
    // The indexed draw had no index buffer.
    EXPECT_EQ(s.refused, 1u);
}

// Runs every PipelineCalls case once per device, with backendName supplying the record or gl
// ending of the test's name.
INSTANTIATE_TEST_SUITE_P(Devices, PipelineCalls, testing::Values(Backend::Record, Backend::Gl), gfxtest::backendName);

} // namespace
