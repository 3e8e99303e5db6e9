// The garage's frames: the garage game state draws its own scene table from its own camera with the
// track renderer's deferred renderer, sky and final combine, outside any track.

#include "Source/gameplay/render/tTrackRenderer.h"

#include "kz/base/kzOctree.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"

using kz::graphics::engine::Camera;

void TrackRenderer::setGarageMode(bool garage)
{
    if (garage == m_garageMode)
        return;
    m_garageMode = garage;
    if (garage) {
        // Lines left from the last race or editor frame are not the garage's.
        clearLineBatches();
        m_underwaterAmount = 0.0f;
        return;
    }
    setLightActivationArea(Vec3(), 0.0f);
    if (m_renderer != nullptr) {
        m_renderer->setMainCamera(m_mainCamera.get());
        m_renderer->setScene(m_sceneRoot);
    }
    m_forceCut.store(true, std::memory_order_relaxed);
}

void TrackRenderer::setLightActivationArea(const Vec3& centre, float radius)
{
    if (m_renderer != nullptr)
        m_renderer->setLightArea(centre, radius);
}

void TrackRenderer::beginGarageFrame()
{
    if (m_renderer == nullptr)
        return;
    if (kz::graphics::engine::VisibilityManager* visibility = m_renderer->getVisibility())
        visibility->discardStale();
    m_renderer->advanceFrame();
}

void TrackRenderer::setGarageView(Camera* camera, kz::Octree<kz::OctreeItem>* scene)
{
    if (m_renderer == nullptr)
        return;
    m_renderer->setMainCamera(camera);
    m_renderer->setSecondaryCamera(m_predictedCamera.get());
    m_renderer->setScene(scene);
}

void TrackRenderer::updateView(Camera& camera)
{
    if (m_predictedCamera == nullptr)
        return;
    takeCut(camera.getPosition());
    updateCameras(camera, m_cut != 0, false);
}

void TrackRenderer::renderGarageFrame(int32_t width, int32_t height)
{
    if (m_renderer == nullptr || width <= 0 || height <= 0)
        return;
    if (m_renderer->getScreenWidth() != width || m_renderer->getScreenHeight() != height)
        m_renderer->resizeResources(width, height);
    auto* display = kz::getService<kz::graphics::Display>();
    kz::graphics::Texture* target = display != nullptr ? display->getBackBuffer() : nullptr;
    if (kz::graphics::Renderer* renderer = m_renderer->getRenderer()) {
        renderer->setRenderTargets(1, &target, nullptr);
        // The display's depth still holds the last menu frame's: cleared, so that the final image
        // is not hidden behind it.
        renderer->clear(kz::graphics::ClearDepth | kz::graphics::ClearColour | kz::graphics::ClearStencil,
                        kz::graphics::Colour8(), 1.0f, 0);
    }
    m_renderer->renderFrame();
    if (kz::Octree<kz::OctreeItem>* scene = m_renderer->getScene())
        scene->resetChanged();
}
