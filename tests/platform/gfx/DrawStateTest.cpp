/*
 * Checks fixed-function draw state by drawing flat shapes into a small target, reading the colour
 * or depth-stencil texture back and comparing pixels with values worked out on the CPU. The larger
 * tests split the target into 8 x 8 cells, one per combination of settings, draw them all and read
 * back once, so a cell's position must be computed alike when drawing and when checking. Two
 * helpers, compare and applyStencil, model the depth test and the stencil operations for those
 * expectations. The tests call bindTarget before they clear or draw, and their pixel arithmetic
 * takes the target as 64 pixels on a side.
 */
#include "DrawTestSupport.h"

using namespace gfx;
using gfxtest::kSize;

namespace {

class DrawStates : public gfxtest::DrawFixture {};

TEST_F(DrawStates, ClipSpaceUpIsRowZeroAndClockwiseIsFront)
{
    bindTarget();
    const float black[4] = {0, 0, 0, 0};
    context->clearTarget(colourView.get(), black);
    // The quad spans clip-space y from 1 down to 0. With row 0 at the top that is rows 0 to 31; an
    // upside-down target would light rows 32 to 63 instead.
    quad(-1, 1, 1, 0, 0.5f, {1, 0, 0, 1});
    const std::vector<uint8_t> image = pixels(colour.get());
    for (uint32_t y = 0; y < kSize; ++y)
        ASSERT_EQ(at(image, 5, y)[0], y < 32 ? 255 : 0) << "row " << y;

    // One clockwise and one counter-clockwise quad under each culling mode.
    struct Case {
        CullMode cull;
        bool clockwiseDrawn, counterClockwiseDrawn;
    };
    const Case cases[] = {{CullMode::Back, true, false}, {CullMode::Front, false, true}, {CullMode::None, true, true}};
    for (const Case& c : cases) {
        RasterizerDesc desc;
        desc.cull = c.cull;
        Ref<RasterizerState> state;
        ASSERT_EQ(device->createRasterizerState(desc, state), Result::Ok);
        context->setRasterizerState(state.get());
        context->clearTarget(colourView.get(), black);
        // Red takes the left half and green the right, so one readback answers for both windings:
        // pixel (10, 10) for the clockwise quad, (50, 10) for the other. Under Back only the red
        // one may appear.
        quad(-1, 1, 0, -1, 0.5f, {1, 0, 0, 1});
        // Left and right swapped: the same rectangle wound the other way.
        quad(1, 1, 0, -1, 0.5f, {0, 1, 0, 1});
        const std::vector<uint8_t> drawn = pixels(colour.get());
        EXPECT_EQ(at(drawn, 10, 10)[0], c.clockwiseDrawn ? 255 : 0) << uint32_t(c.cull);
        EXPECT_EQ(at(drawn, 50, 10)[1], c.counterClockwiseDrawn ? 255 : 0) << uint32_t(c.cull);
    }
}

TEST_F(DrawStates, ViewportAndScissorPlaceDraws)
{
    bindTarget();
    const float black[4] = {0, 0, 0, 0};
    context->clearTarget(colourView.get(), black);
    // Here the viewport alone places the fill: origin (16, 8) and side 16 give columns 16 to 31
    // and rows 8 to 23.
    setCell(16, 8, 16);
    fill({1, 0, 0, 1});
    RasterizerDesc desc;
    desc.cull = CullMode::None;
    desc.scissor = true;
    Ref<RasterizerState> scissored;
    ASSERT_EQ(device->createRasterizerState(desc, scissored), Result::Ok);
    context->setRasterizerState(scissored.get());
    // Right and bottom past the target clip to it.
    context->setScissor(Rect{48, 40, 5000, 5000});
    // The viewport covers the whole target again, so nothing but the scissor can keep green off
    // the other pixels, the red square included.
    setCell(0, 0, kSize);
    fill({0, 1, 0, 1});
    const std::vector<uint8_t> image = pixels(colour.get());
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool red = x >= 16 && x < 32 && y >= 8 && y < 24;
            const bool green = x >= 48 && y >= 40;
            ASSERT_EQ(at(image, x, y)[0], red ? 255 : 0) << x << "," << y;
            ASSERT_EQ(at(image, x, y)[1], green ? 255 : 0) << x << "," << y;
        }
}

bool compare(Comparison c, float a, float b)
{
    // The incoming depth is the left operand and the stored depth the right one; swapping them
    // would exchange Less and Greater. For example 0.25 against a stored 0.5 passes Less,
    // LessEqual, NotEqual and Always. There is no default case, so a value outside the eight falls
    // through to the final return.
    switch (c) {
    case Comparison::Never: return false;
    case Comparison::Less: return a < b;
    case Comparison::Equal: return a == b;
    case Comparison::LessEqual: return a <= b;
    case Comparison::Greater: return a > b;
    case Comparison::NotEqual: return a != b;
    case Comparison::GreaterEqual: return a >= b;
    case Comparison::Always: return true;
    }
    return false;
}

TEST_F(DrawStates, DepthComparisonsAndWritesAgainstAClearedDepth)
{
    bindTarget(Format::R8G8B8A8_UNORM, true);
    const float black[4] = {0, 0, 0, 0};
    context->clearTarget(colourView.get(), black);
    context->clearDepth(depthTarget.get(), ClearFlag::Depth | ClearFlag::Stencil, 0.5f, 0);
    // Cells of 8 x 8: a row per comparison; columns: depths 0.25, 0.5, 0.75 with write off, then on.
    const float depths[] = {0.25f, 0.5f, 0.75f};
    // The comparisons are walked by their numeric values, 1 to 8, which puts value c in row c - 1.
    // Each cell is drawn once, so each draw meets the cleared 0.5 and not the depth of an earlier
    // one.
    for (uint32_t c = 1; c <= 8; ++c) {
        for (uint32_t column = 0; column < 6; ++column) {
            DepthStencilDesc desc;
            desc.depth = Comparison(c);
            desc.depthWrite = column >= 3;
            Ref<DepthStencilState> state;
            ASSERT_EQ(device->createDepthStencilState(desc, state), Result::Ok);
            context->setDepthStencilState(state.get(), 0);
            setCell(column * 8, (c - 1) * 8, 8);
            fill({1, 0, 0, 1}, depths[column % 3]);
        }
    }
    const std::vector<uint8_t> image = pixels(colour.get());
    const std::vector<uint8_t> depthWords = pixels(depth.get());
    for (uint32_t c = 1; c <= 8; ++c)
        for (uint32_t column = 0; column < 6; ++column) {
            const float z = depths[column % 3];
            const bool passes = compare(Comparison(c), z, 0.5f);
            const uint32_t x = column * 8 + 4, y = (c - 1) * 8 + 4;
            EXPECT_EQ(at(image, x, y)[0], passes ? 255 : 0) << "comparison " << c << ", column " << column;
            // Depth sits in the low 24 bits of the word and stencil in the top 8. Dividing by 2^24
            // - 1 turns the integer back into 0 to 1; the tolerance of 1e-5 is about 168 steps of
            // that scale.
            const float stored = float(word(depthWords, x, y) & 0xffffff) / 16777215.0f;
            // Depth changes only if the test passes and writing is on. With Less and 0.25, column
            // 0 turns red but keeps 0.5, while column 3 turns red and stores 0.25.
            const float expected = passes && column >= 3 ? z : 0.5f;
            EXPECT_NEAR(stored, expected, 1e-5) << "comparison " << c << ", column " << column;
        }
}

uint8_t applyStencil(StencilOp op, uint8_t value, uint8_t reference)
{
    // Integer promotion makes the sums and the complement ints, so the casts back to 8 bits do the
    // wrapping: 255 + 1 becomes 0, 0 - 1 becomes 255, and ~5 becomes 250. The clamping operations
    // test for the end of the range first.
    switch (op) {
    case StencilOp::Keep: return value;
    case StencilOp::Zero: return 0;
    case StencilOp::Replace: return reference;
    case StencilOp::IncrementClamp: return value == 255 ? 255 : value + 1;
    case StencilOp::DecrementClamp: return value == 0 ? 0 : value - 1;
    case StencilOp::Invert: return uint8_t(~value);
    case StencilOp::IncrementWrap: return uint8_t(value + 1);
    case StencilOp::DecrementWrap: return uint8_t(value - 1);
    }
    return value;
}

TEST_F(DrawStates, StencilOperationsOnEachFaceWithMasksAndReference)
{
    bindTarget(Format::R8G8B8A8_UNORM, true);
    RasterizerDesc noCull;
    noCull.cull = CullMode::None;
    Ref<RasterizerState> rasterizer;
    ASSERT_EQ(device->createRasterizerState(noCull, rasterizer), Result::Ok);
    context->setRasterizerState(rasterizer.get());
    // The depth of 0.5 has to survive the whole test, since each case picks its path by drawing in
    // front of it or behind it. That is why the tested states leave depth writes off.
    context->clearDepth(depthTarget.get(), ClearFlag::Depth | ClearFlag::Stencil, 0.5f, 0);

    auto state = [&](const DepthStencilDesc& desc) {
        Ref<DepthStencilState> made;
        EXPECT_EQ(device->createDepthStencilState(desc, made), Result::Ok);
        return made;
    };
    // The seeding state puts the reference value into a cell whatever its depth. Both faces
    // replace, so the winding of the fill does not matter.
    DepthStencilDesc replace;
    replace.depthTest = false;
    replace.stencil = true;
    replace.front.pass = replace.back.pass = StencilOp::Replace;
    Ref<DepthStencilState> seed = state(replace);

    struct Case {
        bool backFace;
        // Which of the three paths the draw takes: 0 stencil fails, 1 depth fails, 2 both pass.
        int path;
        StencilOp op;
        uint8_t start;
        uint8_t reference, readMask, writeMask;
        Comparison test;
    };
    std::vector<Case> cases;
    // One middle value and both ends of the range: at 0 and 255 the clamping and wrapping
    // operations differ, 255 incremented giving 255 or 0.
    const uint8_t starts[] = {5, 0, 255};
    for (bool back : {false, true})
        for (uint32_t op = 1; op <= 8; ++op)
            for (uint8_t start : starts)
                cases.push_back({back, 2, StencilOp(op), start, 9, 0xff, 0xff, Comparison::Always});
    for (bool back : {false, true}) {
        cases.push_back({back, 0, StencilOp::Invert, 5, 9, 0xff, 0xff, Comparison::Never});
        cases.push_back({back, 1, StencilOp::Invert, 5, 9, 0xff, 0xff, Comparison::Always});
        // Masks: the test compares reference and value through the read mask; writes keep the bits
        // outside the write mask.
        cases.push_back({back, 2, StencilOp::Replace, 0x35, 0xca, 0xff, 0x0f, Comparison::Always});
        // Only the low four bits are compared: 0x35 and 0x15 both give 5, so this passes, while
        // 0x16 gives 6 and fails in the next case. Invert still works on the full stored value, so
        // both cases end at 0xca.
        cases.push_back({back, 2, StencilOp::Invert, 0x35, 0x15, 0x0f, 0xff, Comparison::Equal});
        cases.push_back({back, 0, StencilOp::Invert, 0x35, 0x16, 0x0f, 0xff, Comparison::Equal});
    }
    // The cells form an 8 x 8 grid. The loops above make 2 x 8 x 3 = 48 cases and 2 x 5 = 10 more,
    // 58 in all, which leaves room for six.
    ASSERT_LE(cases.size(), 64u);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        setCell(uint32_t(i % 8) * 8, uint32_t(i / 8) * 8, 8);
        context->setDepthStencilState(seed.get(), c.start);
        fill({});
        DepthStencilDesc desc;
        desc.depthTest = true;
        desc.depthWrite = false;
        desc.depth = Comparison::Less;
        desc.stencil = true;
        desc.stencilReadMask = c.readMask;
        desc.stencilWriteMask = c.writeMask;
        StencilFace& face = c.backFace ? desc.back : desc.front;
        StencilFace& other = c.backFace ? desc.front : desc.back;
        // The operations of the two other paths keep the value, so a draw that takes the wrong
        // path leaves the start value behind.
        face = StencilFace{StencilOp::Keep, StencilOp::Keep, StencilOp::Keep, c.test};
        (c.path == 0 ? face.fail : c.path == 1 ? face.depthFail : face.pass) = c.op;
        // The other face would zero everything: a face mix-up shows.
        other = StencilFace{StencilOp::Zero, StencilOp::Zero, StencilOp::Zero, Comparison::Always};
        Ref<DepthStencilState> tested = state(desc);
        context->setDepthStencilState(tested.get(), c.reference);
        // Against the stored 0.5, Less fails for 0.75 and passes for 0.25. A case on path 0 never
        // gets that far, because its stencil test fails first.
        const float z = c.path == 1 ? 0.75f : 0.25f;
        if (c.backFace)
            quad(1, 1, -1, -1, z, {});
        else
            quad(-1, 1, 1, -1, z, {});
    }
    const std::vector<uint8_t> words = pixels(depth.get());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const uint8_t changed = applyStencil(c.op, c.start, c.reference);
        // Bits outside the write mask come from the start value. For start 0x35, reference 0xca
        // and mask 0x0f, Replace gives 0x30 | 0x0a = 0x3a.
        const uint8_t written = uint8_t((c.start & ~c.writeMask) | (changed & c.writeMask));
        const uint32_t value = word(words, uint32_t(i % 8) * 8 + 4, uint32_t(i / 8) * 8 + 4) >> 24;
        EXPECT_EQ(value, written) << "case " << i << ": face " << (c.backFace ? "back" : "front") << ", path "
                                  << c.path << ", op " << uint32_t(c.op) << ", start " << uint32_t(c.start);
    }
}

// A box sheared along x by depth: front faces increment, back faces decrement where they pass the
// depth test, against a depth buffer at the box's middle. 1 is left exactly where the plane cuts it.
TEST_F(DrawStates, TwoSidedStencilCountsAClosedBox)
{
    bindTarget(Format::R8G8B8A8_UNORM, true);
    context->clearDepth(depthTarget.get(), ClearFlag::Depth | ClearFlag::Stencil, 0.5f, 0);
    struct V {
        float x, y, z;
    };
    // Bits 0, 1 and 2 of the index choose the x, y and z side. The shear moves the near end by
    // -0.18 and the far end by +0.18 but is zero at depth 0.5, so the cut there is the square from
    // -0.5 to 0.5.
    auto corner = [](int i) {
        const float X = (i & 1) ? 0.5f : -0.5f, Y = (i & 2) ? 0.5f : -0.5f, Z = (i & 4) ? 0.8f : 0.2f;
        return V{X + 0.6f * (Z - 0.5f), Y, Z};
    };
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    V centre{0, 0, 0.5f};
    std::vector<V> vertices;
    // Corners are listed around each face, so the fans (0, 1, 2) and (0, 2, 3) cover it without
    // overlap: 36 vertices for the box.
    for (const auto& f : faces)
        for (int t = 0; t < 2; ++t) {
            V a = corner(f[0]), b = corner(f[t + 1]), c = corner(f[t + 2]);
            // Wound so that the right-hand normal points out of the box: seen from outside, that is
            // clockwise on the target.
            const V u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
            const V n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
            // The box is convex, so an outward normal points away from the centre at any corner of
            // its face. A negative dot product means the triangle is wound inwards, and swapping
            // two corners turns it round.
            if (n.x * (a.x - centre.x) + n.y * (a.y - centre.y) + n.z * (a.z - centre.z) < 0)
                std::swap(b, c);
            vertices.insert(vertices.end(), {a, b, c});
        }
    Ref<Buffer> stream = buffer(uint32_t(vertices.size() * sizeof(V)), Bind::VertexBuffer, vertices.data());
    Ref<Shader> positionVs = shader(ShaderStage::Vertex, "position_vs");
    const std::string vsObject = gfxtest::testObject("position_vs", "vertex");
    const InputElementDesc element{"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClass::PerVertex, 0};
    Ref<InputLayout> layout;
    ASSERT_EQ(device->createInputLayout(&element, 1, vsObject.data(), vsObject.size(), layout), Result::Ok);

    RasterizerDesc noCull;
    noCull.cull = CullMode::None;
    Ref<RasterizerState> rasterizer;
    ASSERT_EQ(device->createRasterizerState(noCull, rasterizer), Result::Ok);
    DepthStencilDesc count;
    // Without this the box's own faces would replace the depth that later faces are compared with,
    // and the count would depend on draw order.
    count.depthWrite = false;
    count.stencil = true;
    count.front.pass = StencilOp::IncrementWrap;
    // Wrapping lets the faces come in any order: a decrement first takes 0 to 255 and the
    // increment brings it back to 0, where clamping would end at 1. At x = -0.6, y = 0 the ray
    // enters at depth 0.2 and leaves at about 0.33, both in front of 0.5, so the count returns to
    // 0.
    count.back.pass = StencilOp::DecrementWrap;
    Ref<DepthStencilState> counting;
    ASSERT_EQ(device->createDepthStencilState(count, counting), Result::Ok);

    context->setRasterizerState(rasterizer.get());
    context->setDepthStencilState(counting.get(), 0);
    context->setInputLayout(layout.get());
    Buffer* streams[] = {stream.get()};
    const uint32_t stride = sizeof(V), offset = 0;
    context->setVertexBuffers(0, 1, streams, &stride, &offset);
    context->setShader(ShaderStage::Vertex, positionVs.get());
    context->setShader(ShaderStage::Pixel, nullptr);
    context->setTopology(Topology::TriangleList);
    context->draw(uint32_t(vertices.size()), 0);

    const std::vector<uint8_t> words = pixels(depth.get());
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            // Pixel centres strictly inside the cut, or strictly outside it; its edges are left out.
            const float px = (x + 0.5f) / 32.0f - 1.0f, py = 1.0f - (y + 0.5f) / 32.0f;
            // The cut's left edge at -0.5 falls between pixel 15, with its centre at -0.516, and
            // pixel 16, at -0.484. Inside, only the entering face passes the depth test, which
            // leaves 1.
            const bool inside = std::fabs(px) < 0.49f && std::fabs(py) < 0.49f;
            const bool outside = std::fabs(px) > 0.51f || std::fabs(py) > 0.51f;
            if (inside || outside) {
                ASSERT_EQ(word(words, x, y) >> 24, inside ? 1u : 0u) << x << "," << y;
            }
        }
}

} // namespace
