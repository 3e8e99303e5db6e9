/*
 * Turns a gizmo state into debug lines whose brightness shows depth. draw derives the size from
 * the camera distance, draws the current mode's handles and the centre marker, then repeats
 * smaller handles for each selection pivot. The shapes are built in a frame's own space and end in
 * line, which moves both ends to the world and shades them against an Element. That Element points
 * at the caller's frame, so the frame must outlive it.
 */
#include "kz/graphics/engine/kzTransformHandleLines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kz::graphics::engine {

namespace {

using State = TransformHandleState;

constexpr float kSizeFactor = 0.25f;
constexpr float kCubeFactor = 0.05f;
// The barbs of an arrow meet the shaft's direction at nine tenths of its length.
constexpr float kArrowBack = 0.9f;
constexpr float kArrowSpread = 0.05f;
// Bounds of the depth shading: near ends may exceed the base colour by half, and far ends keep
// three tenths of it.
constexpr float kShadeLow = 0.3f;
constexpr float kShadeHigh = 1.5f;
constexpr int32_t kMostPivotDivisor = 5;

// Marker spheres at the centre by pivot kind 1 to 4: radius factor and colour.
struct PivotMarker {
    float factor;
    ColourF colour;
};
constexpr PivotMarker kPivotMarkers[4] = {{0.1f, {0.5f, 0.5f, 0.5f, 1.0f}},
                                          {0.11f, {0.7f, 0.7f, 0.0f, 1.0f}},
                                          {0.1f, {1.0f, 1.0f, 1.0f, 1.0f}},
                                          {0.11f, {1.0f, 1.0f, 0.0f, 1.0f}}};
constexpr ColourF kSelectionPivotColour = {0.7f, 0.7f, 0.7f, 1.0f};

float component(const Vector3<float>& v, int32_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

Vector3<float> onAxis(int32_t axis, float value)
{
    return Vector3<float>(axis == 0 ? value : 0.0f, axis == 1 ? value : 0.0f, axis == 2 ? value : 0.0f);
}

// Gives a sphere one radius from a size that may differ per axis, ignoring mirrored signs.
float meanAbsolute(const Vector3<float>& v)
{
    return (std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z)) / 3.0f;
}

float largestAbsolute(const Vector3<float>& v)
{
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

ColourF scaled(const ColourF& colour, float factor)
{
    // Alpha is scaled along with the colour, so dimmed lines also carry a lower alpha.
    return ColourF{colour.r * factor, colour.g * factor, colour.b * factor, colour.a * factor};
}

Point3 pointOf(const Vector3<float>& v)
{
    return Point3{v.x, v.y, v.z};
}

} // namespace

TransformHandleLines::TransformHandleLines(Renderer& renderer, const Vector3<float>& cameraPosition)
    : m_renderer(renderer), m_camera(cameraPosition)
{
}

Vector3<float> TransformHandleLines::handleSize(const State& state, const Vector3<float>& cameraPosition)
{
    // At scale 1, a distance of 20 gives a size of 5 and a distance of 40 gives 10, which cancels
    // the perspective shrinking. A camera exactly at the gizmo gives zero.
    const float distance = (state.m_position - cameraPosition).getLength();
    return state.m_scale * (distance * kSizeFactor);
}

bool TransformHandleLines::isAxisEnabled(int32_t mask, int32_t axis)
{
    return (mask & (1 << axis)) != 0 || (mask & State::kMaskAll) != 0;
}

bool TransformHandleLines::isScaleAxisEnabled(int32_t mask, int32_t axis)
{
    // Indexed by axis, each entry holding the two pairs that include it. Mask 0x10, for example,
    // enables axes 0 and 1 but not 2.
    static constexpr int32_t kPairsOf[3] = {State::kMaskPair02 | State::kMaskPair01,
                                            State::kMaskPair01 | State::kMaskPair12,
                                            State::kMaskPair02 | State::kMaskPair12};
    return isAxisEnabled(mask, axis) || (mask & kPairsOf[axis]) != 0;
}

Vector3<float> TransformHandleLines::ringPoint(int32_t axis, const Vector3<float>& size, float angle)
{
    // The ring lies in the xz plane for axis 0, yz for axis 1 and xy for axis 2. Unequal sizes
    // make it an ellipse.
    const float c = std::cos(angle), s = std::sin(angle);
    if (axis == 0)
        return Vector3<float>(size.x * c, 0.0f, size.z * s);
    if (axis == 1)
        return Vector3<float>(0.0f, size.y * c, size.z * s);
    return Vector3<float>(size.x * s, size.y * c, 0.0f);
}

Vector3<float> TransformHandleLines::axisEnd(int32_t axis, const Vector3<float>& size, int32_t mode)
{
    const float length = component(size, axis);
    // Scale handles keep axis 2 on +z, so the mode passed must match the handle being drawn.
    return onAxis(axis, axis == 2 && mode == State::kTranslate ? -length : length);
}

ColourF TransformHandleLines::axisColour(int32_t axis, int32_t highlightedAxis)
{
    static constexpr ColourF kAxisColours[3] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}};
    // An index outside 0 to 2 matches no axis, leaving all three at half.
    return axis == highlightedAxis ? kAxisColours[axis] : scaled(kAxisColours[axis], 0.5f);
}

Matrix<float> TransformHandleLines::frameOf(const Quaternion<float>& orientation, const Vector3<float>& position)
{
    Matrix<float> frame;
    frame.setRotationTranslate(orientation, position);
    return frame;
}

TransformHandleLines::Element TransformHandleLines::elementAt(const Matrix<float>& frame, float radius) const
{
    // Row 3 of the matrix holds the translation that frameOf set.
    const Vector3<float> centre(frame.m[3][0], frame.m[3][1], frame.m[3][2]);
    return Element{&frame, (centre - m_camera).getLength(), radius};
}

void TransformHandleLines::line(const Element& element, const Vector3<float>& from, const Vector3<float>& to,
                                const ColourF& colour)
{
    // The ends go to world space before shading because the camera position is a world position.
    const Vector3<float> a = element.frame->transformVector(from);
    const Vector3<float> b = element.frame->transformVector(to);
    const auto shade = [&](const Vector3<float>& end) {
        const float depth = (end - m_camera).getLength();
        // With the centre 20 away and a radius of 5, an end at 18 gets 1.4, while one at 25 gets 0
        // and is raised to 0.3. The radius must not be zero: drawModeHandles and drawSphere return
        // early for such sizes.
        return std::clamp(1.0f - (depth - element.centreDistance) / element.radius, kShadeLow, kShadeHigh);
    };
    m_renderer.addDebugLine(pointOf(a), scaled(colour, shade(a)), pointOf(b), scaled(colour, shade(b)));
}

void TransformHandleLines::draw(const State& state)
{
    if (state.m_mode == State::kHidden)
        return;
    const Vector3<float> size = handleSize(state, m_camera);
    // The cube edge follows the distance but not m_scale, so cubes stay even under unequal scales:
    // 20 away gives 0.25.
    const float cubeEdge = kCubeFactor * (state.m_position - m_camera).getLength() * kSizeFactor;
    const Matrix<float> frame = frameOf(state.m_orientation, state.m_position);
    drawModeHandles(state, frame, size, kRingFactor, cubeEdge);
    // The range check also protects the table index, as kind 1 is entry 0.
    if (state.m_pivotKind >= 1 && state.m_pivotKind <= 4) {
        const PivotMarker& marker = kPivotMarkers[state.m_pivotKind - 1];
        drawSphere(frame, marker.factor * meanAbsolute(size), marker.colour);
    }
    drawPivots(state, size, cubeEdge);
}

void TransformHandleLines::drawModeHandles(const State& state, const Matrix<float>& frame, const Vector3<float>& size,
                                           float ringFactor, float cubeEdge)
{
    // A gizmo of no size has no handles to show.
    if (largestAbsolute(size) <= 0.0f)
        return;
    if (state.m_mode == State::kRotate)
        drawRings(state, frame, size * ringFactor);
    else if (state.m_mode == State::kTranslate)
        drawArrows(state, frame, size * kAxisFactor);
    else if (state.m_mode == State::kScale)
        drawScaleHandles(state, frame, size * kAxisFactor, cubeEdge);
}

void TransformHandleLines::drawRings(const State& state, const Matrix<float>& frame, const Vector3<float>& size)
{
    const Element element = elementAt(frame, largestAbsolute(size));
    // 32 segments of pi / 16 close the circle, so this step and kRingSegments must change
    // together.
    const float step = std::numbers::pi_v<float> / 16.0f;
    for (int32_t axis = 0; axis < 3; ++axis) {
        if (!isAxisEnabled(state.m_mask, axis))
            continue;
        const ColourF colour = axisColour(axis, state.m_highlightedAxis);
        for (int32_t i = 0; i < kRingSegments; ++i)
            line(element, ringPoint(axis, size, float(i) * step), ringPoint(axis, size, float(i + 1) * step), colour);
    }
}

void TransformHandleLines::drawArrows(const State& state, const Matrix<float>& frame, const Vector3<float>& size)
{
    const Element element = elementAt(frame, largestAbsolute(size));
    const Vector3<float> centre;
    for (int32_t axis = 0; axis < 3; ++axis) {
        // The mask is not consulted for arrows: all three are drawn.
        const ColourF colour = axisColour(axis, state.m_highlightedAxis);
        const Vector3<float> end = axisEnd(axis, size, State::kTranslate);
        // The head's two barbs lie in the plane of the axis and the next one round (z, x, y).
        const int32_t side = axis == 0 ? 2 : (axis == 1 ? 0 : 1);
        // For a size of 5.5 on every axis, the barbs run from the tip back to 4.95 along the shaft
        // and 0.275 to either side.
        const Vector3<float> back = end * kArrowBack;
        const Vector3<float> spread = onAxis(side, kArrowSpread * component(size, side));
        line(element, centre, end, colour);
        line(element, end, back + spread, colour);
        line(element, end, back - spread, colour);
    }
}

void TransformHandleLines::drawScaleHandles(const State& state, const Matrix<float>& frame, const Vector3<float>& size,
                                            float cubeEdge)
{
    const Element element = elementAt(frame, largestAbsolute(size));
    for (int32_t axis = 0; axis < 3; ++axis) {
        if (!isScaleAxisEnabled(state.m_mask, axis))
            continue;
        const ColourF colour = axisColour(axis, state.m_highlightedAxis);
        const Vector3<float> end = axisEnd(axis, size, State::kScale);
        line(element, Vector3<float>(), end, colour);
        // The cube needs the axis's own bit. An axis enabled through a pair or kMaskAll gets the
        // bare line.
        if ((state.m_mask & (1 << axis)) != 0)
            drawCube(element, end, cubeEdge, colour);
    }
}

void TransformHandleLines::drawCube(const Element& element, const Vector3<float>& centre, float edge,
                                    const ColourF& colour)
{
    const float h = edge * 0.5f;
    // Bits 0, 1 and 2 choose the positive side in x, y and z, so 5 is (h, -h, h). The loop below
    // steps only from a clear bit to a set one, which draws each of the 12 edges once.
    const auto corner = [&](int32_t bits) {
        return centre + Vector3<float>((bits & 1) != 0 ? h : -h, (bits & 2) != 0 ? h : -h, (bits & 4) != 0 ? h : -h);
    };
    // Each edge joins two corners that differ in one bit.
    for (int32_t bits = 0; bits < 8; ++bits)
        for (int32_t bit = 1; bit < 8; bit <<= 1)
            if ((bits & bit) == 0)
                line(element, corner(bits), corner(bits | bit), colour);
}

void TransformHandleLines::drawSphere(const Matrix<float>& frame, float radius, const ColourF& colour)
{
    // Written as a negation so that NaN is rejected along with zero and negative radii.
    if (!(radius > 0.0f))
        return;
    const Element element = elementAt(frame, radius);
    // Steps of pi / 8 take 16 longitudes right round and 8 latitudes from pole to pole, so the
    // step is tied to both constants.
    const float step = std::numbers::pi_v<float> / 8.0f;
    const auto point = [&](int32_t longitude, int32_t latitude) {
        // Latitude 0 is the pole on +y and latitude 8 the one on -y.
        const float around = float(longitude) * step, down = float(latitude) * step;
        return Vector3<float>(radius * std::sin(down) * std::cos(around), radius * std::cos(down),
                              radius * std::sin(down) * std::sin(around));
    };
    for (int32_t longitude = 0; longitude < kSphereLongitudes; ++longitude) {
        // A sphere costs 16 * 8 meridian lines and 16 * 7 circle lines, 240 in all, and drawPivots
        // adds one for every pivot.
        for (int32_t latitude = 0; latitude < kSphereLatitudes; ++latitude) {
            line(element, point(longitude, latitude), point(longitude, latitude + 1), colour);
            // The circles of latitude, without the poles' points.
            if (latitude > 0)
                line(element, point(longitude, latitude), point(longitude + 1, latitude), colour);
        }
    }
}

void TransformHandleLines::drawPivots(const State& state, const Vector3<float>& size, float cubeEdge)
{
    const int32_t count = int32_t(state.m_pivotPositions.size());
    if (count == 0)
        return;
    // More pivots get smaller handles: the integer division gives 2 for one pivot, 3 for two or
    // three, 4 for four or five, and 5 from six on.
    const float divisor = float(std::min(kMostPivotDivisor, (count + 4) / 2));
    const Vector3<float> pivotSize = size / divisor;
    for (int32_t i = 0; i < count; ++i) {
        const Quaternion<float> orientation =
            size_t(i) < state.m_pivotOrientations.size() ? state.m_pivotOrientations[size_t(i)] : Quaternion<float>();
        // The size comes from the main gizmo's distance, but this frame makes the shading relative
        // to the pivot's own centre.
        const Matrix<float> frame = frameOf(orientation, state.m_pivotPositions[size_t(i)]);
        drawSphere(frame, meanAbsolute(pivotSize), kSelectionPivotColour);
        // The cube edge takes the same divisor as the size, keeping the main gizmo's proportions.
        drawModeHandles(state, frame, pivotSize, kPivotRingFactor, cubeEdge / divisor);
    }
}

} // namespace kz::graphics::engine
