#pragma once

#include <atomic>
#include <cstdint>

#include "kz/base/kzOctree.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzScenePassState.h"
#include "kz/graphics/engine/kzVirtualTexturePageRequestRenderer.h"
#include "kz/graphics/kzRect.h"

namespace kz {
class BaseObject;
class OctreeItem;
}

namespace kz::graphics {
class ParticleRenderer;
class Renderer;
}

namespace kz::graphics::engine {

class Camera;
class MeshObject;
class VisibilityCullerMulti;
class VisibilityManager;

// The base of the engine's scene renderers: the renderer service, the scene and the two cameras,
// the frame counters, the output viewport and the visibility manager, plus the hooks the visibility
// culler asks per view and the focus points the track writes each frame (the body position of each
// bike). Frame operations the deferred renderer defines answer harmlessly here (nothing drawn,
// null, false), as do the culler's hooks: nothing is occluded, selection mode 0, no anchors.
class SceneRenderer : public VirtualTexturePageRequestRenderer {
public:
    static constexpr int32_t kMaxFocusPoints = 4;
    static constexpr uint32_t kMainView = 1234567;
    static constexpr uint32_t kSecondaryView = 1234568;

    // Takes the renderer (13) and the display's back-buffer size (12) as they are registered now.
    // culler: the culler the visibility manager owns; null makes the engine's multi-view culler.
    explicit SceneRenderer(VisibilityCullerMulti* culler = nullptr);
    // Destroys the visibility manager.
    ~SceneRenderer() override;
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    kz::graphics::Texture* fetchRequests(float* /*focus*/) override { return nullptr; }
    void renderRequests() override {}
    virtual const float* getAmbientRefTop() const { return nullptr; }
    virtual const float* getAmbientRefBottom() const { return nullptr; }
    virtual void prepareFrame() {}
    virtual void renderFrame() {}
    virtual graphics::ParticleRenderer* getParticleRenderer() { return nullptr; }
    virtual graphics::ParticleRenderer* getBillboardRenderer() { return nullptr; }
    virtual bool isReflectionPlaneActive() const { return false; }
    virtual const float* getReflectionPlane() const { return nullptr; }

    virtual bool isOccluded(const Vector3<float>& /*point*/, float /*radius*/) { return false; }
    virtual uint8_t getViewSelectionMode(uint32_t /*viewId*/) { return 0; }
    // The anchor objects of a view (not counted), or null with count 0.
    virtual BaseObject* const* getViewAnchors(uint32_t /*viewId*/, int32_t& count)
    {
        count = 0;
        return nullptr;
    }

    // The scene as the culler walks it: the octree of the scene's objects (not owned).
    void setScene(Octree<OctreeItem>* scene);
    Octree<OctreeItem>* getScene() const { return m_scene; }
    // Not owned; the visibility manager copies them when it requests their views.
    void setMainCamera(Camera* camera) { m_mainCamera = camera; }
    void setSecondaryCamera(Camera* camera) { m_secondaryCamera = camera; }
    Camera* getMainCamera() const { return m_mainCamera; }
    Camera* getSecondaryCamera() const { return m_secondaryCamera; }

    // The sky drawn around the camera by the frame and the second sky object (neither owned).
    // Setting a sky, or clearing the refreshed flag after a change of its material, makes the frame
    // release the sky's cached per-object constants once before it draws it next.
    void setSkyObject(MeshObject* sky)
    {
        m_skyObject = sky;
        m_skyRefreshed = 0;
    }
    MeshObject* getSkyObject() const { return m_skyObject; }
    void setSecondSkyObject(MeshObject* sky) { m_secondSkyObject = sky; }
    MeshObject* getSecondSkyObject() const { return m_secondSkyObject; }
    bool isSkyRefreshed() const { return m_skyRefreshed != 0; }
    void setSkyRefreshed(bool refreshed) { m_skyRefreshed = refreshed ? 1 : 0; }

    // frameCounter + 1; an even new value also counts a parity step.
    void advanceFrame();
    // Both views every frame when both is set; else the main view when forced or on odd frames,
    // so that an unforced main view is culled every second frame and reused in between.
    void requestVisibility(bool force, bool both);

    int32_t getFrameCounter() const { return m_frameCounter; }
    uint32_t getFrameParityCounter() const { return m_frameParityCounter; }
    bool isBothViews() const { return m_bothViews != 0; }
    bool isForceView() const { return m_forceView != 0; }
    // Written by the Render row as it draws, read by the Logic row's loading checks.
    uint32_t getLastDrawnTime() const { return m_lastDrawnTime.load(std::memory_order_relaxed); }
    void setLastDrawnTime(uint32_t milliseconds) { m_lastDrawnTime.store(milliseconds, std::memory_order_relaxed); }
    Renderer* getRenderer() const { return m_renderer; }
    const Rect& getViewport() const { return m_viewport; }
    VisibilityManager* getVisibility() const { return m_visibility; }
    const float* getBackgroundColour() const { return m_backgroundColour; }
    void setBackgroundColour(const float (&colour)[4]);
    float getShadowFocusRadius() const { return m_shadowFocusRadius; }
    void setShadowFocusRadius(float radius) { m_shadowFocusRadius = radius; }

    // What the passes read of the frame being drawn; the deferred frame fills it.
    ScenePassState& getPassState() { return m_passState; }
    const ScenePassState& getPassState() const { return m_passState; }

    // Counts outside 0..kMaxFocusPoints are clamped.
    void setFocusPoints(const Vector3<float>* points, int32_t count)
    {
        m_focusPointCount = count < 0 ? 0 : (count > kMaxFocusPoints ? kMaxFocusPoints : count);
        for (int32_t i = 0; i < m_focusPointCount; ++i)
            m_focusPoints[i] = points[i];
    }
    const Vector3<float>* getFocusPoints() const { return m_focusPoints; }
    int32_t getFocusPointCount() const { return m_focusPointCount; }

private:
    std::atomic<uint32_t> m_lastDrawnTime{0};
    uint8_t m_bothViews = 0;
    Octree<OctreeItem>* m_scene = nullptr;
    Camera* m_mainCamera = nullptr;
    Camera* m_secondaryCamera = nullptr;
    MeshObject* m_skyObject = nullptr;
    MeshObject* m_secondSkyObject = nullptr;
    uint8_t m_skyRefreshed = 0;
    int32_t m_frameCounter = -1;
    Renderer* m_renderer = nullptr;
    Rect m_viewport;
    VisibilityManager* m_visibility = nullptr;
    uint32_t m_frameParityCounter = 0;
    uint8_t m_forceView = 0;
    float m_backgroundColour[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    float m_shadowFocusRadius = 1000000.0f;
    ScenePassState m_passState;
    Vector3<float> m_focusPoints[kMaxFocusPoints];
    int32_t m_focusPointCount = 0;
};

} // namespace kz::graphics::engine
