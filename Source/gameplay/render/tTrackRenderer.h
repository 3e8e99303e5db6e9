#pragma once

#include "Source/gameplay/managers/tAreaEnvironment.h"
#include "Source/gameplay/render/tFrameHandOver.h"
#include "Source/gameplay/render/tLineRecord.h"
#include "Source/gameplay/settings/tEnvironmentParameterTables.h"
#include "Source/gameplay/track/tGuideLineSink.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzPostRenderCallback.h"

#include <atomic>
#include <cstdint>
#include <vector>

class Track;
class VisibleBillboardSet;
class WorldEdgeContactResultCallback;

namespace kz {
class BaseObject;
class OctreeItem;
template <typename T>
class Octree;
namespace soundsystem {
class Source;
}
} // namespace kz

namespace kz::graphics {
class Material;
class PolygonMesh;
class Shader;
class ShaderData;
class VertexBuffer;
} // namespace kz::graphics

namespace kz::graphics::engine {
class Camera;
class LightObject;
class MeshObject;
class SceneRendererDeferredX;
class TerrainObject;
} // namespace kz::graphics::engine

// The game's one drawing object for the running track: the main and the predicted camera, the
// deferred renderer, the sun, the sky objects and the final combine. The main thread prepares each
// frame (cameras and environment), the Culler thread culls it and the Render thread draws it; the
// deferred frame calls back for the overlays and the combine. It takes no lock: the main loop's
// frame order keeps the writers and readers apart.
class TrackRenderer : public kz::graphics::engine::PostRenderCallback, public GuideLineSink {
public:
    using Vec3 = kz::Vector3<float>;

    // ---- Editor visuals: the driving-line projection and the line batches ----
    // The driving-line volume mesh: four vertices per box, six wall and floor triangles between
    // boxes.
    static constexpr int32_t kVolumeVertices = 52800;
    static constexpr int32_t kVolumeIndices = 211200;
    // Points taken from the driving lines per category build.
    static constexpr int32_t kVolumePointLimit = 10000;
    static constexpr float kVolumeHeight = 500.0f;
    static constexpr int32_t kLineBatchCount = 12;
    static constexpr int32_t kLineVertices = 6144;
    // The nearest lines of a batch drawn; the farther ones are dropped.
    static constexpr int32_t kMaxDrawnLines = 170;
    // The batches the track renderer fills itself: control-point lines and checkpoint lines.
    static constexpr int32_t kControlPointBatch = 4;
    static constexpr int32_t kCheckpointBatch = 10;
    // The library ids of the twelve batch materials.
    static const uint32_t kLineBatchMaterialIds[kLineBatchCount];

    // One drawable run of the volume mesh: the boxes of one category.
    struct DrawRange {
        int32_t category = 0;
        int32_t vertexCount = 0;
        int32_t firstIndex = 0;
        int32_t indexCount = 0;
    };

    // What the editor shows in this frame, read once per prepared frame.
    struct EditorView {
        bool editorState = false;
        bool testDriving = false;
        bool screenshot = false;
        bool iconsVisible = false;
        // The editor's projection brightness (the fill colours' factor).
        float brightness = 1.0f;
        // The driving-line projection and the editor overlays show.
        bool showsOverlays() const { return editorState && !testDriving && !screenshot; }
        // The managers' guide visuals show.
        bool showsManagerVisuals() const { return editorState && !screenshot && (!testDriving || iconsVisible); }
    };

    // The object ids of the night sky, the day sky and the second sky object in the library.
    static constexpr uint32_t kNightSkyId = 848462420u;
    static constexpr uint32_t kDaySkyId = 1173612482u;
    static constexpr uint32_t kSecondSkyId = 1139707251u;
    static constexpr float kDefaultBlendWeight = 0.2f;
    // A camera jump longer than this is a cut (squared 25).
    static constexpr float kCutDistance = 5.0f;
    // How many frames ahead the predicted camera runs.
    static constexpr float kPredictionFrames = 6.0f;

    // What the gameplay camera hands to the main camera each prepared frame.
    struct GameplayView {
        Vec3 position;
        Vec3 target{1.0f, 0.0f, 0.0f};
        Vec3 up{0.0f, 1.0f, 0.0f};
        float fieldOfView = 0.9948377f;
    };

    // What the camera probe touching the world reports (see WorldEdgeContactResultCallback).
    struct ProbeResult {
        uint32_t flags = 0;
        Vec3 normal;
        float squaredDepthSum = 0.0f;
        float waterColourSum[4] = {};
        int32_t waterContacts = 0;
    };

    explicit TrackRenderer(Track& track);
    ~TrackRenderer() override;
    TrackRenderer(const TrackRenderer&) = delete;
    TrackRenderer& operator=(const TrackRenderer&) = delete;

    // ---- Life cycle (main thread) ----
    // The cameras, the deferred renderer at the display's size, the sun, the combine shaders, the
    // post-effect material and the sky objects; the fade starts again at 0.
    void initGraphics();
    // The underwater sound; called when the track clears its content.
    void releaseTrackResources();
    // Everything initGraphics made; called when the track unloads its graphics.
    void releaseGraphics();
    bool hasGraphics() const { return m_renderer != nullptr; }

    // ---- Per-frame hooks ----
    // Main thread, between frames. logicOnly: the main loop will not draw this tick.
    void prepareFrame(bool logicOnly);
    // Render thread.
    void renderFrame();
    // Culler thread.
    void cullFrame();
    // Particles thread: the particle driving of the world graphics: a pending warm-up (twenty
    // steps), the billboards' pass, one step of 1/60 s unless the track is paused outside the
    // editor, then the visible particle pools to the particle renderer.
    void updateParticles();

    // ---- Particle emitters (the Particles row reads the list) ----
    // The track's emitter objects. A change takes effect at the next prepare, while the Particles
    // row is idle, whichever row asks for it; a listed emitter is held (counted) until it leaves.
    void addParticleEmitter(kz::BaseObject* emitter);
    void removeParticleEmitter(kz::BaseObject* emitter);
    int32_t getParticleEmitterCount() const { return int32_t(m_emitters.size()); }
    bool hasParticleEmitter(const kz::BaseObject* emitter) const;
    // The track asks for it after a load or a reset: effects appear already running.
    void requestParticleWarmUp() { m_particleWarmUp.store(1, std::memory_order_release); }
    bool isParticleWarmUpPending() const { return m_particleWarmUp.load(std::memory_order_acquire) != 0; }
    // Seconds of particle time, within [0, 32).
    float getParticleTime() const { return m_particleTime; }
    // The listed emitters the main camera may see emit the window (t0, t1) into the world.
    void updateParticleEmitters(float t1, float t0);
    // The world particle pools the main camera sees, to the particle renderer.
    void collectVisibleParticlePools();

    // ---- Particle effectors (the Particles row reads the list) ----
    // The track's effector objects, listed and held as the emitters are.
    void addParticleEffector(kz::BaseObject* effector);
    void removeParticleEffector(kz::BaseObject* effector);
    int32_t getParticleEffectorCount() const { return int32_t(m_effectors.size()); }
    // The listed effectors the main camera may see push the particles of the pools within their
    // reach for dt seconds, scaled by their root's force factor; an effector whose area force is
    // switched off, or whose force leaves a pool's emitter out, does not act.
    void applyParticleEffectors(float dt);
    // Render thread, around the game state's render hook.
    void uploadVirtualTexturePages();
    void finishFrame();
    // The millisecond clock the page stamp reads; null for the engine's clock.
    void setPageClock(uint32_t (*clock)()) { m_pageClock = clock; }

    // The three lighting values the terrain's foliage map keeps each frame: the sun's current
    // direction (zeros without a sun).
    void getLightingValues(float (&values)[3]) const;
    // The track's first world object (its terrain), or null.
    kz::graphics::engine::TerrainObject* firstTerrain() const;
    // The predicted camera follows the main one (or the pending override).
    void updateCameras(kz::graphics::engine::Camera& camera, bool cut, bool allowOverride);

    // ---- Callbacks of the deferred frame (Render thread) ----
    void onPostRender(kz::graphics::engine::SceneRendererDeferredX* renderer, int32_t pass) override;
    void onPostCombine(kz::graphics::engine::SceneRendererDeferredX* renderer) override;

    // ---- Editor visuals (main thread; drawn by the Render thread's passes 0 and 6) ----
    // Step 10 of the prepared frame: in the editor the projection's mesh, the control-point and
    // checkpoint lines and the managers' guide visuals, as the editor's view allows.
    void prepareEditorVisuals();
    // Rebuilds the volume mesh when a line changed, the number of lines changed or there is none.
    void updateDrivingLineVolumes();
    // The boxes and triangles of one category's segments (0: all) of every driving line, written
    // from vertex firstVertex and index firstIndex on; vertexEnd ends the writable vertices and
    // triangleCapacity counts the triangles the whole index list holds.
    DrawRange buildDrivingLineVolume(const float* vertexEnd, int32_t triangleCapacity, int32_t category,
                                     int32_t firstVertex, float* vertices, int32_t firstIndex, uint16_t* indices,
                                     float width);
    // Empties the twelve batches (every prepared frame; the editor game state when it ends).
    void clearLineBatches();
    // Appends a record to batch i (0..11); others are ignored.
    void addLine(int32_t batch, const LineRecord& record);
    // A record of batch i from a to b keyed by the main camera's distance, with the batch's material.
    void addLine(int32_t batch, const Vec3& a, const Vec3& b, const float (&colour)[4], float width) override;
    // Render thread: batch i sorted by key, its nearest kMaxDrawnLines records as quads.
    void drawLineBatch(int32_t batch);
    // Introsort by key, ascending, over records[first..last]: the middle record's key as pivot,
    // insertion sort at 16 records or fewer, heap sort past depth 41.
    static void sortLineRecords(LineRecord* records, int32_t first, int32_t last, int32_t depth);
    const LineRecordArray& getLineBatch(int32_t batch) const { return m_lineBatches[batch]; }
    kz::graphics::Material* getLineBatchMaterial(int32_t batch) const { return m_lineMaterials[batch]; }
    const kz::DynamicArray<DrawRange>& getDrawRanges() const { return m_drawRanges; }
    kz::graphics::PolygonMesh* getVolumeMesh() const { return m_volumeMesh.get(); }
    kz::graphics::VertexBuffer* getLineVertexBatch() const { return m_lineVertices; }

    // ---- Small operations ----
    // The next prepared frame puts the predicted camera there (a bike's respawn view).
    void setCameraOverride(const Vec3& position, const Vec3& direction, float fieldOfView, float farDistance);
    // Any row (the Logic row's start of a race, the camera's cut); the next prepared frame takes it.
    void forceCameraCut() { m_forceCut.store(true, std::memory_order_relaxed); }
    // The local shadows' focus (the Logic row's activation sphere): the Culler chooses lights with
    // it from the next prepared frame on.
    void setShadowFocus(const Vec3& centre, float radius);
    // The deferred frame's draw statistics (draws and faces drawn) start again from 0.
    void resetStatistics();
    // The main loop's question once a tick; request: the previous tick drew and this one draws.
    bool needsShadowRefresh(bool request) const;
    // 1.0 above water; less while the underwater sound's "position" rises.
    float getUnderwaterVolumeFactor() const;
    // Written by the main loop at the end of every tick, while no row runs: 1 when the tick's
    // timing was the regular one; the next frame's Culler reads it.
    void setRegularTick(bool regular) { m_regularTick = regular ? 1 : 0; }
    // Written by the track every world step: the body position of each local bike (at most
    // kMaxBikePositions, the rest dropped).
    void setBikePositions(const Vec3* positions, uint32_t count);
    uint32_t getBikePositionCount() const { return m_bikePositionCount; }
    const Vec3& getBikePosition(uint32_t index) const { return m_bikePositions[index]; }

    // What a camera object's view sets: its post-effect material, its colour times its intensity
    // and its effect setting (technique 2 of the normal combine). Main thread between frames.
    void setPostEffect(kz::graphics::Material* material, const float (&tint)[3], bool variant);
    kz::graphics::Material* getPostEffectMaterial() const { return m_postEffectMaterial; }
    // The tint of the normal combine: red, green, blue and 1.
    const float* getPostEffectTint() const { return m_normalTint; }
    // The effect setting alone (the depth of field of the normal combine); material and tint stay.
    void setDepthOfFieldOn(bool on) { m_combineVariant = on; }
    bool isDepthOfFieldOn() const { return m_combineVariant; }
    // The post effect with the main camera's focus (distance, scale, near and far blur), as the
    // camera controller sets them during a tick on any row: kept and handed over with the track's
    // frame hand-over, so that the Render row draws a frame with one look (a second post before the
    // apply replaces the first).
    struct CameraLook {
        kz::graphics::Material* m_postEffect = nullptr; // view
        float m_tint[3] = {1.0f, 1.0f, 1.0f};
        bool m_variant = false;
        float m_focusDistance = 0.0f;
        float m_focusScale = 1.0f;
        float m_nearBlur = 0.0f;
        float m_farBlur = 0.0f;
    };
    void postCameraLook(const CameraLook& look);

    // ---- Environment ----
    // Targets from the track settings, then zones, water and world limits around the camera.
    void applyTrackEnvironment();
    // One blend step of every live parameter towards the targets.
    void blendEnvironment(float weight);
    // After a track load and in the garage: applied and blended at once, the underwater sound anew.
    void resetEnvironment();
    // The next frames blend everything again (after an editor change).
    void requestEnvironmentRefresh() { m_refreshAmount = 1.0f; }
    // Set while the editor's object browser shows its preview in front of the track.
    void setSelectorPreview(bool on) { m_selectorPreview = on; }
    bool isSelectorPreview() const { return m_selectorPreview; }
    // The weight of the next blend steps (1.0: the targets at once).
    void setBlendWeight(float weight) { m_blendWeight = weight; }
    // The material of the first mesh under the renderer's sky object, or null.
    kz::graphics::Material* getSkyMaterial() const;
    // values[i] into the material's parameter values from index on: value * keep + values[i] *
    // weight; mark: the renderer refreshes its sky before it draws it next.
    void blendMaterialParameter(int32_t index, kz::graphics::Material* material, const float* values, int32_t count,
                                float keep, float weight, bool mark);

    // ---- The garage: its own scene seen from its own camera (main thread unless stated) ----
    // The garage flag. Set: the line batches are emptied and the frame is above water. Cleared: the
    // renderer takes the track's scene and the main camera again and every light is active again.
    void setGarageMode(bool garage);
    bool isGarageMode() const { return m_garageMode; }
    // Lights whose reach does not come within the radius of the centre are left out of the frame.
    void setLightActivationArea(const Vec3& centre, float radius);
    // Render thread: the final combine's fade; the race raises it towards 1 by itself.
    void setFade(float fade) { m_fade = fade; }
    // The per-frame bookkeeping of a garage frame: the visibility manager's new frame and the
    // renderer's frame counters.
    void beginGarageFrame();
    // The garage's camera and scene become the renderer's main camera and scene.
    void setGarageView(kz::graphics::engine::Camera* camera, kz::Octree<kz::OctreeItem>* scene);
    // The garage camera's view for the frame: a jump longer than kCutDistance or a requested cut
    // makes the frame a cut, and the predicted camera follows the camera.
    void updateView(kz::graphics::engine::Camera& camera);
    // Render thread: the garage frame at the display's size into the display's back buffer, which
    // is cleared first.
    void renderGarageFrame(int32_t width, int32_t height);

    // ---- Read by the game and the tests ----
    Track& getTrack() const { return m_track; }
    kz::graphics::engine::SceneRendererDeferredX* getDeferredRenderer() const { return m_renderer; }
    // The camera's view direction: the third column of its view matrix.
    static Vec3 viewDirectionOf(const kz::graphics::engine::Camera& camera);
    // The billboards of the main view and those that just left it; made with the graphics.
    VisibleBillboardSet* getVisibleBillboards() const { return m_visibleBillboards; }
    kz::graphics::engine::Camera* getMainCamera() const { return m_mainCamera.get(); }
    kz::graphics::engine::Camera* getPredictedCamera() const { return m_predictedCamera.get(); }
    kz::graphics::engine::LightObject* getSun() const { return m_sun; }
    kz::graphics::engine::MeshObject* getSkyObject(int32_t index) const { return m_skyObjects[index].get(); }
    const AreaEnvironment& getTargets() const { return m_targets; }
    bool isCameraCut() const { return m_cut != 0; }
    bool isOverridePending() const { return m_overridePending; }
    bool isOverrideApplied() const { return m_overrideApplied != 0; }
    bool isRegularTick() const { return m_regularTick != 0; }
    float getFade() const { return m_fade; }
    float getBlendWeight() const { return m_blendWeight; }
    float getRefreshAmount() const { return m_refreshAmount; }
    float getUnderwaterAmount() const { return m_underwaterAmount; }
    const float* getUnderwaterTint() const { return m_underwaterTint; }
    const float* getCloudOffset() const { return m_cloudOffset; }
    const Vec3& getCameraMovement() const { return m_cameraMovement; }
    kz::soundsystem::Source* getUnderwaterSound() const { return m_underwaterSound; }
    uint32_t getVisibilityFlags() const { return m_lastVisibilityFlags; }
    // The parameter tables the track settings map their sliders onto.
    IEnvironmentParameterTables& getParameterTables() { return m_tables; }

    // The fog tint: each fog component c becomes c x (sun light component x far density + 1 -
    // far density).
    static void tintFog(AreaEnvironment& targets);
    // 1 - (dot(view, normal) + 1) / 2: 1 looking into the surface, 0 looking out.
    static float facingAmount(const Vec3& view, const Vec3& normal);

protected:
    // The gameplay camera of the current game; false leaves the main camera where it is.
    virtual bool readGameplayCamera(GameplayView& view) const;
    // The game state's type id, or -1 without a game.
    virtual int32_t currentGameState() const;
    // The virtual texture's Render-thread update (service 44): the pages it uploaded; 0 without it.
    virtual uint32_t updateVirtualTexture();
    // The track's area conditions blended into the targets; whether any zone applied.
    virtual bool applyAreaConditions(AreaEnvironment& targets);
    // The camera probe's contact test at the position; false when nothing could be tested.
    virtual bool probeWorld(const Vec3& position, ProbeResult& result);
    // The editor's state, mode, icons and projection brightness; all false outside the editor.
    virtual EditorView readEditorView() const;
    // A checkpoint's lines are hidden while its object is selected and the editor simulates, and
    // while it is in the editor's placement group.
    virtual bool hidesCheckpointLines(const kz::BaseObject* object) const;
    // The player's units option is imperial.
    virtual bool usesImperialUnits() const;
    // The terrain's height under (x, z); 0 without terrain.
    virtual float terrainHeightAt(float x, float z) const;
    // A text of the menus' overlay list: the text id with its values at a world position.
    virtual void addOverlayObjectText(int32_t owner, const char* textId, const float* values, int32_t count,
                                      const Vec3& position, float scale);
    // The editor's own overlay step and the managers' guide visuals, in their order.
    virtual void drawManagerVisuals();
    void drawParticleEmitterNames() const;

private:
    // The track settings' view of the sky and fog parameter ranges.
    class Tables : public IEnvironmentParameterTables {
    public:
        explicit Tables(const TrackRenderer& owner) : m_owner(owner) {}
        const kz::graphics::ShaderData* getSkyParameters() const override;
        const kz::graphics::ShaderData* getFogParameters() const override;

    private:
        const TrackRenderer& m_owner;
    };

    void createCameras();
    void loadEditorVisuals();
    void loadLineBatchMaterials();
    void releaseEditorVisuals();
    void dropVolumeMesh();
    bool createVolumeMesh();
    void drawDrivingLineProjection(kz::graphics::engine::SceneRendererDeferredX& renderer);
    void addControlPointLines();
    void addCheckpointLines();
    // The distance along the reference line from the first checkpoint (or the first control
    // point) to the point index.
    float distanceFromStart(int32_t pointIndex) const;
    float keyOf(const Vec3& a, const Vec3& b) const;
    void createSun();
    void releaseSun();
    void loadCombineShaders();
    void createSkyObjects();
    void releaseSkyObjects();
    void copyGameplayCamera();
    // The cut test of a prepared frame: a jump longer than kCutDistance from the last position, or
    // a requested cut, sets the cut byte.
    void takeCut(const Vec3& position);
    void applyProbe(const Vec3& position, const Vec3& view);
    void applyUnderwater(const ProbeResult& probe, const Vec3& view);
    void leaveWater();
    void applyWorldLimit(const ProbeResult& probe, const Vec3& view);
    void blendSun(float weight);
    void setViewDistances();
    void blendLightingMaterial(float weight);
    void blendSkyMaterial(float weight);
    void blendFogMaterial(float weight);
    void applyCloudOffset();
    void setUnderwaterPosition(float value);
    void restartUnderwaterSound();
    // A parameter's range in the material; false when the material lacks it.
    static bool parameterRange(const kz::graphics::Material* material, const char* name, float& lower,
                               float& upper);
    // Blends the named parameter when the material has it (a missing one is left alone).
    void blendNamed(kz::graphics::Material* material, const char* name, const float* values, int32_t count,
                    float weight, bool mark);

    // One particle step of 1/60 s: emission, the world's pools, the particle time.
    void stepParticles();
    void queueEmitterChange(kz::BaseObject* emitter, bool add, bool effector = false);
    void applyEmitterChanges();

    Track& m_track;
    Tables m_tables{*this};
    struct EmitterChange {
        kz::Ref<kz::BaseObject> m_emitter;
        bool m_add;
        // A change of the effector list.
        bool m_effector;
    };
    // The emitter and effector lists' changes reach them through the track's frame hand-over.
    struct EmitterListHandOver final : FrameHandOver::Entry {
        explicit EmitterListHandOver(TrackRenderer& owner) : m_owner(owner) {}
        void applyHandOver() override { m_owner.applyEmitterChanges(); }
        TrackRenderer& m_owner;
    };
    std::vector<kz::Ref<kz::BaseObject>> m_emitters;
    std::vector<kz::Ref<kz::BaseObject>> m_effectors;
    std::vector<EmitterChange> m_emitterChanges;
    EmitterListHandOver m_emitterHandOver{*this};
    struct CameraLookHandOver final : FrameHandOver::Entry {
        explicit CameraLookHandOver(TrackRenderer& owner) : m_owner(owner) {}
        void applyHandOver() override { m_owner.applyCameraLook(m_look); }
        TrackRenderer& m_owner;
        CameraLook m_look;
    };
    void applyCameraLook(const CameraLook& look);
    CameraLookHandOver m_cameraLookHandOver{*this};
    // The local shadows' focus the Logic row's activation sphere sets, for the Culler's light choice.
    struct ShadowFocusHandOver final : FrameHandOver::Entry {
        explicit ShadowFocusHandOver(TrackRenderer& owner) : m_owner(owner) {}
        void applyHandOver() override;
        TrackRenderer& m_owner;
        Vec3 m_centre;
        float m_radius = 0.0f;
    };
    ShadowFocusHandOver m_shadowFocusHandOver{*this};
    float m_particleTime = 0.0f;
    uint32_t (*m_pageClock)() = nullptr;
    std::atomic<uint8_t> m_particleWarmUp{0};
    kz::graphics::engine::SceneRendererDeferredX* m_renderer = nullptr;
    kz::Octree<kz::OctreeItem>* m_sceneRoot = nullptr;
    // Set by the Render row when its frame has caught up with the scene table's changes; the next
    // prepare clears the table's change mark (the Logic row sets it as it removes from the table).
    bool m_sceneCaughtUp = false;
    VisibleBillboardSet* m_visibleBillboards = nullptr;

    kz::Ref<kz::graphics::engine::Camera> m_mainCamera;
    kz::Ref<kz::graphics::engine::Camera> m_predictedCamera;
    Vec3 m_cameraMovement;
    Vec3 m_targetMovement;
    Vec3 m_previousPosition;
    Vec3 m_previousTarget;
    Vec3 m_lastCutPosition;

    bool m_overridePending = false;
    Vec3 m_overridePosition;
    Vec3 m_overrideDirection;
    float m_overrideFieldOfView = 0.0f;
    float m_overrideFar = 0.0f;
    uint8_t m_overrideApplied = 0;

    bool m_garageMode = false;
    uint8_t m_cut = 1;
    uint8_t m_regularTick = 1;
    static constexpr uint32_t kMaxBikePositions = 4;
    Vec3 m_bikePositions[kMaxBikePositions];
    uint32_t m_bikePositionCount = 0;
    uint32_t m_lastVisibilityFlags = 0;
    // Asked for by the Logic row while the Culler reads the cut and regular-tick bytes: in a word of
    // its own, so that no wider read of those bytes takes it in.
    alignas(8) std::atomic<bool> m_forceCut{true};

    kz::graphics::engine::LightObject* m_sun = nullptr; // view: the sun group holds it
    kz::OctreeItem* m_sunGroup = nullptr;

    kz::Ref<kz::graphics::Shader> m_combineShader;
    kz::Ref<kz::graphics::Shader> m_underwaterShader;
    kz::graphics::Material* m_postEffectMaterial = nullptr; // view
    bool m_combineVariant = false;
    float m_underwaterAmount = 0.0f;
    float m_underwaterTint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_normalTint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_fade = 0.0f;

    AreaEnvironment m_targets;
    float m_objectViewDistanceMultiplier = 1.0f;
    float m_blendWeight = kDefaultBlendWeight;
    float m_refreshAmount = 0.0f;
    bool m_selectorPreview = false;
    bool m_zoneForWeight = false;
    bool m_zoneForRefresh = false;
    bool m_underwaterActive = false;
    float m_cloudOffset[2] = {};
    // Night sky, day sky, second sky object.
    kz::Ref<kz::graphics::engine::MeshObject> m_skyObjects[3];

    kz::soundsystem::Source* m_underwaterSound = nullptr;
    uint32_t m_positionParameter = 0;

    // Editor visuals. The view is taken by the prepare step and read by the passes of its frame.
    EditorView m_editorView;
    kz::Ref<kz::graphics::PolygonMesh> m_volumeMesh;
    kz::DynamicArray<DrawRange> m_drawRanges{2};
    int32_t m_volumeLineCount = 0;
    kz::Ref<kz::graphics::Shader> m_volumeShader;
    kz::Ref<kz::graphics::Shader> m_fillShader;
    kz::Ref<kz::graphics::Shader> m_lineShader;
    kz::Ref<kz::graphics::Shader> m_line2dShader;
    kz::Ref<kz::graphics::Shader> m_lineExShader;
    kz::Ref<kz::graphics::Shader> m_lineExTexShader;
    kz::graphics::VertexBuffer* m_lineVertices = nullptr;
    LineRecordArray m_lineBatches[kLineBatchCount] = {LineRecordArray(2), LineRecordArray(2), LineRecordArray(2),
                                                      LineRecordArray(2), LineRecordArray(2), LineRecordArray(2),
                                                      LineRecordArray(2), LineRecordArray(2), LineRecordArray(2),
                                                      LineRecordArray(2), LineRecordArray(2), LineRecordArray(2)};
    kz::graphics::Material* m_lineMaterials[kLineBatchCount] = {};
};
