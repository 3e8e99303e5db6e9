#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"

#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using State = kz::graphics::engine::TransformHandleState;
using kz::graphics::Texture;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

// One debug line as the renderer's batch holds it: position (x, y, z, 1) and colour per end.
struct DrawnLine {
    float from[4];
    float fromColour[4];
    float to[4];
    float toColour[4];
    Vec3 a() const { return Vec3(from[0], from[1], from[2]); }
    Vec3 b() const { return Vec3(to[0], to[1], to[2]); }
};
static_assert(sizeof(DrawnLine) == 64);

// Bytes of each line buffer marked before a drawing: more than any case draws.
constexpr size_t kMarkedBytes = 512 * 1024;

bool near(const Vec3& a, const Vec3& b, float tolerance = 1e-4f)
{
    return (a - b).getLength() <= tolerance;
}

// The renderer of the frame over the record device (or the OpenGL one), with the content's thick
// line shader composed into a scratch folder that is the file manager's working directory; a
// camera at (0, 0, -10) looking at the origin, so that a gizmo of scale 1 at the origin has handles
// of 2.5 per axis.
class TransformHandles : public zvtest::EngineWorld {
protected:
    void SetUp() override { start(true, 800, 600); }
    void start(bool recordOnly, int32_t width, int32_t height)
    {
        BackEndFixture::SetUp();
        composeLineShader();
        zvtest::EngineWorldParts parts;
        parts.textures = &m_targets;
        parts.onDevice = !recordOnly;
        parts.constants = true;
        parts.workingDirectory = m_folder.path();
        ASSERT_NO_FATAL_FAILURE(startWorld(parts));

        m_camera.setPosition(Vec3(0.0f, 0.0f, -10.0f));
        m_camera.lookAt(Vec3(0.0f, 0.0f, 0.0f));
        m_camera.setFieldOfView(1.0f);
        m_camera.setNear(0.5f);
        m_camera.setFar(100.0f);
        m_camera.setAspectFactor(float(height) / float(width));
        m_camera.updateTransformMatrix();
        m_camera.updateMatrices();
        {
            // Only the thick line shader is in the folder: the frame's other shaders are missing.
            zvtest::LogCapture quiet;
            m_deferred = std::make_unique<Deferred>(width, height);
        }
        m_deferred->setMainCamera(&m_camera);
        m_deferred->prepareFrame(nullptr, nullptr, nullptr, 0);
        ASSERT_NE(m_deferred->getShaderOf(Deferred::ShaderLineThick), nullptr);
        ASSERT_NE(m_deferred->getShaderOf(Deferred::ShaderLineThick)->getRenderer(), nullptr);
    }
    void TearDown() override
    {
        m_deferred.reset();
        for (Texture* texture : m_textures)
            texture->release();
        EngineWorld::TearDown();
    }

    void composeLineShader()
    {
        const std::string content = std::string(ZV_SOURCE_DIR) + "/data/shaders/";
        const std::filesystem::path shaders = m_folder.root() / "shaders";
        std::filesystem::create_directories(shaders);
        shaderobjects::ObjectList list;
        for (const auto& [entry, stage] : {std::pair<const char*, const char*>{"vs", "vertex"}, {"gs", "geometry"},
                                           {"ps", "pixel"}})
            list.objects.push_back({std::string("lineThick_") + entry + ".o", stage,
                                    content + "glsl/lineThick_" + entry + ".glsl", {}});
        std::string bindings, error;
        ASSERT_TRUE(shaderobjects::readFile(content + "glsl/bindings.glsl", bindings));
        ASSERT_TRUE(shaderobjects::writeObjects(shaders.string(), bindings, list, error)) << error;
        std::filesystem::copy_file(content + "lineThick.sd", shaders / "linethick.sd");
    }

    const gfx::RecordStats& stats() const { return *m_renderer->getDevice()->recordStats(); }

    // The lines one drawTransformHandles adds, read back from the line buffer it drew; none when
    // it drew nothing.
    std::vector<DrawnLine> drawLines()
    {
        gfx::Context* context = m_renderer->getContext();
        for (uint32_t i = 0; i < kz::graphics::WinDX11Renderer::kDebugLineBuffers; ++i) {
            gfx::MappedSubresource mapped;
            gfx::Buffer* buffer = m_renderer->getDebugLineBuffer(i);
            EXPECT_EQ(context->map(buffer, 0, gfx::MapKind::WriteDiscard, mapped), gfx::Result::Ok);
            std::memset(mapped.data, 0xFF, kMarkedBytes);
            context->unmap(buffer, 0);
        }
        const uint64_t draws = stats().draw;
        m_deferred->drawTransformHandles();
        std::vector<DrawnLine> lines;
        if (stats().draw == draws)
            return lines;
        EXPECT_EQ(stats().draw, draws + 1);
        EXPECT_EQ(zvtest::pipelineOf(context).topology, gfx::Topology::LineList);
        const uint8_t* memory = zvtest::recordMemory(zvtest::pipelineOf(context).streams[0].buffer.get());
        for (size_t at = 0; at + sizeof(DrawnLine) <= kMarkedBytes; at += sizeof(DrawnLine)) {
            uint32_t word = 0;
            std::memcpy(&word, memory + at, 4);
            if (word == 0xFFFFFFFFu)
                break;
            DrawnLine line;
            std::memcpy(&line, memory + at, sizeof(line));
            lines.push_back(line);
        }
        return lines;
    }

    // The screen point (pixels from the top left, unrounded) of a world point.
    void screenOf(const Vec3& point, float& x, float& y) const
    {
        const kz::Matrix<float>& m = m_camera.getViewProjection();
        float clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = point.x * m.m[0][c] + point.y * m.m[1][c] + point.z * m.m[2][c] + m.m[3][c];
        x = (clip[0] / clip[3] + 1.0f) * 0.5f * 800.0f;
        y = (1.0f - clip[1] / clip[3]) * 0.5f * 600.0f;
    }

    // A gizmo of scale 1 at the origin, unturned.
    void setGizmo(int32_t mode, int32_t highlighted, int32_t mask, int32_t pivotKind = 0, const Vec3& scale = Vec3(1, 1, 1))
    {
        m_deferred->setTransformHandles(Vec3(), Quat(), scale, mode, highlighted, mask, pivotKind);
    }

    zvtest::CountingTextures m_targets;
    zvtest::ScratchFolder m_folder{"handles"};
    kz::graphics::engine::Camera m_camera;
    std::unique_ptr<Deferred> m_deferred;
    std::vector<Texture*> m_textures;
};

// The depth cue of a line end: its distance from the camera against the element's centre's and
// size r.
float shadeAt(const Vec3& end, float r, const Vec3& centre = Vec3())
{
    const Vec3 camera(0, 0, -10);
    return std::clamp(1.0f - ((end - camera).getLength() - (centre - camera).getLength()) / r, 0.3f, 1.5f);
}

void expectColour(const float* drawn, const kz::graphics::ColourF& base, float shade, const char* what)
{
    EXPECT_NEAR(drawn[0], base.r * shade, 1e-4f) << what;
    EXPECT_NEAR(drawn[1], base.g * shade, 1e-4f) << what;
    EXPECT_NEAR(drawn[2], base.b * shade, 1e-4f) << what;
    EXPECT_NEAR(drawn[3], base.a * shade, 1e-4f) << what;
}

TEST_F(TransformHandles, HiddenDrawsNothingAndBothPicksMiss)
{
    float x = 0, y = 0;
    screenOf(Vec3(2.75f, 0, 0), x, y);
    for (const bool everShown : {false, true}) {
        if (everShown) {
            setGizmo(State::kTranslate, 0, 7, 1);
            m_deferred->setTransformHandles(Vec3(), Quat(), Vec3(), State::kHidden, 0, 0, 0);
        }
        EXPECT_TRUE(drawLines().empty());
        float distance = 9999.0f;
        EXPECT_EQ(m_deferred->pickHandleAxis(x, y, distance), -1);
        EXPECT_EQ(distance, 9999.0f);
        EXPECT_FALSE(m_deferred->pickHandleCentre(400.0f, 300.0f));
    }
}

// The thick-line technique of the shader with the frame's view-projection and the pixel size.
TEST_F(TransformHandles, LinesGoThroughTheThickLineTechnique)
{
    setGizmo(State::kTranslate, -1, 0);
    ASSERT_EQ(drawLines().size(), 9u);
    kz::graphics::Shader* shader = m_deferred->getShaderOf(Deferred::ShaderLineThick);
    EXPECT_EQ(shader->getTechnique(), 1);
    const gfx::PipelineBindings& pipeline = zvtest::pipelineOf(m_renderer->getContext());
    EXPECT_NE(pipeline.shaders[uint32_t(gfx::ShaderStage::Geometry)].get(), nullptr);
    ASSERT_NE(pipeline.constantBuffers[uint32_t(gfx::ShaderStage::Vertex)][0].get(), nullptr);
    float record[20];
    std::memcpy(record, zvtest::recordMemory(pipeline.constantBuffers[uint32_t(gfx::ShaderStage::Vertex)][0].get()),
                sizeof(record));
    EXPECT_EQ(std::memcmp(record, &m_camera.getViewProjection().m[0][0], 64), 0);
    EXPECT_FLOAT_EQ(record[16], 2.0f / 800.0f);
    EXPECT_FLOAT_EQ(record[17], 2.0f / 600.0f);
    EXPECT_FLOAT_EQ(record[18], Deferred::kHandleLineHalfWidth);
}

// Translate mode: nine lines whatever the mask, axis 2 along -z, the highlighted axis at full colour,
// every end shaded by its depth against the centre.
TEST_F(TransformHandles, TranslateDrawsThreeArrowsInTheAxisColours)
{
    setGizmo(State::kTranslate, 0, 0);
    const std::vector<DrawnLine> lines = drawLines();
    ASSERT_EQ(lines.size(), 9u);
    const float s = 2.75f, back = 0.9f * s, side = 0.05f * s;
    const struct {
        Vec3 from, to;
        kz::graphics::ColourF colour;
    } expected[9] = {
        {Vec3(0, 0, 0), Vec3(s, 0, 0), {1, 0, 0, 1}},
        {Vec3(s, 0, 0), Vec3(back, 0, side), {1, 0, 0, 1}},
        {Vec3(s, 0, 0), Vec3(back, 0, -side), {1, 0, 0, 1}},
        {Vec3(0, 0, 0), Vec3(0, s, 0), {0, 0, 0.5f, 0.5f}},
        {Vec3(0, s, 0), Vec3(side, back, 0), {0, 0, 0.5f, 0.5f}},
        {Vec3(0, s, 0), Vec3(-side, back, 0), {0, 0, 0.5f, 0.5f}},
        {Vec3(0, 0, 0), Vec3(0, 0, -s), {0, 0.5f, 0, 0.5f}},
        {Vec3(0, 0, -s), Vec3(0, side, -back), {0, 0.5f, 0, 0.5f}},
        {Vec3(0, 0, -s), Vec3(0, -side, -back), {0, 0.5f, 0, 0.5f}},
    };
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near(lines[i].a(), expected[i].from));
        EXPECT_TRUE(near(lines[i].b(), expected[i].to));
        EXPECT_EQ(lines[i].from[3], 1.0f);
        expectColour(lines[i].fromColour, expected[i].colour, shadeAt(expected[i].from, s), "from");
        expectColour(lines[i].toColour, expected[i].colour, shadeAt(expected[i].to, s), "to");
    }
    // The near end of axis 2 is brightened to the limit, the centre keeps its colour.
    EXPECT_NEAR(lines[6].toColour[1], 0.75f, 1e-4f);
    EXPECT_NEAR(lines[6].fromColour[1], 0.5f, 1e-4f);
}

TEST_F(TransformHandles, AZeroScaleDrawsNoTranslateOrRotateHandles)
{
    for (const int32_t mode : {State::kTranslate, State::kRotate}) {
        setGizmo(mode, 0, 0x47, 0, Vec3(0, 0, 0));
        EXPECT_TRUE(drawLines().empty()) << mode;
    }
}

// Scale mode: a line per axis the mask reaches (its bit, a pair holding it or all three), and an end
// cube of edge 0.05 x 10 x 0.25 only for an axis's own bit; axis 2 along +z.
TEST_F(TransformHandles, ScaleModeDrawsTheMaskedAxesAndTheirOwnCubes)
{
    const float s = 2.75f;
    const Vec3 ends[3] = {Vec3(s, 0, 0), Vec3(0, s, 0), Vec3(0, 0, s)};
    const struct {
        int32_t mask;
        std::vector<int32_t> axes;
        std::vector<int32_t> cubes;
    } cases[] = {
        {0x10, {0, 1}, {}}, {0x08, {0, 2}, {}},     {0x20, {1, 2}, {}},          {0x40, {0, 1, 2}, {}},
        {0x01, {0}, {0}},   {0x04, {2}, {2}},       {0x07, {0, 1, 2}, {0, 1, 2}}, {0x00, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        setGizmo(State::kScale, -1, c.mask);
        const std::vector<DrawnLine> lines = drawLines();
        ASSERT_EQ(lines.size(), c.axes.size() + 12 * c.cubes.size());
        size_t at = 0;
        for (const int32_t axis : c.axes) {
            const DrawnLine& shaft = lines[at++];
            EXPECT_TRUE(near(shaft.a(), Vec3()));
            EXPECT_TRUE(near(shaft.b(), ends[axis]));
            if (std::find(c.cubes.begin(), c.cubes.end(), axis) == c.cubes.end())
                continue;
            for (int edge = 0; edge < 12; ++edge, ++at) {
                for (const Vec3& corner : {lines[at].a(), lines[at].b()}) {
                    const Vec3 off = corner - ends[axis];
                    EXPECT_NEAR(std::fabs(off.x), 0.0625f, 1e-4f);
                    EXPECT_NEAR(std::fabs(off.y), 0.0625f, 1e-4f);
                    EXPECT_NEAR(std::fabs(off.z), 0.0625f, 1e-4f);
                }
                EXPECT_NEAR((lines[at].b() - lines[at].a()).getLength(), 0.125f, 1e-4f);
            }
        }
    }
}

// Rotate mode: 32 segments per enabled axis on the axis's ellipse of size 2.5 x 1.25.
TEST_F(TransformHandles, RotateModeDrawsARingPerEnabledAxis)
{
    const float r = 3.125f;
    setGizmo(State::kRotate, 1, 0x02);
    const std::vector<DrawnLine> lines = drawLines();
    ASSERT_EQ(lines.size(), 32u);
    for (const DrawnLine& line : lines) {
        for (const Vec3& p : {line.a(), line.b()}) {
            EXPECT_NEAR(p.x, 0.0f, 1e-5f);
            EXPECT_NEAR(std::sqrt(p.y * p.y + p.z * p.z), r, 1e-4f);
        }
        EXPECT_EQ(line.fromColour[0], 0.0f);
        EXPECT_EQ(line.fromColour[1], 0.0f);
        EXPECT_GT(line.fromColour[2], 0.0f);
    }
    EXPECT_TRUE(near(lines[0].a(), Vec3(0, r, 0)));
    EXPECT_TRUE(near(lines[31].b(), Vec3(0, r, 0)));
    setGizmo(State::kRotate, 1, 0x40);
    EXPECT_EQ(drawLines().size(), 96u);
}

// Pivot kinds 1 to 4: a sphere of 16 x 8 steps at the centre, its radius and colour by kind.
TEST_F(TransformHandles, PivotKindsDrawTheirMarkerSphere)
{
    const struct {
        int32_t kind;
        float factor;
        kz::graphics::ColourF colour;
    } cases[] = {{1, 0.1f, {0.5f, 0.5f, 0.5f, 1}}, {2, 0.11f, {0.7f, 0.7f, 0, 1}}, {3, 0.1f, {1, 1, 1, 1}},
                 {4, 0.11f, {1, 1, 0, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        setGizmo(State::kTranslate, -1, 0, c.kind);
        const std::vector<DrawnLine> lines = drawLines();
        ASSERT_EQ(lines.size(), 9u + 240u);
        const float radius = c.factor * 2.5f;
        for (size_t i = 9; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].a().getLength(), radius, 1e-4f);
            EXPECT_NEAR(lines[i].b().getLength(), radius, 1e-4f);
        }
        expectColour(lines[9].fromColour, c.colour, shadeAt(lines[9].a(), radius), "sphere");
    }
    setGizmo(State::kTranslate, -1, 0, 5);
    EXPECT_EQ(drawLines().size(), 9u);
}

// n selection pivots: each gets a grey sphere and the mode's handles at the gizmo size divided by
// min(5, (n + 4) / 2), at its position and with its orientation.
TEST_F(TransformHandles, SelectionPivotsDrawSmallerHandles)
{
    const struct {
        int32_t count;
        float divisor;
    } cases[] = {{1, 2.0f}, {2, 3.0f}, {8, 5.0f}, {20, 5.0f}};
    const Quat quarterTurn(Vec3(0, 1, 0), std::numbers::pi_v<float> / 2.0f);
    kz::Matrix<float> turn;
    turn.setRotation(quarterTurn);
    const Vec3 turnedAxis0 = turn.transformVector3x3(Vec3(1, 0, 0));
    ASSERT_NEAR(std::fabs(turnedAxis0.z), 1.0f, 1e-5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<Vec3> positions;
        std::vector<Quat> orientations;
        for (int32_t i = 0; i < c.count; ++i) {
            positions.push_back(Vec3(float(i) - 4.0f, 1.0f, 2.0f));
            orientations.push_back(i == 0 ? quarterTurn : Quat());
        }
        m_deferred->setSelectionPivots(positions.data(), c.count, orientations.data(), c.count);
        setGizmo(State::kTranslate, -1, 0);
        const std::vector<DrawnLine> lines = drawLines();
        ASSERT_EQ(lines.size(), 9u + size_t(c.count) * (240u + 9u));
        const float size = 2.5f / c.divisor;
        for (int32_t i = 0; i < c.count; ++i) {
            const size_t first = 9 + size_t(i) * 249;
            EXPECT_NEAR((lines[first].a() - positions[i]).getLength(), size, 1e-4f);
            expectColour(lines[first].fromColour, {0.7f, 0.7f, 0.7f, 1}, shadeAt(lines[first].a(), size, positions[i]), "pivot");
            // Axis 0's shaft, turned with the pivot.
            const DrawnLine& shaft = lines[first + 240];
            EXPECT_TRUE(near(shaft.a(), positions[i]));
            const Vec3 axis0 = i == 0 ? turnedAxis0 : Vec3(1, 0, 0);
            EXPECT_TRUE(near(shaft.b(), positions[i] + axis0 * (size * 1.1f))) << i;
        }
    }
    m_deferred->setSelectionPivots(nullptr, 0, nullptr, 0);
    setGizmo(State::kTranslate, -1, 0);
    EXPECT_EQ(drawLines().size(), 9u);
}

// A ray through a handle's end picks its axis with the ray's distance to it; one through the
// centre hits the centre; the scale mode's mask hides an axis from the pick too.
TEST_F(TransformHandles, PicksFindTheAxisAndTheCentreUnderTheScreenPoint)
{
    const float s = 2.75f;
    const struct {
        int32_t mode;
        int32_t mask;
        Vec3 point;
        int32_t axis;
    } cases[] = {
        {State::kTranslate, 0, Vec3(s, 0, 0), 0},      {State::kTranslate, 0, Vec3(0, s, 0), 1},
        {State::kTranslate, 0, Vec3(0, 0, -s), 2},     {State::kScale, 0x07, Vec3(0, 0, s), 2},
        {State::kScale, 0x01, Vec3(0, s, 0), -1},      {State::kScale, 0x20, Vec3(0, s, 0), 1},
        {State::kRotate, 0, Vec3(2.2097f, 2.2097f, 0), 2}, {State::kTranslate, 0, Vec3(8, 8, 0), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.mask << " " << c.axis);
        setGizmo(c.mode, -1, c.mask);
        float x = 0, y = 0;
        screenOf(c.point, x, y);
        float distance = 9999.0f;
        EXPECT_EQ(m_deferred->pickHandleAxis(x, y, distance), c.axis);
        if (c.axis >= 0) {
            EXPECT_LT(distance, 0.02f);
        } else {
            EXPECT_EQ(distance, 9999.0f);
        }
    }
    setGizmo(State::kTranslate, -1, 0);
    float x = 0, y = 0;
    screenOf(Vec3(), x, y);
    EXPECT_TRUE(m_deferred->pickHandleCentre(x, y));
    // The centre's reach is 10 x 0.25 x 0.1 = 0.25 world units around the gizmo.
    screenOf(Vec3(0.2f, 0, 0), x, y);
    EXPECT_TRUE(m_deferred->pickHandleCentre(x, y));
    screenOf(Vec3(0.3f, 0, 0), x, y);
    EXPECT_FALSE(m_deferred->pickHandleCentre(x, y));
}

// The editor sets the gizmo and the pivots on its thread while the Render thread draws: every
// frame draws one whole state, its pivot arrays of one length.
TEST_F(TransformHandles, EachFrameDrawsOneWholeStateWhileTheEditorChangesIt)
{
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        std::vector<Vec3> positions;
        std::vector<Quat> orientations;
        for (int32_t round = 0; !stop.load(); ++round) {
            const int32_t count = round % 7;
            positions.assign(size_t(count), Vec3(1.0f, 2.0f, float(round % 5)));
            orientations.assign(size_t(count), Quat());
            m_deferred->setSelectionPivots(positions.data(), count, orientations.data(), count);
            setGizmo(State::kTranslate, round % 3, 0);
        }
    });
    int32_t framesWithPivots = 0;
    // Sixty frames at least, and on a loaded machine as many more as it takes the editor's thread
    // to be scheduled for a selection that has pivots (within a bound).
    for (int frame = 0; frame < 60 || (framesWithPivots == 0 && frame < 3000); ++frame) {
        const std::vector<DrawnLine> lines = drawLines();
        const State& drawn = m_deferred->getDrawnTransformHandles();
        ASSERT_EQ(drawn.m_pivotPositions.size(), drawn.m_pivotOrientations.size());
        const size_t pivots = drawn.m_pivotPositions.size();
        framesWithPivots += pivots > 0 ? 1 : 0;
        if (drawn.m_mode == State::kTranslate) {
            EXPECT_EQ(lines.size(), 9u + pivots * 249u);
        }
    }
    stop.store(true);
    editor.join();
    EXPECT_GT(framesWithPivots, 0);
}

// The gizmo on the OpenGL device at 160 x 90: the three axis colours in lines about two pixels wide.
class TransformHandlesGL : public TransformHandles {
protected:
    void SetUp() override { start(false, 160, 90); }
};

TEST_F(TransformHandlesGL, TheGizmoShowsItsThreeAxisColoursInThickLines)
{
    m_camera.setPosition(Vec3(3.0f, 4.0f, -8.0f));
    m_camera.lookAt(Vec3(0.0f, 0.5f, 0.0f));
    m_camera.updateTransformMatrix();
    m_camera.updateMatrices();
    m_deferred->prepareFrame(nullptr, nullptr, nullptr, 0);
    Texture* target = zvtest::deviceTexture(kz::graphics::TextureStorageTarget, 160, 90, 2);
    m_textures.push_back(target);
    m_renderer->setRenderTargets(1, &target, nullptr);
    m_renderer->setViewport({0, 0, 160, 90});
    m_renderer->clear(kz::graphics::ClearColour, {0, 0, 0, 255}, 1.0f, 0);
    m_deferred->setTransformHandles(Vec3(0.0f, 0.5f, 0.0f), Quat(), Vec3(1, 1, 1), State::kTranslate, 0, 0x07, 3);
    m_deferred->drawTransformHandles();

    Texture* copy = m_renderer->readBackTexture(target);
    ASSERT_NE(copy, nullptr);
    m_textures.push_back(copy);
    ASSERT_NE(copy->getData(), nullptr);
    const uint8_t* texels = copy->getData()->getLevel0()->m_pixels;
    std::vector<uint8_t> rgb;
    int red = 0, green = 0, blue = 0;
    for (int i = 0; i < 160 * 90; ++i) {
        const uint8_t* p = texels + size_t(i) * 4;
        rgb.insert(rgb.end(), p, p + 3);
        red += p[0] > 100 && p[1] < 40 && p[2] < 40 ? 1 : 0;
        green += p[1] > 50 && p[0] < 40 && p[2] < 40 ? 1 : 0;
        blue += p[2] > 50 && p[0] < 40 && p[1] < 40 ? 1 : 0;
    }
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("transform_handles_160x90.png"), 160, 90, rgb));
    // The shafts are 1.1 x 9.4 x 0.25 = 2.6 units long, about 25 to 30 pixels on the screen here:
    // lines one pixel wide would light fewer pixels than the shaft is long.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const auto pixel = [&](const Vec3& p, float& x, float& y) {
        const kz::Matrix<float>& m = m_camera.getViewProjection();
        float clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
        x = (clip[0] / clip[3] + 1.0f) * 80.0f;
        y = (1.0f - clip[1] / clip[3]) * 45.0f;
    };
    const float size = (Vec3(0, 0.5f, 0) - Vec3(3, 4, -8)).getLength() * 0.25f * 1.1f;
    pixel(Vec3(0, 0.5f, 0), x0, y0);
    pixel(Vec3(size, 0.5f, 0), x1, y1);
    const float redLength = std::hypot(x1 - x0, y1 - y0);
    EXPECT_GT(float(red), 1.5f * redLength);
    EXPECT_GT(green, 20);
    EXPECT_GT(blue, 20);
}

} // namespace
