/*
 * Holds the state shared by the scene renderers and decides which camera views are requested for
 * culling. The frame counter drives that choice, so advanceFrame and requestVisibility work
 * together.
 */
#include "kz/graphics/engine/kzSceneRenderer.h"

#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics::engine {

SceneRenderer::SceneRenderer(VisibilityCullerMulti* culler)
    : m_renderer(getService<Renderer>()), m_visibility(new VisibilityManager(this, culler))
{
    // Without a display or back buffer the viewport keeps its initial values.
    auto* display = getService<Display>();
    Texture* backBuffer = display != nullptr ? display->getBackBuffer() : nullptr;
    if (backBuffer != nullptr) {
        m_viewport.m_right = backBuffer->getWidth();
        m_viewport.m_bottom = backBuffer->getHeight();
    }
}

SceneRenderer::~SceneRenderer()
{
    delete m_visibility;
}

void SceneRenderer::setScene(Octree<OctreeItem>* scene)
{
    m_scene = scene;
    m_visibility->setScene(scene);
}

void SceneRenderer::setBackgroundColour(const float (&colour)[4])
{
    for (int i = 0; i < 4; ++i)
        m_backgroundColour[i] = colour[i];
}

void SceneRenderer::advanceFrame()
{
    // The counter starts at -1, so the first call gives 0 and already counts a parity step.
    ++m_frameCounter;
    if ((m_frameCounter & 1) == 0)
        ++m_frameParityCounter;
}

void SceneRenderer::requestVisibility(bool force, bool both)
{
    m_bothViews = both ? 1 : 0;
    m_forceView = force ? 1 : 0;
    if (both) {
        m_visibility->requestView(m_mainCamera, kMainView, 0);
        m_visibility->requestView(m_secondaryCamera, kSecondaryView, 0);
    } else if (force || (m_frameCounter & 1) != 0) {
        m_visibility->requestView(m_mainCamera, kMainView, 0);
    }
}

} // namespace kz::graphics::engine
