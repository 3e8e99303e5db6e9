#pragma once

#include "kz/base/kzVector3.h"

#include <cstdint>
#include <vector>

namespace kz::graphics::engine {
class Camera;
class ParticlePool;
} // namespace kz::graphics::engine

namespace kz::graphics {

class Renderer;

// Turns particle pools into draw calls. On the Particles thread fill writes every registered pool's
// particles as one vertex each into the next of four CPU buffers; publish (main thread, between
// frames) makes that buffer the one to draw; on the Render thread renderExport draws it through an
// export shader into a stream-output buffer and renderExpanded draws the exported points as quads.
class ParticleRenderer {
public:
    ParticleRenderer() = default;
    virtual ~ParticleRenderer() = default;
    ParticleRenderer(const ParticleRenderer&) = delete;
    ParticleRenderer& operator=(const ParticleRenderer&) = delete;

    // shadowCamera: the shadow pass's camera (billboards orient their shadow quads to it); null in
    // the main pass.
    virtual void renderExport(Renderer* context, engine::Camera* shadowCamera, bool shadowPass) = 0;
    virtual void renderExpanded(Renderer* context, bool shadowPass) = 0;
    // Registration lasts until the next fill consumes it.
    virtual void clearPools() { m_pools.clear(); }
    virtual void addPool(engine::ParticlePool* pool);
    virtual bool hasPool(engine::ParticlePool* pool) const;
    // A particle's key is planeNormal · position − planeOffset: its depth in front of the camera
    // when the caller passes the view direction, view direction · camera position and the camera
    // position. Only particles with a key above 0 are drawn.
    virtual void setCamera(const Vector3<float>& planeNormal, float planeOffset, const Vector3<float>& viewPoint);
    virtual void fill() = 0;
    // count entries of 16 bytes.
    virtual void uploadTable(const void* entries, int32_t count) = 0;
    virtual int32_t getTableCount() const = 0;
    virtual void publish() = 0;

    float keyOf(const Vector3<float>& position) const;
    int32_t getPoolCount() const { return int32_t(m_pools.size()); }

protected:
    std::vector<engine::ParticlePool*> m_pools;
    Vector3<float> m_planeNormal;
    Vector3<float> m_viewPoint;
    float m_planeOffset = 0.0f;
};

// Makes the particle instance (fed with the visible particle pools) or, with billboards, the
// billboard instance (fed with the two billboard pools). The drawing form lives above this module
// and installs its factory at start-up; until then the deferred frame makes no particle renderer.
using ParticleRendererFactory = ParticleRenderer* (*)(bool billboards);
void setParticleRendererFactory(ParticleRendererFactory factory);
ParticleRendererFactory getParticleRendererFactory();
// Through the installed factory; null without one.
ParticleRenderer* makeParticleRenderer(bool billboards);

} // namespace kz::graphics
