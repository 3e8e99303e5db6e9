/*
 * Keeps the state of the transform handles, draws them as thick lines and finds which handle lies
 * under a screen position. The setters write m_handles under m_handlesLock; drawing and picking
 * copy what they need under that lock and then work on the copy, so the lock is not held while
 * lines are drawn or rays are tested. Both pick functions build a world ray through handlePickRay
 * and compare it with sample points by rayDistanceSquared. A point counts as hit when it lies
 * within a reach that follows the handle size or the camera distance.
 */
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"

#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzTransformHandleLines.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kz::graphics::engine {

namespace {

using State = TransformHandleState;
using Lines = TransformHandleLines;

constexpr int32_t kThickLineTechnique = 1;
// Compared with a squared length, so a ray direction shorter than about 0.316 is rejected.
constexpr float kDegenerateRay = 0.1f;
constexpr float kNoHit = 65535.0f;
// 64 points put one sample every 5.625 degrees around a ring.
constexpr int32_t kRingPickPoints = 64;
constexpr int32_t kAxisPickPoints = 16;
// The ring and axis reaches are fractions of the length of the handle's size vector, not world
// units.
constexpr float kRingPickReach = 0.1f;
constexpr float kAxisPickReach = 0.1333f;
// A fraction of the camera distance: from 40 units away the centre is hit within 1 unit.
constexpr float kCentrePickReach = 0.25f * 0.1f;

// The squared distance of the point from the ray (a normalised direction); points behind the
// origin are never on it.
bool rayDistanceSquared(const Vector3<float>& origin, const Vector3<float>& direction, const Vector3<float>& point,
                        float& distanceSquared)
{
    // By Pythagoras: with the point at (3, 4, 0) from the origin and a direction of (1, 0, 0),
    // along is 3 and 25 - 9 leaves 16, so the point is 4 units off the ray.
    const Vector3<float> toPoint = point - origin;
    const float along = toPoint.dotProduct(direction);
    if (along <= 0.0f)
        return false;
    // Rounding can push the difference slightly below zero for a point on the ray; the clamp keeps
    // the caller's square root valid.
    distanceSquared = std::max(0.0f, toPoint.getLengthSQ() - along * along);
    return true;
}

} // namespace

void SceneRendererDeferredX::setTransformHandles(const Vector3<float>& position, const Quaternion<float>& orientation,
                                                 const Vector3<float>& scale, int32_t mode, int32_t highlightedAxis,
                                                 int32_t mask, int32_t pivotKind)
{
    // One lock covers the whole group, so a reader cannot see a new position with an old mode. The
    // selection pivots are left as they are.
    std::lock_guard<std::mutex> hold(m_handlesLock);
    m_handles.m_position = position;
    m_handles.m_orientation = orientation;
    m_handles.m_scale = scale;
    m_handles.m_mode = mode;
    m_handles.m_highlightedAxis = highlightedAxis;
    m_handles.m_mask = mask;
    m_handles.m_pivotKind = pivotKind;
}

void SceneRendererDeferredX::setSelectionPivots(const Vector3<float>* positions, int32_t positionCount,
                                                const Quaternion<float>* orientations, int32_t orientationCount)
{
    std::lock_guard<std::mutex> hold(m_handlesLock);
    // A null pointer or a negative count gives an empty range and clears the list. The elements
    // are copied, so the caller's arrays need not outlive the call.
    m_handles.m_pivotPositions.assign(positions, positions + (positions != nullptr ? std::max(0, positionCount) : 0));
    m_handles.m_pivotOrientations.assign(orientations,
                                         orientations + (orientations != nullptr ? std::max(0, orientationCount) : 0));
}

TransformHandleState SceneRendererDeferredX::getTransformHandles() const
{
    std::lock_guard<std::mutex> hold(m_handlesLock);
    return m_handles;
}

void SceneRendererDeferredX::drawTransformHandles()
{
    {
        // The frame's own copy keeps its capacity, so the copy allocates only when the selection grows.
        std::lock_guard<std::mutex> hold(m_handlesLock);
        m_handlesDrawn = m_handles;
    }
    Renderer* renderer = frameRenderer();
    Shader* shader = m_shaders[ShaderLineThick].get();
    if (m_handlesDrawn.m_mode == State::kHidden || renderer == nullptr || shader == nullptr ||
        shader->getRenderer() == nullptr)
        return;
    renderer->beginDebugLines();
    LineThickRecord record;
    std::copy(&m_mainViewProjection.m[0][0], &m_mainViewProjection.m[0][0] + 16, record.m_viewProjection);
    // Clip space is 2 units across, so 2 / size is one pixel in clip units, about 0.00104 for a
    // width of 1920. The lower bound of 1 avoids dividing by zero before a screen size is known.
    record.m_pixel[0] = 2.0f / std::max(1.0f, m_screenSize[0]);
    record.m_pixel[1] = 2.0f / std::max(1.0f, m_screenSize[1]);
    record.m_pixel[2] = kHandleLineHalfWidth;
    record.m_pixel[3] = 0.0f;
    shader->getRenderer()->setupPass(&record, 0);
    shader->setTechnique(kThickLineTechnique);
    renderer->bindShader(shader);
    const Vector3<float> camera(m_mainCameraPosition[0], m_mainCameraPosition[1], m_mainCameraPosition[2]);
    Lines(*renderer, camera).draw(m_handlesDrawn);
    renderer->flushDebugLines();
}

// Turns a screen position into a normalised world ray plus the camera position. The outputs may be
// used only when it returns true: on failure the direction can be degenerate and cameraPosition is
// not written.
bool SceneRendererDeferredX::handlePickRay(float x, float y, Vector3<float>& origin, Vector3<float>& direction,
                                           Vector3<float>& cameraPosition) const
{
    const Camera* camera = getMainCamera();
    if (camera == nullptr)
        return false;
    // The position is measured against the back buffer when there is one; the renderer's own size
    // is only the fallback.
    float width = float(m_width), height = float(m_height);
    auto* display = getService<Display>();
    if (const Texture* backBuffer = display != nullptr ? display->getBackBuffer() : nullptr) {
        width = float(backBuffer->getWidth());
        height = float(backBuffer->getHeight());
    }
    camera->screenToWorldRay(x, y, direction, origin, width, height);
    // Written as a negated comparison so that a NaN length fails as well.
    if (!(direction.getLengthSQ() > kDegenerateRay))
        return false;
    direction.normalize();
    // The inverse of the view matrix is the camera's world matrix, whose fourth row holds the
    // translation.
    const Matrix<float> eye = camera->getView().getInverseAffine();
    cameraPosition = Vector3<float>(eye.m[3][0], eye.m[3][1], eye.m[3][2]);
    return true;
}

// Returns the axis 0 to 2 whose sample point lies nearest the ray, or -1. The distance is measured
// sideways from the ray, not along it, and is written only on a hit.
int32_t SceneRendererDeferredX::pickHandleAxis(float x, float y, float& distance) const
{
    State state;
    {
        std::lock_guard<std::mutex> hold(m_handlesLock);
        if (m_handles.m_mode == State::kHidden)
            return -1;
        // Copied field by field so that the pivot lists, which picking does not use, are not
        // copied on each call.
        state.m_position = m_handles.m_position;
        state.m_orientation = m_handles.m_orientation;
        state.m_scale = m_handles.m_scale;
        state.m_mode = m_handles.m_mode;
        state.m_mask = m_handles.m_mask;
    }
    Vector3<float> origin, direction, camera;
    if (!handlePickRay(x, y, origin, direction, camera))
        return -1;
    const Vector3<float> size = Lines::handleSize(state, camera);
    const Matrix<float> frame = Lines::frameOf(state.m_orientation, state.m_position);
    const bool rings = state.m_mode == State::kRotate;
    // For a size of (1, 1, 1) the length is 1.732, which gives a reach of about 0.173 for rings
    // and 0.231 for axes.
    const float reach = (rings ? kRingPickReach : kAxisPickReach) * size.getLength();
    const Vector3<float> handle = size * (rings ? Lines::kRingFactor : Lines::kAxisFactor);
    const int32_t points = rings ? kRingPickPoints : kAxisPickPoints;
    float best = kNoHit;
    int32_t hit = -1;
    for (int32_t axis = 0; axis < 3; ++axis) {
        if (state.m_mode == State::kScale && !Lines::isScaleAxisEnabled(state.m_mask, axis))
            continue;
        const Vector3<float> end = Lines::axisEnd(axis, handle, state.m_mode);
        for (int32_t i = 0; i < points; ++i) {
            // Ring samples run from angle 0 to one step short of a full turn, which would repeat
            // the first point. Axis samples run from 1/16 to 16/16 of the end point, leaving out
            // the shared origin where the three axes would tie.
            const Vector3<float> local =
                rings ? Lines::ringPoint(axis, handle, float(i) * 2.0f * std::numbers::pi_v<float> / float(points))
                      : end * (float(i + 1) / float(points));
            float squared = 0.0f;
            if (!rayDistanceSquared(origin, direction, frame.transformVector(local), squared) ||
                !(squared < reach * reach))
                continue;
            const float away = std::sqrt(squared);
            // The strict comparison lets the lower axis keep a tie.
            if (away < best) {
                best = away;
                hit = axis;
            }
        }
    }
    if (hit >= 0)
        distance = best;
    return hit;
}

bool SceneRendererDeferredX::pickHandleCentre(float x, float y) const
{
    Vector3<float> position;
    {
        std::lock_guard<std::mutex> hold(m_handlesLock);
        if (m_handles.m_mode == State::kHidden)
            return false;
        position = m_handles.m_position;
    }
    Vector3<float> origin, direction, camera;
    if (!handlePickRay(x, y, origin, direction, camera))
        return false;
    // The reach grows with the distance from the camera, so the centre stays about equally easy to
    // hit on screen at any depth.
    const float reach = (position - camera).getLength() * kCentrePickReach;
    float squared = 0.0f;
    return rayDistanceSquared(origin, direction, position, squared) && squared <= reach * reach;
}

} // namespace kz::graphics::engine
