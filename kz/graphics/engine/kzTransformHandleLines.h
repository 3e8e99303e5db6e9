#pragma once

#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/kzTransformHandleState.h"
#include "kz/graphics/kzRenderer.h"

#include <cstdint>

namespace kz::graphics::engine {

// The lines of the transform gizmo, seen from a camera position, added to the renderer's open
// debug-line batch: rotate rings, translate arrows, scale lines with end cubes, the centre's marker
// sphere and the selection pivots with their own smaller handles. Every line end is shaded by its
// depth relative to the centre of the element it belongs to, and the gizmo scales with the camera
// distance so that it keeps its size on the screen. The same shapes serve the picks.
class TransformHandleLines {
public:
    static constexpr int32_t kRingSegments = 32;
    static constexpr int32_t kSphereLongitudes = 16;
    static constexpr int32_t kSphereLatitudes = 8;
    static constexpr float kRingFactor = 1.25f;
    static constexpr float kPivotRingFactor = 1.01f;
    static constexpr float kAxisFactor = 1.1f;

    TransformHandleLines(Renderer& renderer, const Vector3<float>& cameraPosition);

    // Everything the state shows; nothing in the hidden mode.
    void draw(const TransformHandleState& state);

    // scale x (distance from the camera to the gizmo) x 0.25, per axis.
    static Vector3<float> handleSize(const TransformHandleState& state, const Vector3<float>& cameraPosition);
    // Whether the mask draws the axis in rotate mode (its own bit or all three).
    static bool isAxisEnabled(int32_t mask, int32_t axis);
    // Whether the mask draws the axis's scale line (also through a pair that holds it).
    static bool isScaleAxisEnabled(int32_t mask, int32_t axis);
    // The point at the angle on the axis's ring of the size given, in the gizmo's own space.
    static Vector3<float> ringPoint(int32_t axis, const Vector3<float>& size, float angle);
    // The end of the axis's handle of the size given: axis 2 points along -z in translate mode.
    static Vector3<float> axisEnd(int32_t axis, const Vector3<float>& size, int32_t mode);
    // Red, blue and green at full colour when highlighted, else at half.
    static ColourF axisColour(int32_t axis, int32_t highlightedAxis);
    // The gizmo's own space in the world: the orientation, then the position.
    static Matrix<float> frameOf(const Quaternion<float>& orientation, const Vector3<float>& position);

private:
    // What the depth cue of a line end compares with: the element's centre and its size.
    struct Element {
        const Matrix<float>* frame = nullptr;
        float centreDistance = 0.0f;
        float radius = 0.0f;
    };

    Element elementAt(const Matrix<float>& frame, float radius) const;
    // One line in the element's own space, each end shaded by its depth.
    void line(const Element& element, const Vector3<float>& from, const Vector3<float>& to, const ColourF& colour);
    // The mode's handles at a frame, for the base size given.
    void drawModeHandles(const TransformHandleState& state, const Matrix<float>& frame, const Vector3<float>& size,
                         float ringFactor, float cubeEdge);
    void drawRings(const TransformHandleState& state, const Matrix<float>& frame, const Vector3<float>& size);
    void drawArrows(const TransformHandleState& state, const Matrix<float>& frame, const Vector3<float>& size);
    void drawScaleHandles(const TransformHandleState& state, const Matrix<float>& frame, const Vector3<float>& size,
                          float cubeEdge);
    void drawCube(const Element& element, const Vector3<float>& centre, float edge, const ColourF& colour);
    void drawSphere(const Matrix<float>& frame, float radius, const ColourF& colour);
    void drawPivots(const TransformHandleState& state, const Vector3<float>& size, float cubeEdge);

    Renderer& m_renderer;
    Vector3<float> m_camera;
};

} // namespace kz::graphics::engine
