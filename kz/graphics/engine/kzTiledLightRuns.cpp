/*
 * Groups neighbouring screen tiles that the same lights touch into runs, so that each run carries
 * one light list and one technique number. setup turns the corner rays into boundary planes,
 * touches measures a sphere against the four planes of one tile, and collect walks the tiles row
 * by row, extending or starting runs. setup has to come first, because touches indexes the stored
 * planes without a check; before it, collect sees no tiles and returns no runs.
 */
#include "kz/graphics/engine/kzTiledLightRuns.h"

#include "kz/graphics/engine/kzFrameLight.h"

#include <algorithm>
#include <cmath>

namespace kz::graphics::engine {

namespace {

// A unit normal of the plane through both rays. Parallel or zero rays leave it at zero, which
// avoids a division by zero.
void tileCross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            out[i] /= length;
}

void tileBlend(const float* a, const float* b, float t, float* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = (1.0f - t) * a[i] + t * b[i];
}

// With a unit normal and a plane through the camera, this is the signed distance to the plane.
float tileDot(const float* plane, const float* point)
{
    return plane[0] * point[0] + plane[1] * point[1] + plane[2] * point[2];
}

} // namespace

void TiledLightRuns::tileCounts(int32_t width, int32_t height, int32_t& columns, int32_t& rows)
{
    // Rounds up, so 1920 by 1080 gives 30 columns and, from 1127 / 48, 23 rows.
    columns = width > 0 ? (width + kTileWidth - 1) / kTileWidth : 0;
    rows = height > 0 ? (height + kTileHeight - 1) / kTileHeight : 0;
}

TiledLightRuns::Sphere TiledLightRuns::sphereOf(const FrameLight& light, const float* viewAxis)
{
    Sphere sphere;
    std::copy(light.m_viewPosition, light.m_viewPosition + 3, sphere.m_centre);
    sphere.m_radius = light.m_radius;
    sphere.m_kind = light.m_kind;
    // A spot of radius 10 gets a sphere of radius 6.5 centred 6 along its axis, spanning -0.5 to
    // 12.5. Without an axis it keeps the full sphere around its position.
    if (light.m_kind == FrameLight::kSpot && viewAxis != nullptr) {
        for (int i = 0; i < 3; ++i)
            sphere.m_centre[i] += viewAxis[i] * 0.6f * light.m_radius;
        sphere.m_radius = light.m_radius * 0.65f;
    }
    return sphere;
}

void TiledLightRuns::setup(int32_t width, int32_t height, const float (&rays)[4][3])
{
    tileCounts(width, height, m_columns, m_rows);
    const float* topLeft = rays[0];
    const float* topRight = rays[1];
    const float* bottomLeft = rays[2];
    const float* bottomRight = rays[3];
    // One more plane than tiles: neighbours share a boundary, and tile c lies between planes c and
    // c + 1.
    m_columnPlanes.assign(size_t(m_columns + 1) * 3, 0.0f);
    m_rowPlanes.assign(size_t(m_rows + 1) * 3, 0.0f);
    for (int32_t i = 0; i <= m_columns; ++i) {
        // The loop runs once even with no columns, so the divisor is kept at 1 or more.
        const float u = float(i) / float(std::max(1, m_columns));
        float top[3], bottom[3];
        tileBlend(topLeft, topRight, u, top);
        tileBlend(bottomLeft, bottomRight, u, bottom);
        tileCross(top, bottom, &m_columnPlanes[size_t(i) * 3]);
    }
    for (int32_t i = 0; i <= m_rows; ++i) {
        const float v = float(i) / float(std::max(1, m_rows));
        float left[3], right[3];
        tileBlend(topLeft, bottomLeft, v, left);
        tileBlend(topRight, bottomRight, v, right);
        // The operand order sets which way the normal points. Swapping it would reverse the signs
        // that touches relies on.
        tileCross(right, left, &m_rowPlanes[size_t(i) * 3]);
    }
}

bool TiledLightRuns::touches(int32_t column, int32_t row, const Sphere& sphere) const
{
    const float* left = &m_columnPlanes[size_t(column) * 3];
    const float* right = &m_columnPlanes[size_t(column + 1) * 3];
    const float* top = &m_rowPlanes[size_t(row) * 3];
    const float* bottom = &m_rowPlanes[size_t(row + 1) * 3];
    // Each term is how far the centre lies outside the tile in that direction, and zero between
    // the planes. A centre 3 beyond one side and 4 below gives 9 + 16 = 25, which a radius of 5
    // just reaches. No depth range is tested.
    const float dx = std::max({0.0f, -tileDot(left, sphere.m_centre), tileDot(right, sphere.m_centre)});
    const float dy = std::max({0.0f, -tileDot(top, sphere.m_centre), tileDot(bottom, sphere.m_centre)});
    return dx * dx + dy * dy <= sphere.m_radius * sphere.m_radius;
}

bool TiledLightRuns::collect(const Sphere* spheres, int32_t count, bool ssao, std::vector<Run>& runs) const
{
    runs.clear();
    // Keeps the writes to m_lights within its kMaxLights entries and treats a negative count as
    // none.
    count = std::clamp(count, 0, kMaxLights);
    bool overflow = false;
    for (int32_t row = 0; row < m_rows; ++row) {
        for (int32_t column = 0; column < m_columns; ++column) {
            Run tile;
            tile.m_row = row;
            tile.m_firstColumn = column;
            tile.m_length = 1;
            for (int32_t j = 0; j < count; ++j)
                if (touches(column, row, spheres[j]))
                    tile.m_lights[tile.m_lightCount++] = j;
            // Column 0 always pushes a run, so back() exists here and belongs to this row.
            if (column > 0) {
                Run& open = runs.back();
                if (open.m_lightCount == tile.m_lightCount &&
                    std::equal(tile.m_lights, tile.m_lights + tile.m_lightCount, open.m_lights)) {
                    // The spots, points and technique follow from the light list, so the open
                    // run's values already fit this tile.
                    ++open.m_length;
                    continue;
                }
            }
            // Lights past the limit of their kind stay in m_lights but are not applied.
            for (int32_t i = 0; i < tile.m_lightCount; ++i) {
                const int32_t j = tile.m_lights[i];
                if (spheres[j].m_kind == FrameLight::kSpot) {
                    if (tile.m_spotCount < kMaxPerKind)
                        tile.m_spots[tile.m_spotCount++] = j;
                    else
                        overflow = true;
                } else if (spheres[j].m_kind == FrameLight::kPoint) {
                    if (tile.m_pointCount < kMaxPerKind)
                        tile.m_points[tile.m_pointCount++] = j;
                    else
                        overflow = true;
                }
            }
            // Each count runs from 0 to 5, hence base 6: 2 points and 3 spots give 20, or 56 with
            // SSAO. The largest plain value, 35, stays below the SSAO offset.
            tile.m_technique = tile.m_pointCount + 6 * tile.m_spotCount + (ssao ? kSsaoTechniques : 0);
            runs.push_back(tile);
        }
    }
    return overflow;
}

} // namespace kz::graphics::engine
