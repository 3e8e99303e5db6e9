#pragma once

#include <cstdint>

#include "kz/base/kzVector3.h"

namespace kz {
class BaseObject;
}

namespace kz::graphics::engine {

// The scene renderer as the visibility culler sees it: hooks it asks per view, and the focus points
// the track writes each frame (the body position of each bike). The defaults are the harmless
// answers: nothing is occluded, selection mode 0, no anchors, no focus points.
class SceneRenderer {
public:
    static constexpr int32_t kMaxFocusPoints = 4;

    SceneRenderer() = default;
    virtual ~SceneRenderer() = default;
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    virtual bool isOccluded(const Vector3<float>& /*point*/, float /*radius*/) { return false; }
    virtual uint8_t getViewSelectionMode(uint32_t /*viewId*/) { return 0; }
    // The anchor objects of a view (not counted), or null with count 0.
    virtual BaseObject* const* getViewAnchors(uint32_t /*viewId*/, int32_t& count)
    {
        count = 0;
        return nullptr;
    }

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
    Vector3<float> m_focusPoints[kMaxFocusPoints];
    int32_t m_focusPointCount = 0;
};

} // namespace kz::graphics::engine
