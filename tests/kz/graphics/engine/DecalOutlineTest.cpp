/*
 * Checks the geometry steps that work on a decal polygon's points: smoothing by inserted points,
 * turning the winding, and moving the points about their mean. Most tests fill m_points directly,
 * run one step and compare the result with known values. The last goes through a whole record: it
 * builds the mesh, centres the points, builds again and expects the same vertices. The open-path
 * flag changes the outcome, since a ring also has an edge from its last point to its first and a
 * path does not.
 */
#include "kz/graphics/engine/kzDecalPolygonData.h"

#include "tests/kz/graphics/engine/DecalTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace decaloutlinetest {

using decaltest::addPolygon;
using kz::graphics::engine::DecalPoint;
using kz::graphics::engine::DecalPolygon;
using kz::graphics::engine::DecalPolygonData;

struct Expected {
    float x;
    float y;
};

void expectPositions(const DecalPolygon& polygon, const std::vector<Expected>& expected)
{
    // A wrong count ends this helper, so the loop cannot index past the points; the calling test
    // goes on to its next case.
    ASSERT_EQ(polygon.m_points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(polygon.m_points[i].x, expected[i].x) << "point " << i;
        EXPECT_FLOAT_EQ(polygon.m_points[i].y, expected[i].y) << "point " << i;
    }
}

TEST(DecalOutline, SubdivisionKeepsThePointsAndInsertsFourPointPositions)
{
    struct Case {
        const char* name;
        bool openPath;
        std::vector<DecalPoint> points;
        std::vector<Expected> expected;
    };
    // At the 0.5 passed below, an inserted point is the edge's midpoint plus 1/16 of (start -
    // point before) + (end - point after). Square edge (0,0) to (1,0), with neighbours (0,1) and
    // (1,1): y = 0 + (-1 - 1) / 16 = -0.125. The path's first edge has no point before it: (1,
    // 0.5) + ((2,1) - (4,0)) / 16 = (0.875, 0.5625). Two points alone have no neighbours and gain
    // nothing.
    const Case cases[] = {
        {"unit square ring",
         false,
         {{0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}, {0, 1, 1, 1}},
         {{0, 0}, {0.5f, -0.125f}, {1, 0}, {1.125f, 0.5f}, {1, 1}, {0.5f, 1.125f}, {0, 1}, {-0.125f, 0.5f}}},
        // The ends leave out the missing neighbour's term.
        {"three-point path",
         true,
         {{0, 0, 1, 1}, {2, 1, 1, 1}, {4, 0, 1, 1}},
         {{0, 0}, {0.875f, 0.5625f}, {2, 1}, {3.125f, 0.5625f}, {4, 0}}},
        {"two-point path", true, {{0, 0, 1, 1}, {2, 1, 1, 1}}, {{0, 0}, {2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecalPolygon polygon;
        polygon.m_points = c.points;
        if (c.openPath)
            polygon.m_flags |= DecalPolygon::FlagOpenPath;
        polygon.subdivide(0.5f);
        expectPositions(polygon, c.expected);
    }

    // Attributes of an inserted point are the means of its edge's ends.
    DecalPolygon ring;
    ring.m_points = {{0, 0, 1, 0}, {1, 0, 3, 1}, {1, 1, 1, 1}};
    ring.subdivide(0.5f);
    // The new point 1 lies between the triangle's points 0 and 1: width (1 + 3) / 2 = 2, opacity
    // (0 + 1) / 2 = 0.5.
    EXPECT_EQ(ring.m_points[1].widthFactor, 2.0f);
    EXPECT_EQ(ring.m_points[1].opacity, 0.5f);
}

TEST(DecalOutline, SubdivisionStopsPast256Points)
{
    DecalPolygon polygon;
    for (int i = 0; i < 300; ++i) {
        const float angle = 2.0f * float(M_PI) * float(i) / 300.0f;
        polygon.m_points.push_back({std::cos(angle), std::sin(angle), 1, 1});
    }
    const std::vector<DecalPoint> before = polygon.m_points;
    polygon.subdivide(0.5f);
    ASSERT_EQ(polygon.m_points.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(polygon.m_points[i].x, before[i].x);

    // Any number of passes leaves a ring of at most 512 points.
    DecalPolygon ring;
    ring.m_points = {{0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}};
    // A ring doubles per pass: 3 points become 192 after six passes and 384 after seven. 384 is
    // over 256, so the other five passes change nothing.
    for (int pass = 0; pass < 12; ++pass)
        ring.subdivide(0.5f);
    EXPECT_EQ(ring.m_points.size(), 384u);
}

TEST(DecalOutline, MakeClockwiseReversesOnlyAPositiveFilledOutline)
{
    struct Case {
        const char* name;
        bool openPath;
        std::vector<Expected> points;
        std::vector<Expected> expected;
    };
    // The shoelace sum of the first order is positive, that of the second, its exact reverse,
    // negative. The reverse starts at the old last point, so a reversal that kept point 0 in place
    // would not match.
    const std::vector<Expected> counter = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<Expected> clockwise = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const Case cases[] = {
        {"counter-clockwise outline", false, counter, clockwise},
        {"clockwise outline", false, clockwise, clockwise},
        {"path", true, counter, counter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecalPolygon polygon;
        for (const Expected& point : c.points)
            polygon.m_points.push_back({point.x, point.y, point.x + 1.0f, 1.0f});
        if (c.openPath)
            polygon.m_flags |= DecalPolygon::FlagOpenPath;
        polygon.makeClockwise();
        expectPositions(polygon, c.expected);
        // Attributes travel with their points.
        for (const DecalPoint& point : polygon.m_points)
            EXPECT_EQ(point.widthFactor, point.x + 1.0f);
    }
}

TEST(DecalOutline, CentringPointsKeepsTheBuiltMesh)
{
    for (bool openPath : {false, true}) {
        SCOPED_TRACE(openPath ? "path" : "outline");
        DecalPolygonData data;
        DecalPolygon& polygon = openPath ? addPolygon(data, {{3, 4}, {9, 5}, {12, 9}}, 1.0f, true)
                                         : addPolygon(data, {{3, 4}, {3, 9}, {8, 10}, {9, 5}}, 1.0f);
        // With a turned placement and unequal texture scales, the offset taken off the points has
        // to pass through the matrices; adding it to their translations unchanged would move the
        // vertices or their u and v.
        polygon.m_placement.setRotation(kz::Vector3<float>(0.7f, 0.0f, 0.0f));
        polygon.m_placement.m[3][0] = 20.0f;
        polygon.m_placement.m[3][2] = -6.0f;
        polygon.m_textureMatrix.setScale(kz::Vector3<float>(0.1f, 1.0f, 0.2f));
        polygon.m_textureMatrix.m[3][0] = 0.3f;
        data.rebuild();
        // A copy, because the second rebuild refills the record's own array.
        const std::vector<decaltest::DecalVertex> before = data.getVertices();

        polygon.centrePoints();
        float meanX = 0.0f;
        float meanY = 0.0f;
        // These are sums, not means, but one is zero when the other is. The path's points start
        // with mean (8, 6).
        for (const DecalPoint& point : polygon.m_points) {
            meanX += point.x;
            meanY += point.y;
        }
        EXPECT_NEAR(meanX, 0.0f, 1e-4f);
        EXPECT_NEAR(meanY, 0.0f, 1e-4f);
        data.setDirty(true);
        data.rebuild();
        const std::vector<decaltest::DecalVertex>& after = data.getVertices();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_NEAR(after[i].x, before[i].x, 1e-4f) << i;
            EXPECT_NEAR(after[i].z, before[i].z, 1e-4f) << i;
            EXPECT_NEAR(after[i].u, before[i].u, 1e-3f) << i;
            EXPECT_NEAR(after[i].v, before[i].v, 1e-3f) << i;
        }
    }
}

} // namespace decaloutlinetest
