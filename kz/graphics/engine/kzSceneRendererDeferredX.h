#pragma once

#include "kz/base/kzMatrix.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/kzParticleRenderer.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzTiledLightRuns.h"
#include "kz/graphics/engine/kzTransformHandleState.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"
#include "kz/graphics/engine/kzVisibilityView.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kz::thread {
class Semaphore;
}

namespace kz {
class BaseObject;
}

namespace kz::graphics {
class Material;
struct Record2d;
class PolygonMesh;
class PolygonMeshContainer;
class Renderer;
class Shader;
class ShaderConstantBuffer;
class Texture;
class VertexBuffer;
struct DeferredLightConstants;
} // namespace kz::graphics

namespace kz::graphics::engine {

class Camera;
class LightObject;
class MeshObject;
class PostRenderCallback;

// The game's scene renderer: the deferred frame of the running track. This part owns the frame's
// render targets, the shaders it loads by file name, the lighting and fog materials, the rings of
// read-back textures and pass-constant buffers, and the quality settings the game's options switch.
class SceneRendererDeferredX : public SceneRenderer {
public:
    // Every target the renderer owns; a missing one (not created, or not wanted at this setting)
    // is null.
    enum Target : int32_t {
        TargetGBuffer0,
        TargetGBuffer1,
        TargetSceneDepth,
        TargetDepthCopy,
        TargetMsGBuffer0,
        TargetMsGBuffer1,
        TargetMsDepth,
        TargetLighting,
        TargetHalfDepth,
        TargetParticles,
        TargetPageRequest,
        TargetPageRequestDepth,
        TargetPageReadBack0,
        TargetDepthBounds0 = TargetPageReadBack0 + 3,
        TargetDepthBoundsReadBack0 = TargetDepthBounds0 + 14,
        TargetLuminance0 = TargetDepthBoundsReadBack0 + 3,
        TargetLuminance1,
        TargetLightShaft,
        TargetSsaoNormals,
        TargetSsaoDepth,
        TargetSsaoRaw,
        TargetSsaoBlur,
        TargetSsaoResult,
        TargetSunDepth,
        TargetSunDepthCopy,
        TargetSunColour,
        TargetCascadeDepth,
        TargetCascadeColour,
        TargetLocalColour0,
        TargetLocalDepth0 = TargetLocalColour0 + 4,
        TargetLocalMap0 = TargetLocalDepth0 + 4,
        TargetReflection0 = TargetLocalMap0 + 16,
        TargetReflectionNormal = TargetReflection0 + 4,
        TargetReflectionDepth,
        // 1 x 1 white, for a lighting material without a cloud texture.
        TargetWhite,
        // 1 x 1 depth at the far plane: the shadow map of a spot light without a slot.
        TargetNoShadow,
        TargetCount
    };

    // The shaders loaded by file name, in the order of kShaderFiles.
    enum ShaderSlot : int32_t {
        ShaderGeometryParallaxVT,
        ShaderQuad,
        ShaderBlit,
        ShaderLightStreak,
        ShaderShadowBlur,
        ShaderLineThick,
        ShaderDepthDownsampleToDepth,
        ShaderSampleDepth,
        ShaderDepthDownsample2x2,
        ShaderSsao,
        ShaderBilateralBlur,
        ShaderDepthMinMax,
        ShaderDownSample4x4,
        ShaderDownSample4x4Shadow,
        ShaderBlur4x4,
        ShaderDownSample2x2,
        ShaderDownSample2x2CS,
        ShaderRadialBlur,
        ShaderParticleFogCombine,
        ShaderLightingMain,
        ShaderFxaa0,
        ShaderParticleExportPoint = ShaderFxaa0 + 6,
        ShaderParticleExportRotate,
        ShaderParticleExportStretch,
        ShaderParticleExpansion,
        ShaderBillboardExport,
        ShaderBillboardExpansion,
        ShaderBillboardExpansionShadow,
        ShaderCount
    };

    static constexpr int32_t kPassConstantBuffers = 24;
    static constexpr int32_t kReadBackRing = 3;
    static constexpr int32_t kLocalShadowLevels = 4;
    static constexpr int32_t kLocalShadowMaps = 16;
    static constexpr int32_t kDepthBoundsLevels = 7;
    // The first local shadow map of each level, and the end of the last.
    static constexpr int32_t kLocalShadowLevelStarts[kLocalShadowLevels + 1] = {0, 2, 5, 10, 16};
    static constexpr const char* kLightingMaterial = "2538729067";
    static constexpr const char* kFogMaterial = "3146787379";

    // Sets the defaults, makes the semaphore, then loads the resources for a screen of that size.
    SceneRendererDeferredX(int32_t width, int32_t height, VisibilityCullerMulti* culler = nullptr);
    ~SceneRendererDeferredX() override;

    // Whether a deferred renderer exists: it then runs the object constant manager's frame step.
    static bool anyAlive();

    // Does nothing when loaded; else makes every target, shader, material and buffer.
    void loadResources();
    // Does nothing when not loaded; else releases what loadResources made.
    void releaseResources();
    // Takes the new screen size, then releases and loads again.
    void resizeResources(int32_t width, int32_t height);
    bool isLoaded() const { return m_loaded; }

    void setAdvancedEffectsSsao(bool on) { m_ssaoEnabled = on; }
    void setAdvancedEffectsParticleDepth(bool on) { m_particleDepthEnabled = on; }
    // Values outside 0..5 mean no FXAA (-1).
    void setFxaaPreset(int32_t preset);
    // Remakes the shadow targets when the value changes.
    void setShadowQuality(int32_t quality);
    void setFoliage(bool on) { m_foliageEnabled = on; }
    // Remakes the particle target at its new size when the value changes.
    void setLowResolutionParticles(bool on);
    // The whole "AdvancedEffect" option: both switches, and low-resolution particles when off.
    void setAdvancedEffects(bool on);

    bool isSsaoEnabled() const { return m_ssaoEnabled; }
    bool isParticleDepthEnabled() const { return m_particleDepthEnabled; }
    bool isLowResolutionParticles() const { return m_lowResolutionParticles; }
    bool isFoliageEnabled() const { return m_foliageEnabled; }
    int32_t getFxaaPreset() const { return m_fxaaPreset; }
    int32_t getShadowQuality() const { return m_shadowQuality; }
    // ssao_intensity / 10 with the advanced effects on, else 0.
    float getSsaoIntensity() const;
    // Set when a lighting tile had more than five spots or five points. Any thread: the Render row
    // writes it, the Logic row's editor warnings read the last lighting pass's.
    bool hasLightOverflow() const { return m_lightOverflow.load(std::memory_order_relaxed); }
    // The tiles of the last lighting pass.
    const TiledLightRuns& getLightTiles() const { return m_lightTiles; }
    // Sun and local shadow texel sizes of the current shadow quality.
    void getShadowTexelSizes(float& sun, float& local) const;

    // The oldest read-back of the page-request ring with the two detail-focus floats its pass was
    // drawn with; null until three request passes have been read back.
    kz::graphics::Texture* fetchRequests(float* focus) override;
    // The lighting material's parameters; zeros when it or they are missing.
    const float* getAmbientRefTop() const override;
    const float* getAmbientRefBottom() const override;
    // Made once per renderer through the installed particle-renderer factory (owned); null
    // without a factory or before the resources are loaded.
    graphics::ParticleRenderer* getParticleRenderer() override { return m_particleRenderer.get(); }
    graphics::ParticleRenderer* getBillboardRenderer() override { return m_billboardRenderer.get(); }
    // Made from the foliage atlas through the installed foliage factory when the resources load,
    // and again when that atlas changes (owned); null without a factory.
    graphics::FrameFoliage* getFoliageRenderer() const { return m_foliageRenderer.get(); }

    int32_t getScreenWidth() const { return m_width; }
    int32_t getScreenHeight() const { return m_height; }
    Texture* getTarget(Target target) const { return m_targets[target].get(); }
    Shader* getShaderOf(ShaderSlot slot) const { return m_shaders[slot].get(); }
    // The depth resolve shader's sample count (0 without multisampling).
    int32_t getResolveSampleCount() const { return m_resolveSamples; }
    ShaderConstantBuffer* getPassConstantBuffer(int32_t index) const { return m_passConstants[index]; }
    Material* getLightingMaterial() const { return m_lightingMaterial.get(); }
    Material* getFogMaterial() const { return m_fogMaterial.get(); }
    void setPostRenderCallback(PostRenderCallback* callback) { m_postRender = callback; }
    PostRenderCallback* getPostRenderCallback() const { return m_postRender; }

    // The page-request size for a screen: a quarter of each side, down to a multiple of 32, at
    // least 32.
    static void pageRequestSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight);
    // The shader file of a slot; the sample-depth slot names the 2-sample shader.
    static const char* shaderFile(ShaderSlot slot);

    // Frame flags of prepareFrame.
    static constexpr uint32_t kFlagShadows = 0x01;
    static constexpr uint32_t kFlagNoShadowReuse = 0x40;
    static constexpr uint32_t kFlagCameraCut = 0x80;
    // Mesh pass kinds, the layers of a mesh container.
    static constexpr int32_t kPassGBuffer = 0;
    static constexpr int32_t kPassShadow = 1;
    static constexpr int32_t kPassTranslucentShadow = 2;
    static constexpr int32_t kPassPageRequest = 3;
    static constexpr int32_t kPassPost = 4;
    static constexpr int32_t kMaxLod = 15;
    static constexpr int32_t kPlaneRecords = 8;
    static constexpr int32_t kPlaneObjects = 8;
    static constexpr int32_t kReflectionPlanes = 4;

    // Up to 8 objects, the count and whether the plane is active; the first four are the
    // reflection planes, the water pass searches the four after them.
    struct PlaneRecord {
        BaseObject* m_objects[kPlaneObjects] = {};
        int32_t m_count = 0;
        uint8_t m_active = 0;
    };

    // The per-pass constant record, as layout 0 of the geometry shaders reads it (15 registers).
    struct PassConstants {
        float m_view[16];
        float m_projection[16];
        float m_viewProjection[16];
        float m_cameraPosition[3];
        float m_animationTime;
        float m_sunVector[3];
        float m_texelScale;
        float m_shadowDepthScale;
        float m_shadowDepthBias;
        // The virtual texture's detail focus × 0.5, for the programs that follow pages redirected
        // from the detail window onto the ground; zero without a virtual texture.
        float m_detailFocusHalf[2];
    };

    // The record a water container's pass receives in setupPass.
    struct WaterPassRecord {
        SceneRendererDeferredX* m_renderer = nullptr;
        int32_t m_reflectionFlag = 0;
        float m_inverseWidth = 0.0f;
        float m_inverseHeight = 0.0f;
        float m_forwardDown = 0.0f;
    };

    using SceneRenderer::isReflectionPlaneActive;
    using SceneRenderer::getReflectionPlane;
    using SceneRenderer::prepareFrame;

    // Culler thread: the frame's camera state and visible set, then one release of the semaphore.
    // particles and billboards: the shared particle objects (services 40 and 41); foliage: the
    // track's foliage holder or null.
    void prepareFrame(BaseObject* particles, BaseObject* billboards, void* foliage, uint32_t flags);
    // Render thread: waits for the frame's preparation, then draws it into the back buffer.
    void renderFrame() override;

    bool isPrepared() const { return m_prepared; }
    bool isShadowsOn() const { return m_shadowsOn; }
    bool isCameraCut() const { return m_cameraCut; }
    // The frame of the shadows' staggered schedules (the cascades and the kept local maps): frames
    // since the last camera cut, which redraws them all. The schedules run alike after each cut
    // whatever came before it (a race drawn after a loading of any length casts the same shadows).
    uint32_t getShadowCycleFrame() const { return uint32_t(getFrameCounter()) - m_shadowCycleStart; }
    uint32_t getFrameId() const { return m_frameId; }
    uint32_t getFrameTime() const { return m_frameTime; }
    float getAnimationTime() const { return m_animationTime; }
    // The four far-plane corner directions (top-left, top-right, bottom-left, bottom-right), z = 1.
    const float (&getCornerRays() const)[4][3] { return m_cornerRays; }
    uint32_t getDrawCount() const { return m_drawCount; }
    uint32_t getFaceCount() const { return m_faceCount; }
    void resetDrawStatistics() { m_drawCount = m_faceCount = 0; }
    const View::ResultBuffer* getVisibleSet() const { return m_visible; }
    PlaneRecord& getPlaneRecord(int32_t index) { return m_planes[index]; }
    // The reflection plane the last water object of the post-mesh step was found in, and its
    // target (what the water pass samples for the reflection).
    int32_t getReflectionPlaneIndex() const { return m_reflectionPlaneIndex; }
    Texture* getReflectionTarget() const { return m_targets[TargetReflection0 + m_reflectionPlaneIndex].get(); }
    bool isReflectionPlaneActive(int32_t index) const { return m_planes[index].m_active != 0; }
    const PlaneRecord* getReflectionPlane(int32_t index, int32_t& count) const
    {
        count = m_planes[index].m_count;
        return &m_planes[index];
    }
    // The key the bone look-ups of the frame use (0 unless set).
    void setSkeletonPoseKey(uint32_t key) { m_skeletonPoseKey = key; }
    // The millisecond clock the frame reads; null for the engine's clock.
    void setClock(uint32_t (*clock)()) { m_clock = clock; }

    // The record of the next pass-constant write.
    void fillPassConstants(PassConstants& record) const;
    // Fills the next buffer of the ring with the record and binds it as constant buffer 0.
    void writePassConstants();
    // The object-drawing routine over the visible set: pass kind, whether from the last object
    // to the first, and which objects a post pass takes (0 all, 1 only water or second-post
    // containers, 2 all but those).
    void drawObjects(int32_t passKind, bool backwards, int32_t postFilter);
    // One object of the routine.
    void drawObject(BaseObject* object, int32_t passKind);
    // The slot of the levels of detail chosen with the main view's results being drawn.
    int32_t drawnLevelSlot() const { return m_visible != nullptr ? m_visible->m_index : 0; }
    // The LOD drawn for a wanted one: the first from it upwards whose parts are all resident.
    static int32_t chooseLod(const PolygonMeshContainer& container, int32_t passKind, int32_t wanted);
    // Fills the pass state's bone table for a mesh part of the object.
    void fillBones(MeshObject* object, PolygonMesh* part);
    // A quad with the shader's technique 0 and the record handed to its pass.
    void drawQuad(Shader* shader, const void* record);

    // The billboard and impostor pass: the export shader's frame values, the expansion shader of
    // the variant over the billboard object, then the billboard renderer's export and expansion.
    // The renderer draws the set its last fill made for the main view; the view key names it.
    void renderBillboards(uint32_t viewKey, bool shadowVariant);
    // The particle pass into the bound particle target: the export shaders' frame values, the
    // export, the expansion (technique 1 with particle depth) over the particle object.
    void renderParticles();
    // The particle and billboard atlases' sub-image tables (rectangles inset by 3 texels) to their
    // renderers, when an atlas changed and holds more sub-images than were handed over.
    void handOverAtlasTables();
    bool foliageAtlasChanged() const;
    // Clears the foliage atlas's change mark and makes the foliage renderer from it again.
    void remakeFoliageRenderer();
    // The "2d" record of the particle and fog combine: the particle target and the scene depth, the
    // whole screen, and the fog terms from the fog material and the projection (the main camera's).
    void fillFogCombineRecord(const Matrix<float>& projection, Record2d& record) const;

    // The page-request ring (filled by the frame's request pass).
    void storePageRequest(int32_t index, const float* focus);
    // The detail focus stored with the read-back of the current ring index.
    void getRequestFocus(float* focus) const
    {
        focus[0] = m_requestFocus[m_requestIndex][0];
        focus[1] = m_requestFocus[m_requestIndex][1];
    }

    // ---- Shadows: sun cascades, depth bounds and local light shadows ----

    static constexpr int32_t kCascades = 4;
    static constexpr int32_t kShadowListSize = 16;
    static constexpr int32_t kMaxTranslucentCasters = 4096;
    static constexpr float kCascadeFarLimit = 400.0f;

    // One candidate for a local shadow: its light record and its squared distance to the focus.
    struct ShadowEntry {
        int32_t m_light = 0;
        float m_distance = 0.0f;
    };
    // A local shadow map: the lights the camera pass and the drawing pass last gave it (null for
    // none) and the matrix of its map.
    struct ShadowSlot {
        const void* m_cameraOwner = nullptr;
        const void* m_drawOwner = nullptr;
        Matrix<float> m_matrix;
    };
    // Rows of the cascade values: at each cascade's last update, of the previous prepareFrame,
    // and the current one.
    enum CascadeRow : int32_t { RowLastUpdate, RowPrevious, RowCurrent, CascadeRowCount };

    // The practical split: f from i = 4 on, else 0.9 n (f / n)^(i / 4) + 0.1 (n + (f - n) i / 4).
    static float cascadeSplit(int32_t i, float nearDistance, float farDistance);
    // The slot level of a spot by its apparent size (radius / max(1, distance - radius / 2)).
    static int32_t shadowLevelOf(float radius, float distance);
    // Whether the schedules recompute a reused camera or redraw a kept map this frame counter.
    static bool shadowCameraDue(int32_t level, uint32_t counter);
    static bool shadowDrawDue(int32_t level, uint32_t counter);
    // The texture matrix of a shadow map: clip space to texels, l = 0.5 (1 + 1 / size); the scale
    // is l - 0.5 / width and l - 0.5 / height.
    static Matrix<float> shadowTextureMatrix(float size, float width, float height);
    // Depth scale and bias that map the drawing camera's depth (near -220) onto the lookup
    // camera's (near -(0.03 E + 10)), plus the bias.
    static void cascadeDepthScaleBias(float extent, float& scale, float& bias);
    // The view distance of a depth through a projection: P[14] / (z - P[10]).
    static float depthToDistance(const Matrix<float>& projection, float depth);

    // The main loop's refresh request (set by the main thread, read by the Culler and Render
    // threads): cached shadows are redrawn while it is set.
    // The main loop sets it every tick from the track renderer's needsShadowRefresh.
    static void setShadowRefresh(bool refresh);
    static bool isShadowRefresh();

    // The sphere around which local shadows are handed out (the track renderer sets it).
    void setShadowFocus(const Vector3<float>& centre, float radius);
    // Only local lights whose reach comes within the sphere are selected; a radius of 0 or less
    // selects them all.
    void setLightArea(const Vector3<float>& centre, float radius);
    // Exports a visible light into the next record (light selection); the overflow flag is set when
    // the 64 records are used.
    void offerLight(LightObject& light);
    // Any thread: the Logic row's editor warnings read what the Culler's last light choice found.
    bool isLightOverflow() const { return m_lightRecordOverflow.load(std::memory_order_relaxed); }
    int32_t getSunIndex() const { return m_sunIndex; }
    int32_t getShadowListCount() const { return m_shadowCount; }
    const ShadowEntry& getShadowEntry(int32_t index) const { return m_shadowList[index]; }
    const ShadowSlot& getShadowSlot(int32_t slot) const { return m_shadowSlots[slot]; }
    // Cascade k's near (0) or far (1) distance in a row.
    float getCascadeValue(CascadeRow row, int32_t cascade, int32_t end) const
    {
        return m_cascadeValues[row][cascade][end];
    }
    float getDepthNear() const { return m_depthNear; }
    float getDepthFar() const { return m_depthFar; }
    void setDepthBounds(float nearBound, float farBound)
    {
        m_depthNear = nearBound;
        m_depthFar = farBound;
    }
    bool isDepthBoundsValid() const { return m_depthBoundsValid; }
    // One read-back of the depth bounds: two texels of (1 - minimum depth, maximum depth) as signed
    // 16-bit values, turned into view distances through the current projection; from the second
    // on the bounds follow the last two samples.
    void addDepthBoundsSample(const int16_t (&texels)[4]);
    // The cascades updated by the last prepareFrame and drawn by the last shadow pass (bit k).
    uint32_t getCascadesUpdated() const { return m_cascadesUpdated; }
    uint32_t getCascadesDrawn() const { return m_cascadesDrawn; }
    // Local shadow maps drawn by the last shadow pass (bit per slot).
    uint32_t getShadowSlotsDrawn() const { return m_slotsDrawn; }
    // The sun's position on the screen (clip space, four floats) for the light shafts.
    const float* getSunScreenPosition() const { return m_sunScreen; }
    void setSunScreenPosition(const float (&position)[4]) { std::copy(position, position + 4, m_sunScreen); }

    // ---- Light streaks, terrain foliage and light shafts ----

    // Where and how strongly one light's streak is drawn (screen position after the divide, sprite
    // size, alignment factor, strength).
    struct StreakSprite {
        float m_x = 0.0f, m_y = 0.0f, m_z = 0.0f;
        float m_width = 0.0f, m_height = 0.0f;
        float m_factor = 0.0f;
        float m_strength = 0.0f;
    };
    // Whether the light draws in this mode (1: the depth-tested test sprite of the G-buffer pass,
    // 0: the streak sprite after the particles), and where.
    bool placeLightStreak(const FrameLight& light, int32_t mode, StreakSprite& sprite) const;
    // Every light record in index order: mode 1 issues occlusion predicate i for light i's test
    // sprite, mode 0 draws light i's streak predicated on it.
    void drawLightStreaks(int32_t mode);
    // max(0, 1 - 0.66 |(x, y)|); 0 when the sun is not in front (w above -0.001).
    static float lightShaftStrength(const float* sunScreen);
    // The "2d" record of the two radial-blur quads.
    void fillLightShaftRecord(Record2d& record) const;
    // The frame light record (among the first 64) of the light object id, or null.
    const FrameLight* findFoliageLightRecord(const void* id) const;
    void renderFoliage();
    // The quarter-resolution downsample, then the two radial-blur quads into the light-shaft target.
    void renderLightShafts();
    Camera* getCascadeCamera() const { return m_cascadeCamera.get(); }
    Camera* getCascadeLookupCamera() const { return m_lookupCamera.get(); }
    int32_t getTranslucentCasterCount() const { return int32_t(m_translucentCasters.size()); }

    // ---- G-buffer binding, resolve and ambient occlusion ----

    // The two G-buffers and the depth, multisampled ones when multisampling is on.
    void bindGBuffers();
    // G-buffer 0 and the depth; the single-sampled ones when singleSampled or without multisampling.
    void bindGBuffer0(bool singleSampled);
    // No colour target, the depth under the same rule.
    void bindDepthOnly(bool singleSampled);
    // Resolves the multisampled G-buffers asked for and the depth into the single-sampled ones;
    // nothing without multisampling.
    void resolveGBuffer(bool first, bool second);
    // The half-resolution occlusion: normals and depth down, occlusion, blur across and down.
    void computeSsao();
    // ssao_sampleradius / 100.
    static float ssaoSampleRadius();

    // ---- Editor transform handles ----

    // The record the line shader's pass takes: the view-projection, then the size of one pixel in
    // clip units (x, y) and the lines' half width in pixels.
    struct LineThickRecord {
        float m_viewProjection[16];
        float m_pixel[4];
    };
    static constexpr float kHandleLineHalfWidth = 1.0f;

    // Main thread: the gizmo the frames draw from now on (mode -1 hides it).
    void setTransformHandles(const Vector3<float>& position, const Quaternion<float>& orientation,
                             const Vector3<float>& scale, int32_t mode, int32_t highlightedAxis, int32_t mask,
                             int32_t pivotKind);
    // Main thread: copies the pivots of the selected objects (empty arrays remove them).
    void setSelectionPivots(const Vector3<float>* positions, int32_t positionCount,
                            const Quaternion<float>* orientations, int32_t orientationCount);
    // Render thread, the frame's last step: the gizmo over the final image through the thick line
    // shader, from one complete state taken at its start.
    void drawTransformHandles();
    // Main thread: the axis whose handle lies under the screen point (pixels from the top left),
    // writing its distance from the pick ray; -1 for none (distance untouched).
    int32_t pickHandleAxis(float x, float y, float& distance) const;
    // Main thread: whether the screen point lies on the gizmo's centre.
    bool pickHandleCentre(float x, float y) const;
    // A copy of the state as last set.
    TransformHandleState getTransformHandles() const;
    // The state the last drawTransformHandles drew.
    const TransformHandleState& getDrawnTransformHandles() const { return m_handlesDrawn; }

private:
    // The pick ray through the screen point from the main camera; false without a camera or for a
    // degenerate ray. The direction comes back normalised.
    bool handlePickRay(float x, float y, Vector3<float>& origin, Vector3<float>& direction,
                       Vector3<float>& cameraPosition) const;

    Texture* makeTarget(Target target, int32_t width, int32_t height, uint32_t format, int32_t kind, uint32_t flags,
                        int32_t sampler);
    void releaseTarget(int32_t target);
    void loadShader(ShaderSlot slot, const char* file);
    void releaseShader(int32_t slot);
    void createShadowCameras();
    void createShadowTargets();
    void releaseShadowTargets();
    void createParticleTarget();
    void createPassConstants();
    void createMultisampledTargets();
    void createSsaoResources();
    void loadMaterials();
    const float* lightingParameter(const char* name) const;
    void renderPageRequests(bool draw);
    void renderGBuffers();
    void renderFinalOutput();
    void renderLighting();
    void renderSky();
    void createQuadRing();
    void fillLightConstants(const TiledLightRuns::Run& run, DeferredLightConstants& constants) const;
    void setCameraState(const Matrix<float>& view, const Matrix<float>& projection,
                        const Matrix<float>& viewProjection);
    Renderer* frameRenderer() const;
    // A quad whose pass reads the frame (setupObject with this renderer) before it takes its record.
    void drawFrameQuad(Shader* shader, const void* record);
    // A quad with the shader's technique given.
    void drawQuadTechnique(Shader* shader, int32_t technique, const void* record);
    void exportLight(LightObject& light, FrameLight& record) const;
    void exportStreak(const LightObject& light, FrameLight& record) const;
    void selectLights();
    void insertShadowCandidate(int32_t light, float distance);
    void computeShadowCameras();
    void computeCascades();
    void fitCascade(int32_t cascade, Camera& camera, float nearPlane, float& extent) const;
    void renderShadows();
    void renderLocalShadows();
    void renderCascades();
    void drawShadowCasters(const View::ResultBuffer* set);
    void drawShadowCaster(BaseObject* object);
    void drawTranslucentCasters();
    void renderDepthBounds();
    void readDepthBounds(Texture* readBack);
    // The single-sampled target, or its multisampled form when multisampling is on and wanted.
    Texture* gbufferTarget(Target target, bool singleSampled) const;

    int32_t m_width;
    int32_t m_height;
    bool m_loaded = false;
    bool m_ssaoEnabled = true;
    bool m_particleDepthEnabled = true;
    bool m_lowResolutionParticles = false;
    bool m_foliageEnabled = true;
    int32_t m_fxaaPreset = -1;
    int32_t m_shadowQuality = 0;
    int32_t m_resolveSamples = 0;
    kz::thread::Semaphore* m_semaphore = nullptr;
    PostRenderCallback* m_postRender = nullptr; // view
    kz::Ref<Texture> m_targets[TargetCount];
    kz::Ref<Shader> m_shaders[ShaderCount];
    ShaderConstantBuffer* m_passConstants[kPassConstantBuffers] = {};
    int32_t m_passConstantIndex = 0;
    kz::Ref<Material> m_lightingMaterial;
    kz::Ref<Material> m_fogMaterial;
    float m_requestFocus[kReadBackRing][2] = {};
    // Frame state.
    uint32_t (*m_clock)() = nullptr;
    uint32_t m_frameId = 0;
    uint32_t m_frameTime = 0;
    uint32_t m_lastPrepareTime = 0;
    bool m_hasPrepareTime = false;
    float m_animationTime = 0.0f;
    bool m_prepared = false;
    bool m_shadowsOn = false;
    bool m_shadowReuse = true;
    bool m_cameraCut = false;
    // The frame counter of the last camera cut (0 before any).
    uint32_t m_shadowCycleStart = 0;
    uint32_t m_skeletonPoseKey = 0;
    BaseObject* m_particleObject = nullptr;
    BaseObject* m_billboardObject = nullptr;
    std::unique_ptr<graphics::ParticleRenderer> m_particleRenderer;
    std::unique_ptr<graphics::ParticleRenderer> m_billboardRenderer;
    // Sub-images of the particle and billboard atlases last handed to their renderers.
    int32_t m_atlasTableCounts[2] = {0, 0};
    void* m_foliage = nullptr;
    std::unique_ptr<graphics::FrameFoliage> m_foliageRenderer;
    const View::ResultBuffer* m_visible = nullptr;
    Matrix<float> m_mainView, m_mainProjection, m_mainViewProjection;
    Matrix<float> m_requestProjection[2], m_requestViewProjection[2];
    float m_screenSize[2] = {};
    float m_axes[3][3] = {};
    float m_forwardDot = 0.0f;
    float m_cornerRays[4][3] = {};
    float m_cameraPosition[3] = {};
    float m_sunVector[3] = {};
    float m_shadowDepthScale = 0.0f;
    float m_shadowDepthBias = 0.0f;
    float m_gbufferClearFactor = 0.5f;
    uint32_t m_drawCount = 0;
    uint32_t m_faceCount = 0;
    // The reflection plane the last water object was found in.
    int32_t m_reflectionPlaneIndex = 0;
    PlaneRecord m_planes[kPlaneRecords];
    // The lighting pass's full-screen quads, one per pass in turn.
    static constexpr int32_t kQuadRing = 3;
    VertexBuffer* m_quadRing[kQuadRing] = {};
    int32_t m_quadIndex = 0;
    std::atomic<bool> m_lightOverflow{false};
    TiledLightRuns m_lightTiles;
    std::vector<TiledLightRuns::Sphere> m_lightSpheres;
    std::vector<TiledLightRuns::Run> m_lightRuns;
    int32_t m_requestIndex = 0;
    bool m_requestsPrimed = false;

    // Light selection and local shadows.
    std::atomic<bool> m_lightRecordOverflow{false};
    int32_t m_sunIndex = -1;
    ShadowEntry m_shadowList[kShadowListSize];
    int32_t m_shadowCount = 0;
    float m_focusCentre[3] = {};
    float m_lightAreaCentre[3] = {};
    float m_lightAreaRadius = 0.0f;
    // The main camera's position, kept from prepareFrame for the shadow passes.
    float m_mainCameraPosition[3] = {};
    ShadowSlot m_shadowSlots[kLocalShadowMaps];
    // The next free slot of each level, for the camera pass and for the drawing pass.
    int32_t m_slotCounters[2][kLocalShadowLevels] = {};
    kz::Ref<Camera> m_lightCamera;
    std::vector<BaseObject*> m_translucentCasters; // view
    uint32_t m_slotsDrawn = 0;
    // Sun cascades.
    kz::Ref<Camera> m_cascadeCamera;
    kz::Ref<Camera> m_lookupCamera;
    float m_cascadeValues[CascadeRowCount][kCascades][2] = {};
    // The sun basis of the last setup: its direction D, the third axis U and the lateral axis L.
    float m_sunBasis[3][3] = {};
    float m_sunScreen[4] = {};
    uint32_t m_cascadesUpdated = 0;
    uint32_t m_cascadesDrawn = 0;
    // Depth bounds of the page-request view, measured on the GPU and read back.
    float m_depthNear = 0.25f;
    float m_depthFar = 10.0f;
    float m_nearSamples[2] = {0.25f, 0.25f};
    float m_farSamples[2] = {10.0f, 10.0f};
    int32_t m_sampleIndex = 0;
    uint8_t m_samplesWritten = 0;
    bool m_depthBoundsValid = false;
    // The read-backs of the ring this renderer has copied a measurement into (bit per texture).
    uint32_t m_boundsFilled = 0;

    // The transform handles: the state the editor sets (under the lock) and the Render thread's
    // copy of it, taken whole at the start of each drawing, so that a frame never reads arrays the
    // editor resizes.
    mutable std::mutex m_handlesLock;
    TransformHandleState m_handles;
    TransformHandleState m_handlesDrawn;
};

} // namespace kz::graphics::engine
