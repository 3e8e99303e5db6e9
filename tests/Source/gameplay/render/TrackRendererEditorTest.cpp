// The track renderer's editor visuals on doubles of the device: the driving-line volumes (boxes,
// indices, categories, limits), the projection pass, the line batches (sorting, the nearest 170,
// the vertex words) and the editor overlays (control-point lines and distances, checkpoint lines).

#include "Source/GameStates/tGameState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_renderer_editor_test {

using Vec3 = kz::Vector3<float>;
using Vec2 = kz::Vector2<float>;
using Range = TrackRenderer::DrawRange;

// A vertex buffer in host memory whose words the test reads back.
class HostVertexBuffer : public kz::graphics::VertexBuffer {
public:
    bool createFromMemory(kz::graphics::Shader*, uint32_t, const void*, uint32_t) override { return true; }
    void allocate(kz::graphics::Shader*, uint32_t count, uint32_t) override
    {
        m_counters[0] = count;
        m_words.assign(size_t(count) * 16, 0.0f);
    }
    void* map(int32_t) override { return m_words.empty() ? nullptr : m_words.data(); }
    std::vector<float> m_words;
};

class HostBackEnd : public zvtest::RecordingBackEnd {
public:
    kz::graphics::VertexBufferFactory* createVertexBufferFactory() override { return new Factory(); }

private:
    struct Factory : kz::graphics::VertexBufferFactory {
        kz::graphics::VertexBuffer* createVertexBuffer() override { return new HostVertexBuffer(); }
    };
};

// What the device was asked, in order.
struct DeviceCall {
    std::string what;
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
    const void* object = nullptr;
};

class CallDevice : public kz::graphics::Renderer {
public:
    bool bindShader(kz::graphics::Shader* shader) override
    {
        m_calls.push_back({"shader", 0, 0, 0, shader});
        return true;
    }
    void clear(uint32_t flags, kz::graphics::Colour8, float, int32_t stencil) override
    {
        m_calls.push_back({"clear", flags, stencil});
    }
    void markTargetPass(int32_t pass) override { m_calls.push_back({"mark", pass}); }
    void setRenderTargets(uint32_t count, kz::graphics::Texture* const*, kz::graphics::Texture* depth) override
    {
        m_calls.push_back({"targets", count, depth != nullptr ? 1 : 0});
    }
    void drawMesh(kz::graphics::PolygonMesh* mesh, uint32_t start, int32_t base, uint32_t triangles) override
    {
        m_calls.push_back({"mesh", start, base, triangles, mesh});
    }
    void drawVertices(uint32_t count, int32_t kind) override { m_calls.push_back({"quad", count, kind}); }
    void draw(kz::graphics::VertexBuffer* vertices, int32_t kind, uint32_t start, int32_t count) override
    {
        m_calls.push_back({"draw", kind, start, count, vertices});
    }
    int count(const char* what) const
    {
        return int(std::count_if(m_calls.begin(), m_calls.end(), [what](const DeviceCall& c) { return c.what == what; }));
    }
    std::vector<DeviceCall> m_calls;
};

// The fill pass: keeps the colours handed to it and counts its object set-ups.
struct FillPass : kz::graphics::ShaderRenderer {
    FillPass(kz::graphics::Shader* shader, std::vector<std::array<float, 4>>& colours, int& objects)
        : ShaderRenderer(shader), m_colours(colours), m_objects(objects)
    {
    }
    void setupObject(kz::graphics::engine::SceneRenderer*, kz::graphics::Material*, kz::graphics::GraphicsObject* object,
                     kz::graphics::PolygonMesh*, int32_t, uint32_t, uint32_t, uint32_t) override
    {
        m_objects += object == nullptr ? 1 : 100;
    }
    void setupPass(const void* record, uint8_t) override
    {
        const auto* colour = static_cast<const float*>(record);
        m_colours.push_back({colour[0], colour[1], colour[2], colour[3]});
    }
    std::vector<std::array<float, 4>>& m_colours;
    int& m_objects;
};

struct FillFactory : kz::graphics::ShaderRendererFactoryBase {
    FillFactory(std::vector<std::array<float, 4>>& colours, int& objects) : m_colours(colours), m_objects(objects) {}
    kz::graphics::ShaderRenderer* create(kz::graphics::Shader* shader) override
    {
        return new FillPass(shader, m_colours, m_objects);
    }
    std::vector<std::array<float, 4>>& m_colours;
    int& m_objects;
};

struct OverlayText {
    int32_t owner;
    std::string id;
    float value;
    Vec3 position;
    float scale;
};

// The renderer with the editor's answers given by the test.
class EditorRenderer : public TrackRenderer {
public:
    using TrackRenderer::TrackRenderer;

    EditorView m_view;
    bool m_imperial = false;
    float m_terrain = 2.0f;
    int m_managerVisuals = 0;
    std::vector<OverlayText> m_texts;

protected:
    int32_t currentGameState() const override { return GameState::TypeEditor; }
    EditorView readEditorView() const override { return m_view; }
    bool usesImperialUnits() const override { return m_imperial; }
    float terrainHeightAt(float, float) const override { return m_terrain; }
    void addOverlayObjectText(int32_t owner, const char* textId, const float* values, int32_t count,
                              const Vec3& position, float scale) override
    {
        m_texts.push_back({owner, textId, count > 0 ? values[0] : 0.0f, position, scale});
    }
    void drawManagerVisuals() override { ++m_managerVisuals; }
};

TrackRenderer::EditorView editing(float brightness = 1.0f)
{
    TrackRenderer::EditorView view;
    view.editorState = true;
    view.brightness = brightness;
    return view;
}

class TrackRendererEditorTest : public testing::Test {
protected:
    TrackRendererEditorTest()
    {
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textures), kz::ServiceTextureManager);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(static_cast<kz::graphics::Renderer*>(&m_device), kz::ServiceRenderer);
        kz::registerService(static_cast<kz::graphics::Display*>(&m_screen), kz::ServiceDisplay);
        kz::graphics::GraphicConfig::setInstance(&m_config);
        m_config.m_featureLevel = 3;
        m_config.m_videoMemoryMB = 1024;
        m_materials.registerShaderRendererFactory(kz::String("CaptureFill").hash(), new FillFactory(m_fills, m_fillObjects));
        m_renderer.m_view = editing();
        m_renderer.initGraphics();
        m_fill = m_materials.getShader(kz::String("shaders/drivingLineFill.sd"));
        if (m_fill != nullptr) {
            m_fill->setRendererName(kz::String("CaptureFill"));
            m_fill->initialize(&m_materials);
            m_fill->release();
        }
    }
    ~TrackRendererEditorTest() override
    {
        m_renderer.releaseGraphics();
        for (kz::BaseObject* object : m_objects)
            object->release();
        kz::graphics::GraphicConfig::setInstance(nullptr);
    }

    kz::BaseObject* objectAt(const Vec3& position)
    {
        auto* object = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        object->setPosition(position);
        object->updateTransformMatrix();
        m_objects.push_back(object);
        return object;
    }
    // A driving-line set of `lanes` lanes through the user points, keyed by new objects standing 3.0
    // above them.
    std::vector<kz::BaseObject*> layLine(const std::vector<Vec2>& points, int32_t lanes = 1)
    {
        DrivingLineSet& set = m_track.getDrivingLines();
        set.setLineCount(lanes);
        std::vector<kz::BaseObject*> keys;
        for (const Vec2& p : points) {
            keys.push_back(objectAt(Vec3(p.x, 3.0f, p.y)));
            set.addControlPoint(keys.back(), p, nullptr);
        }
        set.update();
        return keys;
    }
    const DrivingLine& lane0() { return *m_track.getDrivingLines().getLine(0); }

    // One category build into buffers of the given room.
    Range build(int32_t category, std::vector<float>& vertices, std::vector<uint16_t>& indices,
                int32_t vertexRoom = TrackRenderer::kVolumeVertices, int32_t triangleRoom = TrackRenderer::kVolumeIndices / 3)
    {
        vertices.assign(size_t(vertexRoom) * 3, -1.0f);
        indices.assign(size_t(triangleRoom) * 3, 0xFFFF);
        return m_renderer.buildDrivingLineVolume(vertices.data() + vertices.size(), triangleRoom, category, 0,
                                                 vertices.data(), 0, indices.data(), category == 0 ? 0.7f : 0.12f);
    }
    // The centres of the boxes written (x and z).
    static std::vector<Vec2> boxCentres(const std::vector<float>& vertices, const Range& range)
    {
        std::vector<Vec2> centres;
        for (int32_t v = 0; v + 3 < range.vertexCount; v += 4) {
            const float* first = &vertices[size_t(v) * 3];
            const float* fourth = &vertices[size_t(v + 3) * 3];
            centres.push_back(Vec2((first[0] + fourth[0]) * 0.5f, (first[2] + fourth[2]) * 0.5f));
        }
        return centres;
    }
    void projectionPass()
    {
        m_device.m_calls.clear();
        m_renderer.onPostRender(m_renderer.getDeferredRenderer(), 0);
    }

    kz::ServiceRegistry m_registry;
    zvtest::CountingTextures m_textures;
    HostBackEnd m_backEnd;
    kz::graphics::MaterialManager m_materials{0, &m_backEnd};
    CallDevice m_device;
    zvtest::NoDisplay m_machine;
    kz::graphics::GraphicConfig m_config{m_machine};
    zvtest::SizedDisplay m_screen{160, 90};
    std::vector<std::array<float, 4>> m_fills;
    int m_fillObjects = 0;
    kz::graphics::Shader* m_fill = nullptr;
    std::vector<kz::BaseObject*> m_objects;
    Track m_track;
    EditorRenderer m_renderer{m_track};
};

// ---- Driving-line volumes ----

// Along a straight line only the first and the last point of each segment's walk keep a box; the
// boxes stand from height 0 to 500, half the band's width to each side of the line.
TEST_F(TrackRendererEditorTest, AStraightLineGivesTwoBoxesPerSegmentWalk)
{
    layLine({Vec2(0, 0), Vec2(40, 0), Vec2(80, 0)});
    int32_t walks = 0;
    for (const DrivingLineControlPoint& point : lane0().getControlPoints())
        walks += point.samples.getCount() >= 2 ? 1 : 0;
    ASSERT_GT(walks, 1);
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    const Range range = build(0, vertices, indices);
    EXPECT_EQ(range.vertexCount, walks * 8);
    // Per walk: the walls and floor between the two boxes (6) and the two caps (4).
    EXPECT_EQ(range.indexCount, walks * 30);
    const Vec2 first = lane0().getControlPoints().getHead()->m_value.samples[0];
    const float expected[4][3] = {{first.x, 0.0f, first.y - 0.35f},
                                  {first.x, 500.0f, first.y - 0.35f},
                                  {first.x, 500.0f, first.y + 0.35f},
                                  {first.x, 0.0f, first.y + 0.35f}};
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(vertices[size_t(v) * 3 + c], expected[v][c], 1e-4f) << v << " " << c;
}

// The triangles of a walk of two boxes, as the walls, floor and caps are laid.
TEST_F(TrackRendererEditorTest, TheIndicesOfTwoBoxes)
{
    layLine({Vec2(0, 0), Vec2(40, 0), Vec2(80, 0)});
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    build(0, vertices, indices);
    const std::vector<uint16_t> expected = {0, 1, 5, 5, 4, 0, 2, 3, 7, 7, 6, 2, 3, 0, 7,
                                            4, 7, 0, 1, 0, 3, 3, 2, 1, 4, 5, 7, 6, 7, 5};
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 30), expected);
    // The next walk starts at vertex 8.
    EXPECT_EQ(indices[30], 8);
}

// A line past 10000 points is red all along (category 2) and each category build takes at most
// 10001 of its points: the end of the line gets no box.
TEST_F(TrackRendererEditorTest, ALineOfMoreThan10000PointsIsCutAndRed)
{
    std::vector<Vec2> wave;
    for (int i = 0; i <= 120; ++i)
        wave.push_back(Vec2(float(i) * 40.0f, (i % 2) != 0 ? 6.0f : -6.0f));
    layLine(wave);
    ASSERT_EQ(lane0().getStatus(), DrivingLine::StatusTooLong);
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    const int32_t room = 4 * 10002;
    const Range all = build(0, vertices, indices, room, 80000);
    const std::vector<Vec2> centres = boxCentres(vertices, all);
    EXPECT_LE(int(centres.size()), 10001);
    float farthest = -1e9f;
    for (const Vec2& c : centres)
        farthest = std::max(farthest, c.x);
    // The walks repeat each next segment's first point, so the cut falls a little before the
    // 10000th sample, and never beyond it.
    const kz::DynamicArray<DrivingLine::Sample>& samples = lane0().getSamples();
    ASSERT_GE(samples.getCount(), 10000);
    EXPECT_LE(farthest, samples[9999].point->x + 1e-3f);
    EXPECT_GE(farthest, samples[9800].point->x);
    const Range red = build(2, vertices, indices, room, 80000);
    EXPECT_EQ(red.vertexCount, all.vertexCount);
    EXPECT_EQ(red.indexCount, all.indexCount);
    for (const int32_t category : {1, 3})
        EXPECT_EQ(build(category, vertices, indices, room, 80000).vertexCount, 0) << category;
}

// Each segment goes to the one narrow category its state gives: red when undrivable, yellow
// without a key, as the first or last segment or before a keyless one, green otherwise.
TEST_F(TrackRendererEditorTest, TheCategoryOfEachSegment)
{
    layLine({Vec2(0, 0), Vec2(30, 0), Vec2(60, 0), Vec2(90, 0), Vec2(120, 0), Vec2(150, 0), Vec2(180, 0)});
    std::vector<DrivingLine::PointNode*> nodes;
    for (DrivingLine::PointNode* node = m_track.getDrivingLines().getLine(0)->getControlPoints().getHead();
         node != nullptr; node = node->m_next)
        nodes.push_back(node);
    // End point, six... the user points sit at nodes 1 to 7, the end points at 0 and 8.
    ASSERT_EQ(nodes.size(), 9u);
    nodes[3]->m_value.smooth = 0;
    nodes[5]->m_value.object = nullptr;
    struct Case {
        size_t node;
        int32_t category;
    };
    const Case cases[] = {
        {0, 3}, // the first segment (an end point: no key either)
        {1, 1}, {2, 1},
        {3, 2}, // undrivable
        {4, 3}, // the next segment has no key
        {5, 3}, // no key
        {6, 1},
        {7, 3}, // the next segment is the end point's
    };
    for (int32_t category = 1; category <= 3; ++category) {
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        // On a straight line every walk keeps two boxes: its start and the next segment's first point.
        const std::vector<Vec2> boxes = boxCentres(vertices, build(category, vertices, indices));
        ASSERT_EQ(boxes.size() % 2, 0u);
        std::vector<Vec2> centres;
        for (size_t i = 0; i < boxes.size(); i += 2)
            centres.push_back(boxes[i]);
        for (const Case& c : cases) {
            const Vec2 start = nodes[c.node]->m_value.samples[0];
            const bool present = std::any_of(centres.begin(), centres.end(), [&](const Vec2& centre) {
                return std::fabs(centre.x - start.x) < 1e-3f && std::fabs(centre.y - start.y) < 1e-3f;
            });
            EXPECT_EQ(present, c.category == category) << "segment " << c.node << " category " << category;
        }
    }
}

// A full vertex buffer ends the boxes of the segment and every later one, quietly; the boxes
// written still get their triangles.
TEST_F(TrackRendererEditorTest, AFullVertexBufferStopsTheBoxesWithoutAMessage)
{
    std::vector<Vec2> wave;
    for (int i = 0; i <= 4; ++i)
        wave.push_back(Vec2(float(i) * 30.0f, (i % 2) != 0 ? 4.0f : -4.0f));
    layLine(wave);
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    zvtest::LogCapture log;
    const Range range = build(0, vertices, indices, 4 * 3 + 2);
    EXPECT_EQ(log.finish(), "");
    EXPECT_EQ(range.vertexCount, 12);
    // The straight run out of the first end point keeps two boxes (one pair of walls and floor, and
    // the caps); the next walk's one box gets its caps alone.
    EXPECT_EQ(range.indexCount, (6 + 4 + 4) * 3);
    EXPECT_EQ(vertices[12 * 3], -1.0f);
}

// A change of the number of lines rebuilds the mesh though no line is dirty; without a change
// nothing is rebuilt.
TEST_F(TrackRendererEditorTest, AChangeOfTheLineCountRebuildsWithoutADirtyLine)
{
    layLine({Vec2(0, 0), Vec2(40, 0), Vec2(80, 0)});
    m_renderer.updateDrivingLineVolumes();
    ASSERT_EQ(m_renderer.getDrawRanges().getCount(), 4);
    const int32_t one = m_renderer.getDrawRanges()[0].vertexCount;
    ASSERT_GT(one, 0);
    EXPECT_FALSE(lane0().isChanged());
    m_renderer.updateDrivingLineVolumes();
    EXPECT_EQ(m_renderer.getDrawRanges()[0].vertexCount, one);

    DrivingLineSet& set = m_track.getDrivingLines();
    set.setLineCount(2);
    set.update();
    for (int32_t l = 0; l < 2; ++l)
        set.getLine(l)->setChanged(0);
    m_renderer.updateDrivingLineVolumes();
    EXPECT_EQ(m_renderer.getDrawRanges()[0].vertexCount, 2 * one);
    auto* buffer = static_cast<HostVertexBuffer*>(m_renderer.getVolumeMesh()->getVertexBuffer());
    EXPECT_EQ(int32_t(buffer->getUsedCount()), m_renderer.getDrawRanges()[0].vertexCount +
                                                   m_renderer.getDrawRanges()[1].vertexCount +
                                                   m_renderer.getDrawRanges()[2].vertexCount +
                                                   m_renderer.getDrawRanges()[3].vertexCount);
}

// The projection pass draws only in the editor, not while test-driving nor in screenshot mode;
// when it draws, each category clears the stencil alone, marks with its volumes and tints with its
// colour times the brightness, and the G-buffers come back at the end.
TEST_F(TrackRendererEditorTest, TheProjectionDrawsOnlyInTheEditorOutsideTestDriveAndScreenshot)
{
    layLine({Vec2(0, 0), Vec2(30, 0), Vec2(60, 0)});
    struct Case {
        const char* name;
        bool editor, testDriving, screenshot;
        bool draws;
    };
    const Case cases[] = {
        {"editing", true, false, false, true},
        {"test drive", true, true, false, false},
        {"screenshot", true, false, true, false},
        {"another state", false, false, false, false},
    };
    for (const Case& c : cases) {
        TrackRenderer::EditorView view = editing(0.5f);
        view.editorState = c.editor;
        view.testDriving = c.testDriving;
        view.screenshot = c.screenshot;
        m_renderer.m_view = view;
        m_renderer.prepareFrame(false);
        m_fills.clear();
        projectionPass();
        EXPECT_EQ(m_device.count("mesh") > 0, c.draws) << c.name;
        EXPECT_EQ(m_device.count("quad") > 0, c.draws) << c.name;
    }
    m_renderer.m_view = editing(0.5f);
    m_renderer.prepareFrame(false);
    m_fills.clear();
    m_fillObjects = 0;
    projectionPass();
    const std::vector<DeviceCall>& calls = m_device.m_calls;
    ASSERT_GE(calls.size(), 8u);
    // Category 0 first: depth only, pass mark, stencil clear alone, the volume shader, its ranges.
    EXPECT_EQ(calls[0].what, "targets");
    EXPECT_EQ(calls[0].a, 0);
    EXPECT_EQ(calls[1].what, "mark");
    EXPECT_EQ(calls[2].what, "clear");
    EXPECT_EQ(calls[2].a, int64_t(kz::graphics::ClearStencil));
    EXPECT_EQ(calls[2].b, 0);
    EXPECT_EQ(calls[3].what, "shader");
    EXPECT_EQ(calls[4].what, "mesh");
    EXPECT_EQ(calls[4].a, m_renderer.getDrawRanges()[0].firstIndex);
    EXPECT_EQ(calls[4].c, m_renderer.getDrawRanges()[0].indexCount / 3);
    // Then G-buffer 0 and the tint quad.
    EXPECT_EQ(calls[5].what, "targets");
    EXPECT_EQ(calls[5].a, 1);
    EXPECT_EQ(calls.back().what, "targets");
    EXPECT_EQ(calls.back().a, 2);
    ASSERT_FALSE(m_fills.empty());
    EXPECT_FLOAT_EQ(m_fills[0][0], 0.099f * 0.5f);
    EXPECT_FLOAT_EQ(m_fills[0][2], 0.198f * 0.5f);
    EXPECT_EQ(m_fillObjects, int(m_fills.size()));
    // A straight short line with end points: every narrow segment is yellow or green.
    EXPECT_EQ(m_device.count("quad"), int(m_fills.size()));
    EXPECT_EQ(m_device.count("clear"), int(m_fills.size()));
}

// ---- Line batches ----

// Sorting by key gives std::sort's order of the keys, through the partitions and, past depth 41,
// the heap sort.
TEST_F(TrackRendererEditorTest, SortingGivesTheKeysInAscendingOrder)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> keys(0.0f, 1000.0f);
    for (const int32_t count : {2, 16, 17, 300, 5000}) {
        for (const int32_t depth : {0, 42}) {
            std::vector<LineRecord> records(static_cast<size_t>(count));
            std::vector<float> expected;
            for (LineRecord& record : records) {
                record.key = (count == 300) ? float(int(keys(random)) % 7) : keys(random);
                record.width = record.key * 2.0f;
                expected.push_back(record.key);
            }
            std::sort(expected.begin(), expected.end());
            TrackRenderer::sortLineRecords(records.data(), 0, count - 1, depth);
            for (int32_t i = 0; i < count; ++i) {
                ASSERT_EQ(records[size_t(i)].key, expected[size_t(i)]) << count << " depth " << depth << " at " << i;
                // Whole records move.
                ASSERT_EQ(records[size_t(i)].width, records[size_t(i)].key * 2.0f);
            }
        }
    }
}

// Of 171 records the 170 nearest are drawn, nearest first, six vertices each with the words of
// the line format; the farthest is dropped.
TEST_F(TrackRendererEditorTest, ABatchOf171RecordsDrawsThe170Nearest)
{
    std::vector<int> order(171);
    for (int i = 0; i < 171; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The main camera stands at the origin: record i is i + 1 away.
    for (const int i : order)
        m_renderer.addLine(3, Vec3(float(i + 1), 0, 0), Vec3(float(i + 1), 5, 0), colour, 0.25f);
    ASSERT_EQ(m_renderer.getLineBatch(3).getCount(), 171);
    EXPECT_FLOAT_EQ(m_renderer.getLineBatch(3)[0].key, float((order[0] + 1) * (order[0] + 1)));
    m_device.m_calls.clear();
    m_renderer.drawLineBatch(3);
    ASSERT_EQ(m_device.count("draw"), 1);
    const DeviceCall& draw = m_device.m_calls.back();
    EXPECT_EQ(draw.a, int64_t(kz::graphics::PrimitiveTriangleList));
    EXPECT_EQ(draw.c, 170 * 6);
    auto* buffer = static_cast<HostVertexBuffer*>(m_renderer.getLineVertexBatch());
    EXPECT_EQ(buffer->getUsedCount(), 170u * 6u);
    const float* words = buffer->m_words.data();
    for (int r = 0; r < 170; ++r) {
        const float* v = words + size_t(r) * 6 * 14;
        EXPECT_EQ(v[0], float(r + 1)) << r;
        // Vertex 0 at a with +w, vertex 1 at a with -w, vertex 2 at b with -w: direction b - a at a,
        // a - b at b; u 0 at a and 1 at b; no material: multiplier and speed 0.
        EXPECT_EQ(v[3], 0.25f);
        EXPECT_EQ(v[14 + 3], -0.25f);
        EXPECT_EQ(v[28 + 1], 5.0f);
        EXPECT_EQ(v[28 + 3], -0.25f);
        EXPECT_EQ(v[4], 0.1f);
        EXPECT_EQ(v[7], 0.4f);
        EXPECT_EQ(v[9], 5.0f);
        EXPECT_EQ(v[28 + 9], -5.0f);
        EXPECT_EQ(v[11], 0.0f);
        EXPECT_EQ(v[28 + 11], 1.0f);
        EXPECT_EQ(v[12], 0.0f);
        EXPECT_EQ(v[13], 0.0f);
    }
    // Every prepared frame starts with empty batches.
    m_renderer.prepareFrame(true);
    EXPECT_EQ(m_renderer.getLineBatch(3).getCount(), 0);
}

// ---- Editor overlays ----

// Each control point gets its stem from the terrain to 50 above its object and its tangent handle,
// in batch 4, and its distance text: 0 at the first control point of a track without checkpoints;
// in feet under the imperial text id with the imperial units option.
TEST_F(TrackRendererEditorTest, ControlPointLinesAndDistancesFromTheFirstPoint)
{
    const std::vector<kz::BaseObject*> keys = layLine({Vec2(0, 0), Vec2(40, 0), Vec2(80, 0)});
    struct Case {
        bool imperial;
        const char* id;
        float factor;
    };
    const Case cases[] = {{false, "DISTANCE_FROM_FIRST_CHECKPOINT", 1.0f},
                          {true, "DISTANCE_FROM_FIRST_CHECKPOINT_IMPERIAL", 3.2808399f}};
    for (const Case& c : cases) {
        m_renderer.m_imperial = c.imperial;
        m_renderer.m_texts.clear();
        m_renderer.clearLineBatches();
        m_renderer.prepareEditorVisuals();
        const LineRecordArray& lines = m_renderer.getLineBatch(TrackRenderer::kControlPointBatch);
        ASSERT_EQ(lines.getCount(), 6);
        // The stem of the first user point: from the terrain (2.0) to 3.0 + 50.
        EXPECT_EQ(lines[0].a[1], 2.0f);
        EXPECT_EQ(lines[0].b[1], 53.0f);
        EXPECT_EQ(lines[0].width, 0.09f);
        EXPECT_EQ(lines[0].colour[3], 1.0f);
        // The handle lies along the line at the object's height, an eighth of the tangent each way.
        EXPECT_EQ(lines[1].a[1], 3.0f);
        EXPECT_LT(lines[1].a[0], 0.0f);
        EXPECT_GT(lines[1].b[0], 0.0f);
        ASSERT_EQ(m_renderer.m_texts.size(), 3u);
        EXPECT_EQ(m_renderer.m_texts[0].id, c.id);
        EXPECT_EQ(m_renderer.m_texts[0].value, 0.0f);
        // The ids count the control points from the line's first (end) point, as labels of no
        // object: the second point's is -1 - (1 x 4 + 0).
        EXPECT_EQ(m_renderer.m_texts[0].owner, -5);
        EXPECT_EQ(m_renderer.m_texts[0].scale, 3.5f);
        EXPECT_NEAR(m_renderer.m_texts[1].value, 40.0f * c.factor, 0.5f * c.factor);
        EXPECT_NEAR(m_renderer.m_texts[2].value, 80.0f * c.factor, 1.0f * c.factor);
    }
    (void)keys;
}

} // namespace track_renderer_editor_test

namespace track_renderer_checkpoint_test {

// The checkpoint lines over a track with an editor: three lines per lane to batch 10, gone while
// the checkpoint is selected and the editor simulates, or while it is being placed.
class CheckpointLines : public zvtest::ObjectGroupTrack {
protected:
    class Overlays : public TrackRenderer {
    public:
        using TrackRenderer::TrackRenderer;

    protected:
        EditorView readEditorView() const override
        {
            EditorView view;
            view.editorState = true;
            return view;
        }
        void drawManagerVisuals() override {}
    };
};

TEST_F(CheckpointLines, SelectedCheckpointsLoseTheirLinesOnlyWhileTheEditorSimulates)
{
    kz::BaseObject* gate = checkpoint(kz::Vector3<float>(5.0f, 1.0f, 0.0f));
    ASSERT_NE(m_track->findCheckpoint(gate), nullptr);
    m_track->getDrivingLines().setLineCount(2);
    Overlays overlays(*m_track);
    struct Case {
        const char* name;
        bool selected, simulating, placing;
        int lines;
    };
    const Case cases[] = {
        {"plain", false, false, false, 6},
        {"selected", true, false, false, 6},
        {"simulating", false, true, false, 6},
        {"selected while simulating", true, true, false, 0},
        {"being placed", false, false, true, 0},
    };
    for (const Case& c : cases) {
        m_editor->getSelection().clear();
        m_editor->getPlacementGroup().clear();
        if (c.selected)
            m_editor->getSelection().addObject(gate);
        if (c.placing)
            m_editor->getPlacementGroup().addObject(gate);
        m_editor->setSimulationEnabled(c.simulating);
        overlays.clearLineBatches();
        overlays.prepareEditorVisuals();
        EXPECT_EQ(overlays.getLineBatch(TrackRenderer::kCheckpointBatch).getCount(), c.lines) << c.name;
    }
    m_editor->setSimulationEnabled(false);
    m_editor->getSelection().clear();
    m_editor->getPlacementGroup().clear();
}

} // namespace track_renderer_checkpoint_test
