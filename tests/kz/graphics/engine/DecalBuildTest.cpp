/*
 * Checks how decal polygons become a triangle mesh, by comparing the built vertices, triangles,
 * bounds, texture coordinates and area with values found independently. A test fills a
 * DecalPolygonData with closed outlines or open paths, calls rebuild() and reads the result; the
 * welding and texture recentring steps are also run directly on hand-made vertices. rebuild()
 * works only while the data is marked dirty, so a test that edits a polygon after a build has to
 * call setDirty(true) first. Outlines run clockwise, and a point's local x and y end up as world x
 * and z. The last test draws two meshes into a PNG for viewing.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"

#include "tests/kz/graphics/engine/DecalTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SoftwareTextures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace decalbuildtest {

using decaltest::addPolygon;
using decaltest::builtArea;
using kz::graphics::engine::DecalPoint;
using kz::graphics::engine::DecalPolygon;
using kz::graphics::engine::DecalPolygonData;
using kz::graphics::engine::DecalTriangle;
using kz::graphics::engine::DecalVertex;

// Positions rounded to 1/1000, for comparing sets of vertices.
using Place = std::tuple<long, long>;

// Rounding to whole thousandths lets computed positions be compared exactly: -2.12132 becomes
// -2121. Used as set members, places also compare without regard to vertex order.
Place placeOf(float x, float z)
{
    return {std::lround(x * 1000.0f), std::lround(z * 1000.0f)};
}

// Alpha tells a border's outer rim (0) from the outline (the polygon's own alpha). The set merges
// vertices that share a place, so a test that cares about duplicates also checks the vertex count.
std::set<Place> placesWithAlpha(const DecalPolygonData& data, float alpha)
{
    std::set<Place> places;
    for (const DecalVertex& vertex : data.getVertices()) {
        if (std::fabs(vertex.colour[3] - alpha) < 1e-5f)
            places.insert(placeOf(vertex.x, vertex.z));
    }
    return places;
}

// The x and z parts of a three-unit step along a 45-degree corner diagonal, about 2.1213.
const float kDiagonal = 3.0f / std::sqrt(2.0f);

TEST(DecalBuild, FilledSquareWithAndWithoutItsBorder)
{
    // Clockwise (negative signed area), corners and edge middles.
    DecalPolygonData plain;
    // In this order the signed area is -100, which is what clockwise means here.
    addPolygon(plain, {{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    plain.polygons()[0]->m_colour[3] = 0.8f;
    plain.rebuild();
    EXPECT_EQ(plain.getVertices().size(), 4u);
    EXPECT_EQ(plain.getTriangles().size(), 2u);
    EXPECT_DOUBLE_EQ(builtArea(plain), 100.0);
    EXPECT_EQ(placesWithAlpha(plain, 0.8f).size(), 4u);
    // Bounds hold the smallest x, the smallest z, then the extent in x and in z, not a second
    // corner.
    EXPECT_EQ(plain.getBounds()[0], 0.0f);
    EXPECT_EQ(plain.getBounds()[2], 10.0f);
    EXPECT_EQ(plain.getBounds()[3], 10.0f);
    // The radius matches the full diagonal of the 10 by 10 bounds, about 14.14.
    EXPECT_FLOAT_EQ(plain.getRadius(), std::sqrt(200.0f));
    EXPECT_EQ(plain.getTextureScale(), 48.0f);

    DecalPolygonData bordered;
    // The edge middles are there so that the border's width along a straight side can be seen
    // apart from the corners, which reach further out.
    addPolygon(bordered, {{0, 0}, {0, 5}, {0, 10}, {5, 10}, {10, 10}, {10, 5}, {10, 0}, {5, 0}}, 1.0f);
    bordered.polygons()[0]->m_colour[3] = 0.8f;
    bordered.rebuild();
    // On the outline the polygon's colour; two units out from the straight edges, three along the
    // corner diagonals, alpha 0.
    const std::set<Place> outline = {placeOf(0, 0), placeOf(0, 5),  placeOf(0, 10), placeOf(5, 10),
                                     placeOf(10, 10), placeOf(10, 5), placeOf(10, 0), placeOf(5, 0)};
    const std::set<Place> outer = {placeOf(-kDiagonal, -kDiagonal), placeOf(-2, 5), placeOf(-kDiagonal, 10 + kDiagonal),
                                   placeOf(5, 12), placeOf(10 + kDiagonal, 10 + kDiagonal), placeOf(12, 5),
                                   placeOf(10 + kDiagonal, -kDiagonal), placeOf(5, -2)};
    EXPECT_EQ(placesWithAlpha(bordered, 0.8f), outline);
    EXPECT_EQ(placesWithAlpha(bordered, 0.0f), outer);
    // Eight vertices on the outline and eight on the outer rim; more would mean that fill and
    // border do not share the outline.
    EXPECT_EQ(bordered.getVertices().size(), 16u);
    // Four strips, each 2 deep and 10 long, add 80 to the square's 100. The corners reach beyond
    // the strips, so the area has to exceed 180.
    EXPECT_GT(builtArea(bordered), 100.0 + 4 * 2 * 10.0);
    // The corners set the bounds, since 2.1213 is further out than the 2 units at the edge
    // middles. The extent is therefore 10 + 2 x 2.1213, about 14.24.
    EXPECT_NEAR(bordered.getBounds()[0], -kDiagonal, 1e-5f);
    EXPECT_NEAR(bordered.getBounds()[2], 10.0f + 2.0f * kDiagonal, 1e-5f);
}

TEST(DecalBuild, BoundsHoldFarFromTheOrigin)
{
    DecalPolygonData data;
    DecalPolygon& polygon = addPolygon(data, {{0, 0}, {0, 4}, {4, 4}, {4, 0}});
    // At this size neighbouring floats are 1/128 apart, so whole-number corners stay exact and the
    // bounds can be compared for equality.
    polygon.m_placement.setTranslate(kz::Vector3<float>(100000.0f, 0.0f, -90000.0f));
    data.rebuild();
    EXPECT_EQ(data.getBounds()[0], 100000.0f);
    EXPECT_EQ(data.getBounds()[1], -90000.0f);
    EXPECT_EQ(data.getBounds()[2], 4.0f);
    EXPECT_EQ(data.getBounds()[3], 4.0f);
    // Each triangle keeps its own smallest x, which has to be in world coordinates too, after the
    // placement.
    for (const DecalTriangle& triangle : data.getTriangles())
        EXPECT_GE(triangle.minX, 100000.0f);
}

TEST(DecalBuild, PathBandIsTwoWidthsWideAndFadesAtItsEnds)
{
    DecalPolygonData data;
    // The last two arguments are the edge width and the open-path flag. The width is applied to
    // both sides of the line, so 1 gives a band from z = -1 to z = 1.
    DecalPolygon& path = addPolygon(data, {{0, 0}, {5, 0}, {10, 0}}, 1.0f, true);
    path.m_colour[3] = 0.5f;
    data.rebuild();
    EXPECT_EQ(placesWithAlpha(data, 0.0f),
              (std::set<Place>{placeOf(0, -1), placeOf(0, 1), placeOf(10, -1), placeOf(10, 1)}));
    // Only the middle pair carries the path's alpha; both ends are at 0, so the band fades in and
    // out along its length.
    EXPECT_EQ(placesWithAlpha(data, 0.5f), (std::set<Place>{placeOf(5, -1), placeOf(5, 1)}));
    // Two vertices for each of the three points: neighbouring segments share the pair at x = 5.
    // Two segments of two triangles each then cover 10 x 2 = 20.
    EXPECT_EQ(data.getVertices().size(), 6u);
    EXPECT_EQ(data.getTriangles().size(), 4u);
    EXPECT_DOUBLE_EQ(builtArea(data), 20.0);
    EXPECT_EQ(data.getBounds()[1], -1.0f);
    EXPECT_EQ(data.getBounds()[3], 2.0f);
}

TEST(DecalBuild, WeldingMergesNearVerticesAndDropsDegenerateAndRepeatedTriangles)
{
    DecalPolygonData data;
    auto vertex = [](float x, float z, float u) {
        DecalVertex made;
        made.x = x;
        made.z = z;
        made.u = u;
        return made;
    };
    // The u values 1 to 5 serve as labels showing which vertex survives. The second vertex is
    // close enough to the first to be joined with it, while the last, at 0.002, is far enough from
    // both to stay.
    data.vertices() = {vertex(0, 0, 1), vertex(0.0005f, 0.0005f, 2), vertex(4, 0, 3), vertex(-1, 4, 4),
                       vertex(0.002f, 0, 5)};
    auto triangle = [](uint16_t a, uint16_t b, uint16_t c) {
        DecalTriangle made;
        made.index[0] = a;
        made.index[1] = b;
        made.index[2] = c;
        // Used as a label only: it holds the first original index, so the triangles left after
        // welding can be recognised.
        made.minX = float(a);
        return made;
    };
    data.triangles() = {triangle(0, 2, 3), triangle(0, 1, 2), triangle(3, 1, 2), triangle(4, 2, 3)};
    data.weldVertices();
    // Fatal on failure, because the checks below index into the vertices; the triangle count gets
    // the same treatment.
    ASSERT_EQ(data.getVertices().size(), 4u);
    // Sorted by descending x, then z: (4, 0), (0.002, 0), (0.0005, 0.0005) with (0, 0) joined to it,
    // and (-1, 4); a joined vertex keeps the first one's texture coordinates.
    EXPECT_EQ(data.getVertices()[2].u, 2.0f);
    ASSERT_EQ(data.getTriangles().size(), 2u);
    // Of the two triangles over (0, 4, 2) the later stays; the degenerate one goes.
    EXPECT_EQ(data.getTriangles()[0].minX, 3.0f);
    EXPECT_EQ(data.getTriangles()[1].minX, 4.0f);
    // Old vertices 0 to 4 become 2, 2, 0, 3 and 1. So (3, 1, 2) turns into (3, 2, 0) and (4, 2, 3)
    // into (1, 0, 3), each keeping its corner order, while (0, 1, 2) turns into (2, 2, 0) and is
    // dropped.
    const uint16_t expected[2][3] = {{3, 2, 0}, {1, 0, 3}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(data.getTriangles()[size_t(t)].index[k], expected[t][k]);
}

TEST(DecalBuild, TextureIsRecentredByWholeNumbers)
{
    DecalPolygonData data;
    auto vertex = [](float u, float v) {
        DecalVertex made;
        made.u = u;
        made.v = v;
        return made;
    };
    data.vertices() = {vertex(3.0f, -1.0f), vertex(3.8f, -1.4f)};
    // Both u values drop by 3 and both v values rise by 2. A whole-number shift shared by all
    // vertices leaves a repeating texture looking the same, and the differences between vertices
    // stay as they were.
    data.recentreTexture();
    EXPECT_FLOAT_EQ(data.getVertices()[0].u, 0.0f);
    EXPECT_FLOAT_EQ(data.getVertices()[0].v, 1.0f);
    EXPECT_FLOAT_EQ(data.getVertices()[1].u, 0.8f);
    EXPECT_FLOAT_EQ(data.getVertices()[1].v, 0.6f);
}

TEST(DecalBuild, TooFewPointsBuildNothing)
{
    struct Case {
        const char* name;
        std::vector<DecalPoint> points;
        bool openPath;
    };
    const Case cases[] = {
        {"two-point outline", {{0, 0, 1, 1}, {4, 0, 1, 1}}, false},
        {"one-point path", {{0, 0, 1, 1}}, true},
        // Repeated points are skipped by the band: too few remain to pair the sides.
        {"path with a repeated start", {{0, 0, 1, 1}, {0, 0, 1, 1}, {5, 0, 1, 1}}, true},
        {"outline on one place", {{2, 2, 1, 1}, {2, 2, 1, 1}, {2, 2, 1, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecalPolygonData data;
        DecalPolygon& polygon = data.addPolygon();
        polygon.m_points = c.points;
        // Set for the closed outlines as well, so the test also shows that no border is built
        // around a shape that has no fill.
        polygon.m_edgeWidth = 1.0f;
        if (c.openPath)
            polygon.m_flags |= DecalPolygon::FlagOpenPath;
        data.rebuild();
        // The radius and extents have to come out as zero too, not as leftovers from a search for
        // minimum and maximum that saw no vertex.
        EXPECT_TRUE(data.getTriangles().empty());
        EXPECT_EQ(data.getRadius(), 0.0f);
        EXPECT_EQ(data.getBounds()[2], 0.0f);
    }
}

TEST(DecalBuild, SmoothedPolygonBuildsFromItsCopyAndOnlyWhenDirty)
{
    DecalPolygonData data;
    DecalPolygon& polygon = addPolygon(data, {{0, 0}, {0, 8}, {8, 8}, {8, 0}});
    polygon.m_smoothingPasses = 1;
    auto* mesh = new kz::ReferenceCounted();
    // The test's own reference keeps the mesh alive when the data lets go of it, so the count can
    // still be read afterwards.
    mesh->addRef();
    data.setMesh(mesh);
    data.rebuild();
    // The one smoothing pass doubles four points to eight in the mesh, yet the stored points stay
    // at four, so repeated builds do not smooth an already smoothed outline.
    EXPECT_EQ(polygon.m_points.size(), 4u);
    EXPECT_EQ(data.getVertices().size(), 8u);
    EXPECT_FALSE(data.isDirty());
    // A real rebuild drops the mesh made from the old vertices, leaving only the test's reference.
    EXPECT_EQ(data.getMesh(), nullptr);
    EXPECT_EQ(mesh->getReferenceCount(), 1);

    data.setMesh(mesh);
    // Writing to the polygon directly does not mark the data dirty, so the next rebuild() leaves
    // the eight vertices and the attached mesh alone. Only after setDirty(true) does the change
    // take effect.
    polygon.m_smoothingPasses = 0;
    data.rebuild();
    EXPECT_EQ(data.getVertices().size(), 8u);
    EXPECT_EQ(data.getMesh(), mesh);
    data.setDirty(true);
    data.rebuild();
    EXPECT_EQ(data.getVertices().size(), 4u);
    mesh->release();
}

TEST(DecalBuild, TextureFollowsTheMaterialWidthAndThePlacementScale)
{
    DecalPolygonData data;
    DecalPolygon& polygon = addPolygon(data, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    polygon.m_flags |= DecalPolygon::FlagScaleTexture;
    // The scales differ so that the result shows which one is used: the x scale of 2 would give a
    // span of 96, the largest scale of 3 gives 144.
    polygon.m_placement.setScale(kz::Vector3<float>(2.0f, 1.0f, 3.0f));
    data.rebuild();
    float largestU = 0.0f;
    float smallestU = 1e9f;
    for (const DecalVertex& vertex : data.getVertices()) {
        largestU = std::max(largestU, vertex.u);
        smallestU = std::min(smallestU, vertex.u);
    }
    // u spans the local width (1) times 48 times the largest axis scale (3).
    EXPECT_FLOAT_EQ(largestU - smallestU, 144.0f);
}

// Simple outlines (convex, and star-shaped around their centre) against the shoelace formula.
TEST(DecalBuild, FillAreaEqualsTheOutlineArea)
{
    // The fixed seed repeats the same outlines on every run with a given standard library, so a
    // failing round can be reproduced.
    std::mt19937 random(130);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 60; ++round) {
        const bool convex = round % 2 == 0;
        // Gives from 3 points, the fewest that enclose an area, up to about 62; a draw of 0.5
        // gives 33.
        const int count = 3 + int(unit(random) * 60.0f);
        std::vector<float> angles;
        for (int i = 0; i < count; ++i)
            angles.push_back(unit(random) * 2.0f * float(M_PI));
        // Falling angles run clockwise around the centre, the winding used for outlines in the
        // other tests.
        std::sort(angles.begin(), angles.end(), std::greater<float>());
        DecalPolygonData data;
        DecalPolygon& polygon = data.addPolygon();
        for (float angle : angles) {
            // A constant radius puts the points on a circle, which makes the outline convex;
            // otherwise each point gets its own radius between 1 and 10.
            const float radius = convex ? 5.0f : 1.0f + 9.0f * unit(random);
            polygon.m_points.push_back({radius * std::cos(angle), radius * std::sin(angle), 1, 1});
        }
        // Turning and shifting keep the area, so the sum over the local points can still be
        // compared with the mesh built in world space.
        polygon.m_placement.setRotation(kz::Vector3<float>(unit(random) * 6.0f, 0.0f, 0.0f));
        polygon.m_placement.m[3][0] = 100.0f * unit(random);
        double shoelace = 0.0;
        for (size_t i = 0; i < polygon.m_points.size(); ++i) {
            const DecalPoint& a = polygon.m_points[i];
            const DecalPoint& b = polygon.m_points[(i + 1) % polygon.m_points.size()];
            // Adds up twice the signed area, negative for clockwise points, hence the absolute
            // value and the half below. Doubles keep the reference more precise than the float
            // mesh it judges.
            shoelace += double(a.x) * b.y - double(b.x) * a.y;
        }
        data.rebuild();
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << count << " points");
        // The tolerance is taken from twice the area, so it allows an error of 0.2 percent of the
        // area.
        EXPECT_NEAR(builtArea(data), std::fabs(shoelace) * 0.5, 1e-3 * std::fabs(shoelace));
    }
}

TEST(DecalBuild, LargeOutlineBuildsWithinItsBuffers)
{
    DecalPolygonData data;
    DecalPolygon& polygon = data.addPolygon();
    constexpr int kPoints = 5000;
    double shoelace = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        const float angle = -2.0f * float(M_PI) * float(i) / float(kPoints);
        // The radius swings between 40 and 60 in 37 waves. A whole number of waves makes the end
        // meet the start without a jump, and the negative angle makes the outline clockwise.
        const float radius = 50.0f + 10.0f * std::sin(37.0f * angle);
        polygon.m_points.push_back({radius * std::cos(angle), radius * std::sin(angle), 1, 1});
    }
    for (int i = 0; i < kPoints; ++i) {
        const DecalPoint& a = polygon.m_points[size_t(i)];
        const DecalPoint& b = polygon.m_points[size_t((i + 1) % kPoints)];
        shoelace += double(a.x) * b.y - double(b.x) * a.y;
    }
    data.rebuild();
    EXPECT_NEAR(builtArea(data), std::fabs(shoelace) * 0.5, 1e-4 * std::fabs(shoelace));

    // The second build adds the border to the same outline. The data has to be marked dirty by
    // hand, as the width is written straight into the polygon.
    polygon.m_edgeWidth = 0.5f;
    data.setDirty(true);
    const auto start = std::chrono::steady_clock::now();
    data.rebuild();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time is only printed, not checked, so a slow machine cannot fail the test.
    std::printf("5000-point outline with its border: %zu vertices, %zu triangles in %.3f s\n",
                data.getVertices().size(), data.getTriangles().size(), seconds);
    EXPECT_GT(data.getVertices().size(), size_t(kPoints));
    EXPECT_GT(builtArea(data), std::fabs(shoelace) * 0.5);
}

TEST(DecalBuild, PolygonsWithoutAFiniteMeshAreLeftOutAndReportedOnce)
{
    struct Case {
        const char* name;
        std::function<void(DecalPolygon&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"NaN point", [](DecalPolygon& p) { p.m_points[1].x = NAN; }, "a point is not a finite number"},
        {"infinite opacity", [](DecalPolygon& p) { p.m_points[2].opacity = INFINITY; },
         "a point is not a finite number"},
        {"infinite placement", [](DecalPolygon& p) { p.m_placement.m[0][0] = INFINITY; },
         "its placement or shape gives no finite mesh"},
        {"infinite border", [](DecalPolygon& p) { p.m_edgeScale = INFINITY; },
         "its placement or shape gives no finite mesh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecalPolygonData data;
        addPolygon(data, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
        // The edge width of 1 gives this polygon a border, which the infinite edge scale needs in
        // order to have an effect.
        DecalPolygon& bad = addPolygon(data, {{5, 5}, {5, 9}, {9, 9}, {9, 5}}, 1.0f);
        c.spoil(bad);
        zvtest::LogCapture log;
        data.rebuild();
        // Marked dirty so that the second rebuild() does the whole job again; the message must
        // still be in the log only once.
        data.setDirty(true);
        data.rebuild();
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, c.reason), 1) << text;
        // What remains is the unit square added first: one bad polygon does not cost the others
        // their mesh or turn the shared radius into a non-finite number.
        EXPECT_EQ(data.getVertices().size(), 4u);
        EXPECT_DOUBLE_EQ(builtArea(data), 1.0);
        EXPECT_TRUE(std::isfinite(data.getRadius()));
        // Stored as it was.
        EXPECT_EQ(bad.m_points.size(), 4u);
    }
}

// Triangle indices are 16 bits wide, so one mesh can address 65536 vertices. The path has 19999
// segments, and at four vertices each that makes 79996. The square added before it must still be
// built.
TEST(DecalBuild, PolygonPastTheIndexRangeIsLeftOut)
{
    DecalPolygonData data;
    addPolygon(data, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    DecalPolygon& long_path = data.addPolygon();
    long_path.m_flags |= DecalPolygon::FlagOpenPath;
    long_path.m_edgeWidth = 0.5f;
    // Four vertices a segment: 20000 points pass 65536.
    for (int i = 0; i < 20000; ++i)
        long_path.m_points.push_back({float(i), float(i % 2), 1, 1});
    // Capturing has to start before rebuild(), which is when the message is written.
    zvtest::LogCapture log;
    data.rebuild();
    EXPECT_EQ(zvtest::countInLog(log.finish(), "its mesh would pass 65536 vertices"), 1);
    EXPECT_EQ(data.getVertices().size(), 4u);
}

// ---- A picture for a person to look at ----

struct Canvas {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 320;
    // Four bytes a pixel, row by row from the top, so pixel (x, y) starts at (y * kWidth + x) * 4.
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 0);

    // Starts as opaque dark grey. Drawing changes only the three colour bytes, so the 255 set here
    // keeps the whole picture opaque.
    Canvas()
    {
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 24;
            rgba[i + 3] = 255;
        }
    }

    // Fills the triangles, each pixel blended over the background by the interpolated alpha, with
    // the triangle edges drawn faintly.
    void draw(const DecalPolygonData& data, const float (&tint)[3], float scale, float offsetX, float offsetY)
    {
        for (const DecalTriangle& triangle : data.getTriangles()) {
            const DecalVertex* v[3];
            float px[3];
            float py[3];
            for (int k = 0; k < 3; ++k) {
                v[k] = &data.getVertices()[triangle.index[k]];
                px[k] = v[k]->x * scale + offsetX;
                // Rows count downwards while z points up, hence the subtraction. With scale 10 and
                // offset 160, z = 10 lands on row 320 - 260 = 60.
                py[k] = float(kHeight) - (v[k]->z * scale + offsetY);
            }
            // Twice the signed area in pixels. Its sign depends on the winding, and it divides the
            // weights below, so triangles of almost no area are skipped.
            const float area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
            if (std::fabs(area) < 1e-6f)
                continue;
            // The box around the triangle is clipped to the canvas, which keeps the pixel index
            // inside the buffer. A triangle wholly off the canvas gives an empty range.
            const int x0 = std::max(0, int(std::floor(std::min({px[0], px[1], px[2]}))));
            const int x1 = std::min(kWidth - 1, int(std::ceil(std::max({px[0], px[1], px[2]}))));
            const int y0 = std::max(0, int(std::floor(std::min({py[0], py[1], py[2]}))));
            const int y1 = std::min(kHeight - 1, int(std::ceil(std::max({py[0], py[1], py[2]}))));
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const float sx = float(x) + 0.5f;
                    const float sy = float(y) + 0.5f;
                    float w[3];
                    for (int k = 0; k < 3; ++k) {
                        const int a = (k + 1) % 3;
                        const int b = (k + 2) % 3;
                        // The weight of corner k is the area spanned by the pixel centre and the
                        // opposite side, as a share of the whole. Dividing by the signed area
                        // makes the weights positive inside for either winding; at corner k itself
                        // the weight is 1.
                        w[k] = ((px[b] - px[a]) * (sy - py[a]) - (sx - px[a]) * (py[b] - py[a])) / area;
                    }
                    if (w[0] < 0.0f || w[1] < 0.0f || w[2] < 0.0f)
                        continue;
                    const float alpha = w[0] * v[0]->colour[3] + w[1] * v[1]->colour[3] + w[2] * v[2]->colour[3];
                    // A pixel counts as edge when its smallest weight is below 0.02, a share of
                    // the triangle's height rather than a pixel width, so large triangles get
                    // thicker lines.
                    const bool edge = std::min({w[0], w[1], w[2]}) < 0.02f;
                    uint8_t* pixel = &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
                    for (int c = 0; c < 3; ++c) {
                        const float colour = edge ? 255.0f : 255.0f * tint[c];
                        const float mixed = edge ? 0.25f : alpha;
                        // Blends over what is already there, so overlapping triangles add up. An
                        // edge pixel on the bare background becomes 24 x 0.75 + 255 x 0.25 =
                        // 81.75, stored as 82.
                        pixel[c] = uint8_t(std::lround(pixel[c] * (1.0f - mixed) + colour * mixed));
                    }
                }
            }
        }
    }
};

TEST(DecalBuild, PictureOfAStarWithItsBorderAndAPathBand)
{
    DecalPolygonData star;
    DecalPolygon& outline = star.addPolygon();
    for (int i = 0; i < 10; ++i) {
        // Starts at the top and turns clockwise by 36 degrees a step, with even points on the
        // radius of 10 and odd ones on 4, which makes five tips.
        const float angle = float(M_PI) / 2.0f - float(i) * float(M_PI) / 5.0f;
        const float radius = i % 2 == 0 ? 10.0f : 4.0f;
        outline.m_points.push_back({radius * std::cos(angle), radius * std::sin(angle), 1, 1});
    }
    outline.m_edgeWidth = 1.0f;
    // Called once all the points are in and before the build, since it works on the finished
    // outline.
    outline.makeClockwise();
    star.rebuild();

    DecalPolygonData band;
    DecalPolygon& path = band.addPolygon();
    path.m_flags |= DecalPolygon::FlagOpenPath;
    path.m_edgeWidth = 1.5f;
    // 25 points from x = 0 to 24 follow almost one full sine wave of height 6, so the band is seen
    // bending both ways.
    for (int i = 0; i <= 24; ++i) {
        const float x = float(i);
        path.m_points.push_back({x, 6.0f * std::sin(x / 4.0f), 1, 1});
    }
    band.rebuild();

    Canvas canvas;
    const float orange[3] = {1.0f, 0.6f, 0.15f};
    const float blue[3] = {0.3f, 0.6f, 1.0f};
    // Ten pixels a unit: the star's tips reach 100 pixels from (160, 160), and the band's centre
    // line runs from column 340 to 580, so the two stay apart.
    canvas.draw(star, orange, 10.0f, 160.0f, 160.0f);
    canvas.draw(band, blue, 10.0f, 340.0f, 160.0f);

    zvtest::HeldTexture texture(zvtest::makeSoftwareTexture(Canvas::kWidth, Canvas::kHeight, 7));
    std::copy(canvas.rgba.begin(), canvas.rgba.end(), zvtest::levelPixels(*texture, 0));
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(kz::graphics::PNGImageLoader::save(out, *texture));
    const char* documents = std::getenv("ZORVAN_DOCUMENTS");
    // An unset or empty variable falls back to the system's temporary folder, so the test also
    // runs without any setup.
    const std::filesystem::path folder = documents != nullptr && *documents != 0
                                             ? std::filesystem::path(documents)
                                             : std::filesystem::temp_directory_path();
    // The folder has to exist before the file is opened, because an output stream does not create
    // missing folders.
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "decal_meshes.png";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its size is read below. Binary mode keeps the PNG bytes from being changed by
    // newline translation.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.getData()), out.getSize());
    std::printf("decal meshes drawn to %s\n", file.string().c_str());
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

} // namespace decalbuildtest
