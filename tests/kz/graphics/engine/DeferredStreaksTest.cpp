// The deferred frame's light streaks, terrain foliage pass and light shafts over the recording back
// end: which lights draw a test sprite or a streak with which occlusion predicate, what the foliage
// drawer is handed, and the light-shaft record.
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/RenderStateCacheDouble.h"
#include "tests/support/ScreenProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace deferred_streaks_test {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using kz::graphics::Record2dTexCol;
using kz::graphics::Texture;
using kz::graphics::engine::FrameLight;

std::vector<std::string>* s_streakLog = nullptr;
std::vector<Record2dTexCol>* s_streakRecords = nullptr;

void logStreak(const std::string& line)
{
    if (s_streakLog != nullptr)
        s_streakLog->push_back(line);
}

// Logs the shaders bound, the queries and the draws.
class StreakRenderer : public kz::graphics::Renderer {
public:
    bool bindShader(kz::graphics::Shader* shader) override
    {
        const char* name = shader->getName().getName().getData();
        logStreak(std::string("shader ") + (name != nullptr ? name : "?"));
        return true;
    }
    void beginQuery(uint32_t index, bool predicated) override
    {
        logStreak("begin " + std::to_string(index) + (predicated ? " predicated" : ""));
    }
    void endQuery(uint32_t index, bool predicated) override
    {
        logStreak("end " + std::to_string(index) + (predicated ? " predicated" : ""));
    }
    void drawVertices(uint32_t count, int32_t) override { logStreak("draw " + std::to_string(count)); }
};

// Keeps each "2dTexCol" record it is handed.
struct StreakPass : kz::graphics::ShaderRenderer {
    explicit StreakPass(kz::graphics::Shader* shader) : ShaderRenderer(shader) {}
    void setupObject(kz::graphics::engine::SceneRenderer*, kz::graphics::Material*, kz::graphics::GraphicsObject*,
                     kz::graphics::PolygonMesh*, int32_t, uint32_t, uint32_t, uint32_t) override
    {
    }
    void setupPass(const void* record, uint8_t) override
    {
        if (s_streakRecords != nullptr && record != nullptr)
            s_streakRecords->push_back(*static_cast<const Record2dTexCol*>(record));
    }
};

struct StreakPassFactory : kz::graphics::ShaderRendererFactoryBase {
    kz::graphics::ShaderRenderer* create(kz::graphics::Shader* shader) override { return new StreakPass(shader); }
};

// A foliage drawer that logs what the frame hands it.
class StreakFoliage : public kz::graphics::FrameFoliage {
public:
    void setFrameShadow(Texture* map, const float* matrix) override
    {
        m_maps.push_back(map);
        m_matrixFirst.push_back(matrix != nullptr ? matrix[0] : -1.0f);
    }
    void setFrameLight(kz::graphics::engine::LightObject*, const kz::Matrix<float>&) override {}
    const void* getFrameLightId() const override { return m_lightId; }
    void setFrameClouds(const kz::Matrix<float>&, float density, float uv, float offset, const float*,
                        Texture*) override
    {
        m_clouds = {density, uv, offset};
    }
    void renderSource(kz::graphics::engine::SceneRenderer*, void* source) override { m_sources.push_back(source); }
    void clear()
    {
        m_maps.clear();
        m_matrixFirst.clear();
        m_clouds.clear();
        m_sources.clear();
    }

    const void* m_lightId = nullptr;
    std::vector<Texture*> m_maps;
    std::vector<float> m_matrixFirst;
    std::vector<float> m_clouds;
    std::vector<void*> m_sources;
};

StreakFoliage* s_lastFoliage = nullptr;

kz::graphics::FrameFoliage* makeStreakFoliage(Texture*)
{
    s_lastFoliage = new StreakFoliage();
    return s_lastFoliage;
}

class DeferredStreaksTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_streakLog = &m_log;
        s_streakRecords = &m_records;
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textures), kz::ServiceTextureManager);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(static_cast<kz::graphics::Renderer*>(&m_renderer), kz::ServiceRenderer);
        m_materials.registerShaderRendererFactory(kz::String("StreakPass").hash(), new StreakPassFactory());
        m_backEnd.m_makeShader = [this](const kz::String& name) {
            auto* shader = new kz::graphics::Shader(name);
            const std::string text = name.getData();
            if (text.find("lightstreak") != std::string::npos || text.find("lightStreak") != std::string::npos ||
                text.find("quad") != std::string::npos || text.find("radial") != std::string::npos ||
                text.find("ownsample2x2.sd") != std::string::npos) {
                shader->setRendererName(kz::String("StreakPass"));
                shader->initialize(&m_materials);
            }
            return shader;
        };
        kz::graphics::GraphicConfig::setInstance(&m_config);
        m_config.m_featureLevel = 3;
        kz::graphics::setFrameFoliageFactory(makeStreakFoliage);
        m_camera.setPosition(kz::Vector3<float>(0, 0, -10));
        m_camera.lookAt(kz::Vector3<float>(0, 0, 0));
        m_camera.setFieldOfView(1.0f);
        m_camera.setAspectFactor(1.0f);
        m_camera.setNear(0.5f);
        m_camera.setFar(200.0f);
        m_camera.updateTransformMatrix();
        m_camera.updateMatrices();
    }
    void TearDown() override
    {
        kz::graphics::setFrameFoliageFactory(nullptr);
        s_lastFoliage = nullptr;
        kz::graphics::GraphicConfig::setInstance(nullptr);
        s_streakLog = nullptr;
        s_streakRecords = nullptr;
    }
    // A renderer prepared with the camera, its light records cleared.
    void prepare(Deferred& renderer, void* foliage = nullptr)
    {
        renderer.setMainCamera(&m_camera);
        renderer.prepareFrame(nullptr, nullptr, foliage, 0);
        renderer.getPassState().m_lightCount = 0;
        m_log.clear();
        m_records.clear();
    }
    // A white point light at the position whose streak looks along +z (the camera's view).
    static FrameLight streakLight(float x, float y, float z, float range = 15.0f)
    {
        FrameLight light;
        light.m_kind = FrameLight::kPoint;
        light.m_worldPosition[0] = x;
        light.m_worldPosition[1] = y;
        light.m_worldPosition[2] = z;
        light.m_streakEnabled = true;
        light.m_streakFocus = 0.5f;
        light.m_streakRange = range;
        light.m_intensity = 1.0f;
        return light;
    }
    static void add(Deferred& renderer, const FrameLight& light)
    {
        auto& state = renderer.getPassState();
        state.m_lights[state.m_lightCount++] = light;
    }
    // The query and draw lines of the log.
    std::vector<std::string> queries() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_log)
            if (line.rfind("shader", 0) != 0)
                lines.push_back(line);
        return lines;
    }

    kz::ServiceRegistry m_registry;
    std::vector<std::string> m_log;
    std::vector<Record2dTexCol> m_records;
    zvtest::CountingTextures m_textures;
    zvtest::RecordingBackEnd m_backEnd;
    kz::graphics::MaterialManager m_materials{0, &m_backEnd};
    zvtest::RecordingRenderStateCache m_cache;
    StreakRenderer m_renderer;
    zvtest::NoDisplay m_display;
    kz::graphics::GraphicConfig m_config{m_display};
    kz::graphics::engine::Camera m_camera;
};

// Mode 1 issues predicate i for light i's test sprite; mode 0 draws light i's streak predicated on
// it. A light without its streak flag, a light behind the camera and (in mode 0) a light beyond its
// streak range draw nothing.
TEST_F(DeferredStreaksTest, EachLightDrawsUnderItsOwnPredicateOrNotAtAll)
{
    struct Case {
        const char* what;
        FrameLight light;
        bool testSprite, streak;
    };
    FrameLight unflagged = streakLight(0, 0, 0);
    unflagged.m_streakEnabled = false;
    const Case cases[] = {
        {"in view, within range", streakLight(0, 0, 0), true, true},
        {"streak flag clear", unflagged, false, false},
        {"beyond its streak range", streakLight(0, 0, 0, 5.0f), true, false},
        {"behind the camera", streakLight(0, 0, -20), false, false},
    };
    Deferred renderer(160, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(renderer);
        add(renderer, streakLight(50, 0, -30)); // light 0: behind and aside, never drawn
        add(renderer, c.light);                 // light 1
        renderer.drawLightStreaks(1);
        const std::vector<std::string> sprite = {"begin 1", "draw 4", "end 1"};
        EXPECT_EQ(queries(), c.testSprite ? sprite : std::vector<std::string>{});
        m_log.clear();
        renderer.drawLightStreaks(0);
        const std::vector<std::string> streak = {"begin 1 predicated", "draw 4", "end 1 predicated"};
        EXPECT_EQ(queries(), c.streak ? streak : std::vector<std::string>{});
    }
}

// The test sprite: a 0.05-sized rectangle centred on the light, its depth clamped into the record;
// the streak: the light's colour times factor, (2 - luma) and strength, at the light's position.
TEST_F(DeferredStreaksTest, SpriteRecordsCarryTheRectangleDepthAndColour)
{
    Deferred renderer(160, 90);
    prepare(renderer);
    FrameLight light = streakLight(0, 0, 0);
    light.m_colour[0] = 1.0f;
    light.m_colour[1] = light.m_colour[2] = 0.0f;
    add(renderer, light);
    renderer.drawLightStreaks(1);
    ASSERT_EQ(m_records.size(), 1u);
    const Record2dTexCol sprite = m_records[0];
    EXPECT_EQ(sprite.m_texture, nullptr);
    EXPECT_FLOAT_EQ(sprite.m_values[6], 0.01f);
    EXPECT_FLOAT_EQ(sprite.m_values[4], -0.005f) << "centred on x = 0";
    EXPECT_GT(sprite.m_values[8], 0.01f);
    EXPECT_LT(sprite.m_values[8], 0.99f);
    EXPECT_EQ(sprite.m_values[0], 0.0f) << "no colour in the test sprite";

    m_records.clear();
    renderer.drawLightStreaks(0);
    ASSERT_EQ(m_records.size(), 1u);
    const Record2dTexCol streak = m_records[0];
    // Distance 10 of range 15: fade 1/3, strength (1/3)^0.25; factor 1; red's luma 0.299.
    const float strength = std::pow(1.0f / 3.0f, 0.25f);
    EXPECT_NEAR(streak.m_values[0], (2.0f - 0.299f) * strength, 1e-4f);
    EXPECT_EQ(streak.m_values[1], 0.0f);
    EXPECT_NEAR(streak.m_values[3], (2.0f - 0.299f) * strength, 1e-4f) << "alpha 1";
    EXPECT_NEAR(streak.m_values[4], 0.0f, 1e-5f);
    // Size: second (0.1) + (first 0.4 - 0.1) x 1/3 = 0.2, times 0.2.
    EXPECT_NEAR(streak.m_values[6], 0.04f, 1e-5f);
}

// The test sprite stands at the light's own depth, near or far (the camera's near distance is 0.5):
// a light farther than a hundred near distances keeps its depth, so the ground in front of it still
// hides its sprite, and the sprite stays in front of the cleared depth of the sky.
TEST_F(DeferredStreaksTest, TheTestSpriteStandsAtTheLightsDepthNearOrFar)
{
    Deferred renderer(160, 90);
    for (const float z : {0.0f, 60.0f, 180.0f}) {
        SCOPED_TRACE(testing::Message() << "light " << z + 10.0f << " ahead");
        prepare(renderer);
        add(renderer, streakLight(0, 0, z));
        renderer.drawLightStreaks(1);
        ASSERT_EQ(m_records.size(), 1u);
        float x = 0.0f, y = 0.0f, depth = 0.0f;
        ASSERT_TRUE(
            zvtest::projectToScreen(m_camera.getViewProjection(), kz::Vector3<float>(0, 0, z), 160, 90, x, y, depth));
        EXPECT_NEAR(m_records[0].m_values[8], depth, 1e-6f);
        EXPECT_LT(m_records[0].m_values[8], 1.0f);
    }
}

// A light object's streak reaches its light record from its streak material, by the names the
// content's streak definition gives the values: the sizes (x 25), the intensity as the strength,
// the power, the focus and the range (twice the material's half range), the material's texture;
// the streak looks into the light: towards the sun, against a spot's axis, from the camera to a
// point light. The record's streak draws with the material's texture; a light without a streak
// material exports none.
TEST_F(DeferredStreaksTest, ALightObjectsStreakMaterialReachesItsRecord)
{
    using kz::graphics::engine::LightObject;
    struct Value {
        const char* name;
        uint32_t hash;
        std::vector<float> values;
    };
    const Value values[] = {
        {"size", kz::hashString("size"), {0.02f, 0.01f}},  {"streakSecondSize_b0ke3d1", 0x6A2FA919u, {0.004f, 0.002f}},
        {"streakIntensity_av59hbj", 0x1B0ECBC2u, {0.75f}}, {"streakPower_fpzh3is", 0x592FB1AFu, {2.0f}},
        {"streakFocus_a2963u6", 0x4A8E62F5u, {0.5f}},      {"streakHalfRange_agmk94g", 0x6F86F939u, {20.0f}}};
    auto* shader = new kz::graphics::Shader(kz::String("shaders/streakvalues.sd"));
    for (const Value& v : values) {
        EXPECT_EQ(kz::hashString(v.name), v.hash) << v.name;
        shader->getParameterTemplate()->addParameter(v.name, int32_t(v.values.size()), v.values.data(), 0.0f, 100.0f);
    }
    auto* material = new kz::graphics::Material();
    material->setShader(shader);
    shader->release();
    auto* texture = new Texture(1, "streak", 4, 4, 2, nullptr, 0, 1);
    material->setTexture(0, texture);

    struct Case {
        const char* what;
        int32_t type;
        kz::Vector3<float> position, direction, streakDirection;
        bool withMaterial;
    };
    const Case cases[] = {
        {"point light ahead", LightObject::kTypePoint, {0, 0, 5}, {}, {0, 0, 1}, true},
        {"point light aside", LightObject::kTypePoint, {10, 0, -10}, {}, {1, 0, 0}, true},
        {"spot shining at the camera", 2, {0, 0, 5}, {0, 0, -1}, {0, 0, 1}, true},
        {"sun shining down", LightObject::kTypeDirectional, {}, {0, -1, 0}, {0, 1, 0}, true},
        {"no streak material", LightObject::kTypePoint, {0, 0, 5}, {}, {0, 0, 1}, false},
    };
    Deferred renderer(160, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* light = new LightObject();
        light->setLightType(c.type);
        light->setColor(0, kz::Color(1, 1, 1, 1));
        light->setPosition(c.position);
        light->setDirection(c.direction);
        light->updateTransformMatrix();
        if (c.withMaterial)
            light->setStreakMaterial(material);
        prepare(renderer);
        renderer.offerLight(*light);
        ASSERT_EQ(renderer.getPassState().m_lightCount, 1);
        const FrameLight& record = renderer.getPassState().m_lights[0];
        EXPECT_EQ(record.m_streakEnabled, c.withMaterial);
        if (c.withMaterial) {
            EXPECT_NEAR(record.m_streakSize[0], 0.5f, 1e-6f);
            EXPECT_NEAR(record.m_streakSize[1], 0.25f, 1e-6f);
            EXPECT_NEAR(record.m_streakSecondSize[0], 0.1f, 1e-6f);
            EXPECT_NEAR(record.m_streakSecondSize[1], 0.05f, 1e-6f);
            EXPECT_EQ(record.m_streakStrength, 0.75f);
            EXPECT_EQ(record.m_streakPower, 2.0f);
            EXPECT_EQ(record.m_streakFocus, 0.5f);
            EXPECT_EQ(record.m_streakRange, 40.0f);
            EXPECT_EQ(record.m_streakTexture, texture);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(record.m_streakDirection[k], (&c.streakDirection.x)[k], 1e-5f) << k;
        }
        renderer.drawLightStreaks(0);
        if (c.withMaterial && c.type != LightObject::kTypeDirectional && c.position.x == 0.0f) {
            ASSERT_EQ(m_records.size(), 1u);
            EXPECT_EQ(m_records[0].m_texture, texture);
        } else if (!c.withMaterial) {
            EXPECT_TRUE(m_records.empty());
        }
        light->release();
    }
    material->release();
    texture->release();
}

TEST_F(DeferredStreaksTest, ShaftStrengthFallsWithTheSunsDistanceFromTheCentre)
{
    struct Case {
        float sun[4];
        float strength;
    };
    const Case cases[] = {
        {{0, 0, 0.5f, -1}, 1.0f},     {{1.52f, 0, 0.5f, -1}, 0.0f}, {{0, -1.52f, 0.5f, -1}, 0.0f},
        {{0.5f, 0, 0.5f, -1}, 0.67f}, {{0, 0, 0.5f, 1}, 0.0f},      {{0, 0, 0.5f, -0.0005f}, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Deferred::lightShaftStrength(c.sun), c.strength, 1e-6f)
            << c.sun[0] << " " << c.sun[1] << " " << c.sun[3];
}

// The shaft record: luminance level 1, the screen rectangle, (x, y, s, 0) and (8 p2, 8 p1), the two
// fog parameters found by the names whose hashes the renderer knows.
TEST_F(DeferredStreaksTest, ShaftRecordReadsTheFogMaterialsShaftParameters)
{
    EXPECT_EQ(kz::String("shaftWeight_dg3h53").hash(), 0x17F262C9u);
    EXPECT_EQ(kz::String("shaftFalloff_yxeq5h").hash(), 0x2EB0651Eu);
    Deferred renderer(160, 90);
    kz::graphics::Material* fog = renderer.getFogMaterial();
    ASSERT_NE(fog, nullptr);
    auto* shader = new kz::graphics::Shader(kz::String("shaders/fogshafts.sd"));
    const float weight = 0.25f, falloff = 0.5f;
    shader->getParameterTemplate()->addParameter("shaftWeight_dg3h53", 1, &weight, -10.0f, 10.0f);
    shader->getParameterTemplate()->addParameter("shaftFalloff_yxeq5h", 1, &falloff, -10.0f, 10.0f);
    fog->setShader(shader);
    shader->release();
    renderer.setSunScreenPosition({0.25f, -0.5f, 0.9f, -2.0f});
    kz::graphics::Record2d record;
    renderer.fillLightShaftRecord(record);
    const float s = 1.0f - 0.66f * std::sqrt(0.25f * 0.25f + 0.5f * 0.5f);
    EXPECT_EQ(record.m_pixelCount, 2u);
    EXPECT_EQ(std::vector<float>(record.m_pixel, record.m_pixel + 8),
              (std::vector<float>{0.25f, -0.5f, s, 0, 4.0f, 2.0f, 0, 0}));
    EXPECT_EQ(record.m_textureCount, 1u);
    EXPECT_EQ(record.m_textures[0], renderer.getTarget(Deferred::TargetLuminance1));
    EXPECT_EQ(std::vector<float>(record.m_vertex0, record.m_vertex0 + 4), (std::vector<float>{-1, -1, 2, 2}));
}

// The foliage drawer gets the cascade depth and a zero matrix, then, only when its light holds a
// record among the frame's lights, that light's local map and shadow matrix; then it draws the
// frame's foliage source.
TEST_F(DeferredStreaksTest, FoliageGetsTheLightsLocalMapOnlyWhenTheLightHoldsARecord)
{
    struct Case {
        const char* what;
        int32_t recordOfLight; // -1: none
        int32_t lightCount;
        bool handed;
    };
    const Case cases[] = {
        {"record 3 of 4", 3, 4, true},
        {"record 63 of 64", 63, 64, true},
        {"no record", -1, 4, false},
        {"beyond the frame's light count", 5, 4, false},
    };
    Deferred renderer(160, 90);
    ASSERT_NE(s_lastFoliage, nullptr);
    StreakFoliage& foliage = *s_lastFoliage;
    EXPECT_EQ(renderer.getFoliageRenderer(), &foliage);
    int terrain = 0;
    const int lightObject = 0;
    Texture local(0, "local", 4, 4, 20, nullptr, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(renderer, &terrain);
        foliage.clear();
        foliage.m_lightId = &lightObject;
        auto& state = renderer.getPassState();
        state.m_lightCount = c.lightCount;
        for (int32_t i = 0; i < kz::graphics::engine::ScenePassState::kMaxLights; ++i)
            state.m_lights[i].m_id = nullptr;
        if (c.recordOfLight >= 0) {
            state.m_lights[c.recordOfLight].m_id = &lightObject;
            state.m_lights[c.recordOfLight].m_shadowMap = &local;
            state.m_lights[c.recordOfLight].m_shadowMatrix.setIdentity();
        }
        renderer.renderFoliage();
        std::vector<Texture*> maps = {renderer.getTarget(Deferred::TargetCascadeDepth)};
        std::vector<float> first = {0.0f};
        if (c.handed) {
            maps.push_back(&local);
            first.push_back(1.0f);
        }
        EXPECT_EQ(foliage.m_maps, maps);
        EXPECT_EQ(foliage.m_matrixFirst, first);
        EXPECT_EQ(foliage.m_sources, std::vector<void*>{&terrain});
        EXPECT_EQ(foliage.m_clouds.size(), 3u);
    }
}

} // namespace deferred_streaks_test
