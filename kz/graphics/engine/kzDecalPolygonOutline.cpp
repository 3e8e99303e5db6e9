/*
 * Reshapes a decal polygon's outline in place: it smooths the outline by adding points, gives
 * rings one winding, and moves the points round their mean while the matrices take up the shift.
 * The methods share m_points and none calls another. An open path has no edge from its last point
 * back to the first, so each method treats it apart from a ring.
 */
#include <algorithm>
#include <cmath>

#include "kz/graphics/engine/kzDecalPolygonData.h"

namespace kz::graphics::engine {

namespace {

// Past this many points a polygon is smooth enough: a ring stops at 512 whatever the passes.
constexpr size_t kMaxSubdividedPoints = 256;
// Inserted points closer than this to a path's end are not added.
constexpr float kPathEndTolerance = 0.01f;

// A new point on the edge p1 -> p2; `bend` is the tension term's direction.
DecalPoint pointOnEdge(const DecalPoint& p1, const DecalPoint& p2, float bendX, float bendY, float weight)
{
    // Half way along the edge plus the bend. On the square (0,0), (1,0), (1,1), (0,1) with tension
    // 1, the first edge has bend (0,-2) and weight 1/8, so the new point is (0.5,-0.25), outside
    // the square. Width and opacity ignore the tension.
    DecalPoint point;
    point.x = (p1.x + p2.x) * 0.5f + weight * bendX;
    point.y = (p1.y + p2.y) * 0.5f + weight * bendY;
    point.widthFactor = (p1.widthFactor + p2.widthFactor) * 0.5f;
    point.opacity = (p1.opacity + p2.opacity) * 0.5f;
    return point;
}

float distance(const DecalPoint& a, const DecalPoint& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

void DecalPolygon::subdivide(float tension)
{
    const size_t count = m_points.size();
    if (count > kMaxSubdividedPoints)
        return;
    const float weight = tension / 8.0f;
    std::vector<DecalPoint> points;
    points.reserve(2 * count);
    if (!isOpenPath()) {
        for (size_t i = 0; i < count; ++i) {
            const DecalPoint& p0 = m_points[(i + count - 1) % count];
            const DecalPoint& p1 = m_points[i];
            const DecalPoint& p2 = m_points[(i + 1) % count];
            const DecalPoint& p3 = m_points[(i + 2) % count];
            points.push_back(p1);
            points.push_back(pointOnEdge(p1, p2, (p1.x - p0.x) - (p3.x - p2.x), (p1.y - p0.y) - (p3.y - p2.y), weight));
        }
        m_points = std::move(points);
        return;
    }
    // The first edge reads the point after its end, so a path needs three points; shorter ones
    // stay as they are.
    if (count < 3)
        return;
    for (size_t i = 0; i + 1 < count; ++i) {
        const DecalPoint& p1 = m_points[i];
        const DecalPoint& p2 = m_points[i + 1];
        points.push_back(p1);
        if (i == 0) {
            const DecalPoint& p3 = m_points[i + 2];
            points.push_back(pointOnEdge(p1, p2, -(p3.x - p2.x), -(p3.y - p2.y), weight));
        } else if (i + 2 == count) {
            const DecalPoint& p0 = m_points[i - 1];
            const DecalPoint inserted = pointOnEdge(p1, p2, p1.x - p0.x, p1.y - p0.y, weight);
            // Only the last edge adds p2 as well, since no later edge starts there. Three points
            // thus become five unless one falls within the tolerance.
            if (distance(inserted, p1) > kPathEndTolerance)
                points.push_back(inserted);
            if (distance(p2, inserted) > kPathEndTolerance)
                points.push_back(p2);
        } else {
            const DecalPoint& p0 = m_points[i - 1];
            const DecalPoint& p3 = m_points[i + 2];
            points.push_back(pointOnEdge(p1, p2, (p1.x - p0.x) - (p3.x - p2.x), (p1.y - p0.y) - (p3.y - p2.y), weight));
        }
    }
    m_points = std::move(points);
}

void DecalPolygon::makeClockwise()
{
    if (isOpenPath() || m_points.empty())
        return;
    float sum = 0.0f;
    const size_t count = m_points.size();
    for (size_t i = 0; i < count; ++i) {
        const DecalPoint& a = m_points[i];
        const DecalPoint& b = m_points[(i + 1) % count];
        // Adds up twice the signed area. The square (0,0), (1,0), (1,1), (0,1) gives 2 and is
        // reversed; a sum of 0 leaves the order alone.
        sum += a.x * b.y - b.x * a.y;
    }
    if (sum > 0.0f)
        std::reverse(m_points.begin(), m_points.end());
}

void DecalPolygon::centrePoints()
{
    if (m_points.empty())
        return;
    float meanX = 0.0f;
    float meanY = 0.0f;
    for (const DecalPoint& point : m_points) {
        meanX += point.x;
        meanY += point.y;
    }
    meanX /= static_cast<float>(m_points.size());
    meanY /= static_cast<float>(m_points.size());
    for (DecalPoint& point : m_points) {
        point.x -= meanX;
        point.y -= meanY;
    }
    Matrix<float> shift;
    shift.setTranslate(Vector3<float>(meanX, 0.0f, meanY));
    // The shift stands on the left so that it acts before the placement: it adds back the mean
    // just taken from the points, with the outline's y along z, and the polygon stays where it
    // was.
    m_placement = shift * m_placement;
    // A path's texture runs along the band, not through the plane.
    if (!isOpenPath())
        m_textureMatrix = shift * m_textureMatrix;
}

} // namespace kz::graphics::engine
