/*
 * Converts recorded drawing paths into 16-bit triangle lists for fills and point strips for lines.
 * build gathers the flattened contours of one fill and passes them together to the GLU
 * tessellator, whose callbacks append triangles to a shared shape_tess_output. Lines skip the
 * tessellator and use the flattened points directly. Points stay in double until append_point
 * rounds them.
 */
#include "kz/swf/render/shape_mesh.h"

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

namespace gameswf {

namespace {

using polyline = std::vector<std::array<double, 2>>;

// The path's points with every curve flattened into segments no further than the tolerance
// from the curve.
polyline flatten_path(const draw_path& path)
{
    polyline points{{path.start_x, path.start_y}};
    double px = path.start_x, py = path.start_y;
    for (const draw_path::edge& e : path.edges) {
        if (e.curve) {
            // A quadratic's chord error shrinks with the square of the segment count.
            const double dx = px - 2.0 * e.cx + e.ax, dy = py - 2.0 * e.cy + e.ay;
            const double deviation = std::sqrt(dx * dx + dy * dy) / 4.0;
            // Splitting into n segments divides the error by n squared. From (0,0) through control
            // (100,200) to (200,0) the deviation is 100 twips, so sqrt(100 / 4) gives 5 segments,
            // each off by 4. A curve with no bend still gets one segment; above a deviation of
            // 16384 the cap of 64 wins over the tolerance.
            const int segments = std::clamp(static_cast<int>(std::ceil(std::sqrt(deviation / shape_mesh::kCurveTolerance))), 1, 64);
            for (int i = 1; i <= segments; ++i) {
                const double t = static_cast<double>(i) / segments, u = 1.0 - t;
                points.push_back({u * u * px + 2 * u * t * e.cx + t * t * e.ax, u * u * py + 2 * u * t * e.cy + t * t * e.ay});
            }
        } else {
            points.push_back({e.ax, e.ay});
        }
        px = e.ax;
        py = e.ay;
    }
    return points;
}

int16_t to_twips16(double v)
{
    // Clamping pins a far-off point to the edge of the range, where a bare cast would wrap it to
    // the opposite side.
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

void append_point(std::vector<int16_t>& out, const double* p)
{
    out.push_back(to_twips16(p[0]));
    out.push_back(to_twips16(p[1]));
}

// One tessellation: the output triangles and the points the tessellator made at crossings,
// kept at stable addresses until it ends.
struct shape_tess_output {
    std::vector<int16_t>* triangles;
    std::deque<std::array<double, 3>> combined;
};

void GLAPIENTRY shape_tess_vertex(void* vertex, void* data)
{
    append_point(*static_cast<shape_tess_output*>(data)->triangles, static_cast<const double*>(vertex));
}

// With an edge-flag callback the tessellator hands out separate triangles only.
void GLAPIENTRY shape_tess_edge_flag(GLboolean, void*) {}
void GLAPIENTRY shape_tess_begin(GLenum, void*) {}
void GLAPIENTRY shape_tess_end(void*) {}

void GLAPIENTRY shape_tess_combine(const GLdouble coords[3], void*[4], const GLfloat[4], void** out, void* data)
{
    auto& combined = static_cast<shape_tess_output*>(data)->combined;
    // The new point is copied into the deque because the vertex callback later receives its
    // address; a deque's push_back does not move existing elements.
    combined.push_back({coords[0], coords[1], 0.0});
    *out = combined.back().data();
}

std::vector<int16_t> tessellate(const std::vector<polyline>& contours)
{
    std::vector<int16_t> triangles;
    GLUtesselator* tess = gluNewTess();
    if (tess == nullptr)
        return triangles;
    // Reaches the _DATA callbacks as their last argument, through gluTessBeginPolygon.
    shape_tess_output output{&triangles, {}};
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(shape_tess_begin));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(shape_tess_end));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(shape_tess_vertex));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(shape_tess_edge_flag));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(shape_tess_combine));
    // Areas covered an even number of times stay empty: a square drawn inside another of the same
    // fill cuts a hole, whichever way either one winds.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    // The points all lie at z = 0, so the normal is given and need not be computed from them.
    gluTessNormal(tess, 0, 0, 1);
    // The tessellator keeps pointers to the vertices until it ends.
    std::vector<std::array<double, 3>> vertices;
    size_t total = 0;
    for (const polyline& contour : contours)
        total += contour.size();
    // Reserving the full count is required: if push_back reallocated, the pointers already given
    // to the tessellator would dangle.
    vertices.reserve(total);
    gluTessBeginPolygon(tess, &output);
    for (const polyline& contour : contours) {
        gluTessBeginContour(tess);
        for (const auto& p : contour) {
            vertices.push_back({p[0], p[1], 0.0});
            // The first pointer is the position to read, the second is what shape_tess_vertex gets
            // back.
            gluTessVertex(tess, vertices.back().data(), vertices.back().data());
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    // A crossing the tessellator could not resolve leaves a partial triangle: drop it.
    triangles.resize(triangles.size() - triangles.size() % 6);
    return triangles;
}

} // namespace

shape_mesh shape_mesh::build(const draw_records& records)
{
    shape_mesh mesh;
    for (int fill = 0; fill < static_cast<int>(records.fills.size()); ++fill) {
        std::vector<polyline> contours;
        for (const draw_path& path : records.paths) {
            // A path with a single edge adds nothing to a fill, though it can still give a line
            // below.
            if (path.fill == fill && path.edges.size() >= 2)
                contours.push_back(flatten_path(path));
        }
        if (contours.empty())
            continue;
        // The fill's index is stored because fills without triangles are left out, so positions in
        // mesh.fills can differ from those in records.fills.
        fill_mesh out{fill, tessellate(contours)};
        if (!out.triangles.empty())
            mesh.fills.push_back(std::move(out));
    }
    for (const draw_path& path : records.paths) {
        // An index outside the line styles, such as -1, means the path has no outline.
        if (path.line < 0 || path.line >= static_cast<int>(records.lines.size()) || path.edges.empty())
            continue;
        line_mesh out{path.line, {}};
        for (const auto& p : flatten_path(path))
            append_point(out.strip, p.data());
        mesh.lines.push_back(std::move(out));
    }
    return mesh;
}

} // namespace gameswf
