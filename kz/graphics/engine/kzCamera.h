#pragma once

#include "kz/base/kzMatrix.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

#include <cstdint>

namespace kz::graphics::engine {

// A point of view into a scene (sub-type OBJECT_TYPE_CAMERA). The camera's own position and
// rotation give the view matrix (the rotation turns world into camera space); the lens settings
// give a left-handed perspective projection (field of view above 0) or an orthographic one (field
// of view 0 or below), with depth mapped to 0..1. From their product the camera derives frustum
// planes and a sphere around the frustum for culling.
//
// Owners set the lens fields (and, when locked, the matrices themselves), then call
// updateMatrices and updateFrustum; nothing changes before updateMatrices runs.
class Camera : public GraphicsObject {
public:
    // Sphere classes of isSphereVisible.
    static constexpr int32_t kOutside = 0;
    static constexpr int32_t kIntersecting = 1;
    static constexpr int32_t kInside = 2;

    // A plane: points p with normal . p + distance = 0.
    struct Plane {
        Vector3<float> m_normal;
        float m_distance = 0.0f;
    };

    // Plane slots. An orthographic camera fills kPlaneRight, kPlaneTop and kPlaneForward only,
    // with the view's axes.
    static constexpr int32_t kPlaneLeft = 0;
    static constexpr int32_t kPlaneRight = 1;
    static constexpr int32_t kPlaneBottom = 2;
    static constexpr int32_t kPlaneTop = 3;
    static constexpr int32_t kPlaneForward = 4;
    static constexpr int32_t kPlaneCount = 5;

    Camera();

    // A camera with this one's base state, target, up vector, field of view, far, near, aspect
    // factor and run-time values; children follow when asked. The orthographic rectangle, the
    // maximum view distance, the locks and the matrices start afresh.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // The base and graphics records, then the rectangle, target, up vector, field of view, far,
    // near and aspect factor as floats and a zero byte.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;

    // Turns the camera towards the point and remembers it as the target. A direction along the up
    // vector (or no direction at all) gives the identity rotation.
    void lookAt(const Vector3<float>& point);
    // Marks the frustum for rebuilding; rebuilds the projection and the view unless locked and
    // their product always.
    void updateMatrices();
    // Rebuilds planes, frustum sphere and orthographic half extents once after each
    // updateMatrices.
    void updateFrustum();
    // kOutside, kIntersecting or kInside; the frustum must be up to date.
    int32_t isSphereVisible(const Vector3<float>& centre, float radius) const;
    // The world ray through the pixel (x, y from the top left) of a viewport of the given size.
    // The perspective direction is not normalised.
    void screenToWorldRay(float x, float y, Vector3<float>& direction, Vector3<float>& origin, float width,
                          float height) const;

    bool isPerspective() const { return m_fieldOfView > 0.0f; }

    void setOrthoRect(float left, float right, float bottom, float top);
    // Left, right, bottom, top.
    const float* getOrthoRect() const { return m_orthoRect; }
    const Vector3<float>& getOrthoHalfExtents() const { return m_orthoHalfExtents; }

    const Vector3<float>& getTarget() const { return m_target; }
    const Vector3<float>& getUpVector() const { return m_up; }
    void setUpVector(const Vector3<float>& up) { m_up = up; }

    float getFieldOfView() const { return m_fieldOfView; }
    void setFieldOfView(float radians) { m_fieldOfView = radians; }
    float getFar() const { return m_far; }
    void setFar(float distance) { m_far = distance; }
    float getNear() const { return m_near; }
    void setNear(float distance) { m_near = distance; }
    float getMaxViewDistance() const { return m_maxViewDistance; }
    void setMaxViewDistance(float distance) { m_maxViewDistance = distance; }
    float getEffectiveFar() const { return m_effectiveFar; }
    float getAspectFactor() const { return m_aspectFactor; }
    void setAspectFactor(float heightOverWidth) { m_aspectFactor = heightOverWidth; }

    bool isProjectionLocked() const { return m_projectionLocked; }
    void setProjectionLocked(bool locked) { m_projectionLocked = locked; }
    bool isViewLocked() const { return m_viewLocked; }
    void setViewLocked(bool locked) { m_viewLocked = locked; }
    bool isDirty() const { return m_dirty; }

    Matrix<float>& getProjection() { return m_projection; }
    Matrix<float>& getView() { return m_view; }
    const Matrix<float>& getProjection() const { return m_projection; }
    const Matrix<float>& getView() const { return m_view; }
    const Matrix<float>& getViewProjection() const { return m_viewProjection; }

    const Plane& getPlane(int32_t slot) const { return m_planes[slot]; }
    const Vector3<float>& getFrustumSphereCentre() const { return m_frustumCentre; }
    float getFrustumSphereRadius() const { return m_frustumRadius; }

    // Run-time values read by the renderer and the gameplay cameras; not stored in records.
    float m_focusDistance = 0.0f;
    float m_focusScale = 1.0f;
    float m_nearBlur = 0.0f;
    float m_farBlur = 0.0f;
    int32_t m_focusTargetType = 0;
    float m_sizeCullingDepth = 0.0f;
    float m_effectVector[4] = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    void buildProjection();
    void buildPerspectivePlanes(const Vector3<float>& eye);
    void buildOrthographicPlanes(const Vector3<float>& eye);
    int32_t classifyPerspective(const Vector3<float>& centre, float radius) const;
    int32_t classifyOrthographic(const Vector3<float>& centre, float radius) const;

    bool m_dirty = true;
    // Until an owner sets its own, the unit square.
    float m_orthoRect[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
    Vector3<float> m_orthoHalfExtents;
    Vector3<float> m_target;
    Vector3<float> m_up{0.0f, 1.0f, 0.0f};
    float m_fieldOfView = 0.0f;
    float m_far = 0.0f;
    float m_maxViewDistance = 1000.0f;
    float m_effectiveFar = 1000.0f;
    float m_near = 0.0f;
    float m_aspectFactor = 0.0f;
    Vector3<float> m_frustumCentre;
    float m_frustumRadius = 0.0f;
    Plane m_planes[kPlaneCount];
    bool m_projectionLocked = false;
    bool m_viewLocked = false;
    Matrix<float> m_projection;
    Matrix<float> m_view;
    Matrix<float> m_viewProjection;
};

} // namespace kz::graphics::engine
