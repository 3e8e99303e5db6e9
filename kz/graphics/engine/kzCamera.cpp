/*
 * Builds a camera's matrices and culling volume and answers visibility and picking queries from
 * them. updateMatrices makes view, projection and their product and sets m_dirty; updateFrustum
 * then derives the planes, sphere and half extents and clears it; isSphereVisible reads those
 * results, while screenToWorldRay needs no frustum. Matrices act on row vectors, so axes and clip
 * terms are columns and the translation is the fourth row. The sign of the field of view chooses
 * the perspective or the orthographic branch.
 */
#include "kz/graphics/engine/kzCamera.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kz::graphics::engine {

namespace {

// Fourteen floats and the closing byte.
constexpr int kRecordBytes = 14 * 4 + 1;

// A column holds the weights of x, y and z in one output term, so columns 0 to 2 of the view are
// the camera's axes in world space. The translation in the fourth row is left out.
Vector3<float> columnOf(const Matrix<float>& m, int k)
{
    return Vector3<float>(m.m[0][k], m.m[1][k], m.m[2][k]);
}

// The plane (column a + sign x column b) with a unit normal; its distance is set by the caller.
Vector3<float> planeNormal(const Matrix<float>& m, int a, int b, float sign)
{
    // Normalising makes the dot products in the classify methods true distances, which can be
    // compared with a radius.
    return (columnOf(m, a) + columnOf(m, b) * sign).getNormalized();
}

} // namespace

Camera::Camera() : GraphicsObject(OBJECT_TYPE_CAMERA) {}

BaseObject* Camera::clone(bool withChildren, uint32_t variationMask)
{
    // Matrices and frustum of the copy hold their defaults, so it needs updateMatrices and then
    // updateFrustum before it can cull.
    auto* copy = new Camera();
    copy->copyFrom(*this);
    copy->m_target = m_target;
    copy->m_up = m_up;
    copy->m_fieldOfView = m_fieldOfView;
    copy->m_far = m_far;
    copy->m_near = m_near;
    copy->m_aspectFactor = m_aspectFactor;
    copy->m_focusDistance = m_focusDistance;
    copy->m_focusScale = m_focusScale;
    copy->m_nearBlur = m_nearBlur;
    copy->m_farBlur = m_farBlur;
    copy->m_focusTargetType = m_focusTargetType;
    copy->m_sizeCullingDepth = m_sizeCullingDepth;
    std::memcpy(copy->m_effectVector, m_effectVector, sizeof(m_effectVector));
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

// Leaves m_dirty alone. The projection and half extents follow at the next updates, but
// classifyOrthographic and screenToWorldRay read the rectangle directly, so run both updates
// before querying.
void Camera::setOrthoRect(float left, float right, float bottom, float top)
{
    m_orthoRect[0] = left;
    m_orthoRect[1] = right;
    m_orthoRect[2] = bottom;
    m_orthoRect[3] = top;
}

// ---- Matrices ----

void Camera::lookAt(const Vector3<float>& point)
{
    m_target = point;
    // A point at the camera's own position gives a zero direction; the check below tests for that
    // before it normalises anything.
    const Vector3<float> direction = point - getPosition();
    Matrix<float> rotation;
    rotation.setIdentity();
    // Parallel to up (or no direction at all) leaves no side axis: the identity then.
    const bool degenerate = direction.getLengthSQ() == 0.0f || m_up.crossProduct(direction).getLengthSQ() == 0.0f ||
                            std::fabs(m_up.getNormalized().dotProduct(direction.getNormalized())) >= 1.0f;
    // Looking from the origin keeps the camera's position out of the matrix, which must be a pure
    // rotation.
    if (!degenerate)
        rotation.setView(Vector3<float>(), direction, m_up);
    setRotation(Quaternion<float>::fromMatrix(rotation));
}

void Camera::buildProjection()
{
    if (isPerspective()) {
        m_projection.setProjection(m_fieldOfView, m_aspectFactor, m_near, m_far);
        return;
    }
    // The factor scales the vertical edges: -1 to 1 with a factor of 0.5 shows -0.5 to 0.5. The
    // frustum and ray code apply the same factor and must stay in step.
    m_projection.setIdentity();
    m_projection.setOrtho(m_orthoRect[0], m_orthoRect[1], m_orthoRect[2] * m_aspectFactor,
                          m_orthoRect[3] * m_aspectFactor, m_near, m_far);
}

void Camera::updateMatrices()
{
    // Set even with both locks on, since an owner may have written new matrices through getView or
    // getProjection.
    m_dirty = true;
    if (!m_projectionLocked)
        buildProjection();
    if (!m_viewLocked) {
        Matrix<float> translation;
        // The eye is moved to the origin before the rotation; in the other order the world would
        // turn about its own origin.
        translation.setTranslate(-getPosition());
        Matrix<float> rotation;
        rotation.setRotation(getRotation());
        m_view = translation * rotation;
    }
    m_viewProjection = m_view * m_projection;
}

// ---- Frustum ----

void Camera::buildPerspectivePlanes(const Vector3<float>& eye)
{
    const Matrix<float>& m = m_viewProjection;
    m_planes[kPlaneLeft].m_normal = planeNormal(m, 0, 3, 1.0f);
    m_planes[kPlaneRight].m_normal = planeNormal(m, 3, 0, -1.0f);
    m_planes[kPlaneBottom].m_normal = planeNormal(m, 1, 3, 1.0f);
    m_planes[kPlaneTop].m_normal = planeNormal(m, 3, 1, -1.0f);
    // Both columns of a perspective product point along the view, so the sum is the forward axis.
    // Its plane passes through the eye and measures depth from there, not from the near distance.
    m_planes[kPlaneForward].m_normal = planeNormal(m, 2, 3, 1.0f);
    // Every plane passes through the eye.
    for (Plane& plane : m_planes)
        plane.m_distance = -plane.m_normal.dotProduct(eye);

    const float depth = m_effectiveFar - m_near;
    const float spread = std::tan(m_fieldOfView * 0.5f) * depth;
    m_frustumRadius = Vector3<float>(-spread, -spread, m_near - depth * 0.5f).getLength();
    // Halfway between near and effective far: near 1 and far 101 put the centre 51 ahead of the
    // eye.
    m_frustumCentre = eye + m_planes[kPlaneForward].m_normal * (m_near + depth * 0.5f);
}

void Camera::buildOrthographicPlanes(const Vector3<float>& eye)
{
    const int slots[3] = {kPlaneRight, kPlaneTop, kPlaneForward};
    for (int k = 0; k < 3; ++k) {
        Plane& plane = m_planes[slots[k]];
        plane.m_normal = columnOf(m_view, k);
        // Holds plus normal . eye, the opposite sign to the perspective planes, so
        // classifyOrthographic subtracts the distance.
        plane.m_distance = plane.m_normal.dotProduct(eye);
    }
    m_orthoHalfExtents = Vector3<float>((m_orthoRect[1] - m_orthoRect[0]) * 0.5f,
                                        (m_orthoRect[3] - m_orthoRect[2]) * 0.5f * m_aspectFactor,
                                        (m_effectiveFar - m_near) * 0.5f);
}

void Camera::updateFrustum()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    // Shortens culling alone; the projection keeps m_far.
    m_effectiveFar = std::min(m_maxViewDistance, m_far);
    if (isPerspective())
        buildPerspectivePlanes(getPosition());
    else
        buildOrthographicPlanes(getPosition());
}

int32_t Camera::classifyPerspective(const Vector3<float>& c, float r) const
{
    const float reach = r + m_frustumRadius;
    if (reach * reach < (c - m_frustumCentre).getLengthSQ())
        return kOutside;
    int32_t result = kInside;
    const Plane& forward = m_planes[kPlaneForward];
    const float depth = forward.m_normal.dotProduct(c) + forward.m_distance;
    if (depth < -r)
        return kOutside;
    if (depth < r) {
        // Across the eye plane: the far tests cannot settle anything more.
        result = kIntersecting;
    } else {
        // With far 100 and radius 5, depth 97 crosses (95 < 97) and depth 106 is outside (105 <
        // 106).
        if (m_effectiveFar + r < depth)
            return kOutside;
        if (m_effectiveFar - r < depth)
            result = kIntersecting;
    }
    // Relies on the slots from left to top being consecutive. A plane can turn inside into
    // crossing, never crossing back into inside.
    for (int32_t slot = kPlaneLeft; slot <= kPlaneTop; ++slot) {
        const float d = m_planes[slot].m_normal.dotProduct(c) + m_planes[slot].m_distance;
        if (d < -r)
            return kOutside;
        if (d < r)
            result = kIntersecting;
    }
    return result;
}

int32_t Camera::classifyOrthographic(const Vector3<float>& c, float r) const
{
    int32_t result = kInside;
    const float halves[2] = {m_orthoHalfExtents.x, m_orthoHalfExtents.y};
    // Measured from the rectangle's middle, which lies off the eye when the rectangle is not
    // centred on it.
    const float middles[2] = {(m_orthoRect[0] + m_orthoRect[1]) * 0.5f,
                              (m_orthoRect[2] + m_orthoRect[3]) * 0.5f * m_aspectFactor};
    const int32_t slots[2] = {kPlaneRight, kPlaneTop};
    for (int k = 0; k < 2; ++k) {
        const Plane& plane = m_planes[slots[k]];
        // A rectangle from -1 to 3 has middle 1 and half 2. A sphere 3.5 to the right with radius
        // 1 gives a = 2.5, under 2 + 1 but over 2 - 1, so it crosses.
        const float a = std::fabs(plane.m_normal.dotProduct(c) - plane.m_distance - middles[k]);
        if (halves[k] + r < a)
            return kOutside;
        if (halves[k] - r < a)
            result = kIntersecting;
    }
    const Plane& forward = m_planes[kPlaneForward];
    const float d = forward.m_normal.dotProduct(c) - forward.m_distance;
    if (m_effectiveFar + r < d || d < m_near - r)
        return kOutside;
    if (m_effectiveFar - r < d || d < m_near + r)
        result = kIntersecting;
    return result;
}

int32_t Camera::isSphereVisible(const Vector3<float>& centre, float radius) const
{
    return isPerspective() ? classifyPerspective(centre, radius) : classifyOrthographic(centre, radius);
}

void Camera::screenToWorldRay(float x, float y, Vector3<float>& direction, Vector3<float>& origin, float width,
                              float height) const
{
    if (isPerspective()) {
        // Undoes the projection at depth 1: pixel 600 of 800 gives 0.5, then divided by the
        // horizontal scale. Width and height must not be zero.
        const float sx = (2.0f * x / width - 1.0f) / m_projection.m[0][0];
        const float sy = -(2.0f * y / height - 1.0f) / m_projection.m[1][1];
        const Matrix<float> inverse = m_view.getInverseAffine();
        direction = inverse.transformVector3x3(Vector3<float>(sx, sy, 1.0f));
        // Taken from the matrix and not from getPosition, so that it follows a locked view.
        origin = Vector3<float>(inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]);
        return;
    }
    const float* rect = m_orthoRect;
    direction = columnOf(m_view, 2);
    // Rows are counted from the top: the first row lies on the rectangle's top edge.
    const float across = rect[0] + (rect[1] - rect[0]) * x / width;
    const float up = (rect[3] - (rect[3] - rect[2]) * y / height) * m_aspectFactor;
    origin = getPosition() + columnOf(m_view, 0) * across + columnOf(m_view, 1) * up;
}

// ---- Records ----

bool Camera::write(OutputStream& stream)
{
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    out.f32s(m_orthoRect, 4).vector(m_target).vector(m_up);
    out.f32(m_fieldOfView).f32(m_far).f32(m_near).f32(m_aspectFactor).u8(0);
    return out.ok();
}

bool Camera::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    // Checked at once, so a short stream fails before the camera's own fields change, though the
    // base part has been read by then.
    if (!in.need(kRecordBytes))
        return false;
    in.readF32s(m_orthoRect, 4);
    in.readVector(m_target);
    in.readVector(m_up);
    in.readF32(m_fieldOfView);
    in.readF32(m_far);
    in.readF32(m_near);
    in.readF32(m_aspectFactor);
    in.u8(); // written 0, not used
    return in.ok();
}

} // namespace kz::graphics::engine
