#include "kz/graphics/engine/kzVisibilityManager.h"

#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzVisibilityView.h"
#include "kz/thread/kzMutex.h"

namespace kz::graphics::engine {

namespace {

// The projection, the fixed projection matrix when there is one, the orthographic extents of an
// orthographic camera, the up vector, the transform and the target.
void copyCamera(Camera& record, const Camera& source)
{
    record.setFieldOfView(source.getFieldOfView());
    record.setNear(source.getNear());
    record.setFar(source.getFar());
    record.setMaxViewDistance(source.getMaxViewDistance());
    record.setAspectFactor(source.getAspectFactor());
    record.setProjectionLocked(source.isProjectionLocked());
    if (source.isProjectionLocked())
        record.getProjection() = source.getProjection();
    if (source.getFieldOfView() == 0.0f) {
        const float* extents = source.getOrthoRect();
        record.setOrthoRect(extents[0], extents[1], extents[2], extents[3]);
    }
    record.setUpVector(source.getUpVector());
    record.setPosition(source.getPosition());
    record.setRotation(source.getRotation());
    record.lookAt(source.getTarget());
}

} // namespace

VisibilityManager::VisibilityManager(SceneRenderer* owner, VisibilityCullerMulti* culler)
    : m_culler(culler != nullptr ? culler : new VisibilityCullerMulti(owner)), m_owner(owner)
{
}

VisibilityManager::~VisibilityManager()
{
    for (auto it = m_views.begin(); it.isValid(); it.next())
        destroyRecord(it.getValue());
    delete m_culler;
}

void VisibilityManager::destroyRecord(View* record)
{
    record->m_buffers[0].clear();
    record->m_buffers[1].clear();
    // The manager's own camera, counted by hand: a view also serves tests pointing it at a camera
    // of their own, which it does not own.
    if (record->m_camera != nullptr)
        record->m_camera->release();
    delete record;
}

void VisibilityManager::setScene(Octree<OctreeItem>* scene)
{
    m_scene = scene;
    m_culler->setOctree(scene);
}

void VisibilityManager::requestView(const Camera* source, uint32_t key, uint8_t option)
{
    thread::LockGuard hold(&m_lock);
    View* record = m_views.findValue(key);
    if (record == nullptr) {
        record = new View();
        record->m_id = key;
        record->m_camera = new Camera();
        record->m_shadow = option != 0;
        record->m_lastUsed = m_frameCount;
        m_views.insert(key, record);
    }
    if (source != nullptr)
        copyCamera(*record->m_camera, *source);
    record->m_lastUsed = m_frameCount;
    for (int32_t i = 0; i < m_pending.getCount(); ++i) {
        if (m_pending[i] == record)
            return;
    }
    m_pending.pushBack(record);
}

void VisibilityManager::cull(int32_t /*ignored*/, uint8_t flag)
{
    m_cullFlag = flag;
    m_culling.clear();
    {
        thread::LockGuard hold(&m_lock);
        for (int32_t i = 0; i < m_pending.getCount(); ++i) {
            View* record = m_pending[i];
            if (record == nullptr)
                continue;
            record->m_current = 1 - record->m_current;
            record->m_lastUsed = m_frameCount;
            record->current().clear();
            // The camera views follow their source's projection anew each frame.
            if (record->m_id == SceneRenderer::kMainView || record->m_id == SceneRenderer::kSecondaryView)
                record->m_camera->setProjectionLocked(false);
            record->m_camera->updateMatrices();
            record->m_camera->updateFrustum();
            m_culling.pushBack(record);
        }
        m_pending.clear();
    }
    if (m_culling.getCount() > 0)
        m_culler->cull(m_culling.getData(), m_culling.getCount());
    m_culling.clear();
    {
        // The Render row reads the count under the lock as it takes its results.
        thread::LockGuard hold(&m_lock);
        ++m_frameCount;
    }
    // Results, then the mark: a reader that sees the mark sees every result.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_culled.store(true, std::memory_order_release);
    m_culledSignal.requestStop();
}

const View::ResultBuffer* VisibilityManager::getResult(uint32_t key)
{
    thread::LockGuard hold(&m_lock);
    View* record = m_views.findValue(key);
    if (record == nullptr)
        return nullptr;
    record->m_lastUsed = m_frameCount;
    return &record->readable();
}

void VisibilityManager::publishWriteSets()
{
    for (auto it = m_views.begin(); it.isValid(); it.next())
        it.getValue()->m_read = it.getValue()->m_current;
}

void VisibilityManager::waitForCulling()
{
    m_culledSignal.waitForStop();
    thread::LockGuard hold(&m_lock);
    publishWriteSets();
}

void VisibilityManager::discardStale()
{
    thread::LockGuard hold(&m_lock);
    publishWriteSets();
    for (auto it = m_views.begin(); it.isValid(); it.next()) {
        View* record = it.getValue();
        if (m_frameCount - record->m_lastUsed <= kStaleCulls)
            continue;
        for (int32_t i = 0; i < m_pending.getCount(); ++i) {
            if (m_pending[i] == record)
                m_pending[i] = nullptr;
        }
        m_views.erase(record->m_id);
        destroyRecord(record);
        break;
    }
    // No cull runs now: the moves the scene kept during the last walk are filed.
    if (m_scene)
        m_scene->fileDeferredMoves();
    m_culled.store(false, std::memory_order_release);
    m_culledSignal.clearStop();
}

} // namespace kz::graphics::engine
