#pragma once

#include <cstdint>
#include <vector>

namespace kz::graphics::engine {

struct FrameLight;

// The screen tiles of the deferred lighting and the runs of neighbouring tiles of a row that
// share one list of lights. Planes and spheres are in view space; every plane passes through the
// camera.
class TiledLightRuns {
public:
    static constexpr int32_t kTileWidth = 64;
    static constexpr int32_t kTileHeight = 48;
    static constexpr int32_t kMaxLights = 32;
    static constexpr int32_t kMaxPerKind = 5;
    static constexpr int32_t kSsaoTechniques = 36;

    // A light as the tiles see it: a bounding sphere and its kind (FrameLight kinds).
    struct Sphere {
        float m_centre[3] = {};
        float m_radius = 0.0f;
        int32_t m_kind = 0;
    };

    // Tiles of a row with the same lights; m_spots and m_points are the light indices applied
    // (at most five of each, in light order), m_lights every light that touches the tiles.
    struct Run {
        int32_t m_row = 0;
        int32_t m_firstColumn = 0;
        int32_t m_length = 0;
        int32_t m_technique = 0;
        int32_t m_lightCount = 0;
        int32_t m_lights[kMaxLights] = {};
        int32_t m_spotCount = 0;
        int32_t m_spots[kMaxPerKind] = {};
        int32_t m_pointCount = 0;
        int32_t m_points[kMaxPerKind] = {};
    };

    // Columns and rows of tiles covering the screen (the last ones may reach past its edge).
    static void tileCounts(int32_t width, int32_t height, int32_t& columns, int32_t& rows);
    // The sphere of a frame light: a spot's centre moves 0.6 radius along its axis (axis in view
    // space, normalised) and its radius shrinks to 0.65.
    static Sphere sphereOf(const FrameLight& light, const float* viewAxis);

    // The planes of a screen from its far-plane corner rays (top-left, top-right, bottom-left,
    // bottom-right).
    void setup(int32_t width, int32_t height, const float (&cornerRays)[4][3]);
    // Whether the sphere reaches the tile.
    bool touches(int32_t column, int32_t row, const Sphere& sphere) const;
    // The runs of every row, top to bottom, for the first kMaxLights spheres; returns whether a
    // tile had more than five spots or five points.
    bool collect(const Sphere* spheres, int32_t count, bool ssao, std::vector<Run>& runs) const;

    int32_t getColumns() const { return m_columns; }
    int32_t getRows() const { return m_rows; }
    // Normals of the column boundaries (towards larger x) and row boundaries (down the screen).
    const std::vector<float>& getColumnPlanes() const { return m_columnPlanes; }
    const std::vector<float>& getRowPlanes() const { return m_rowPlanes; }

private:
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    std::vector<float> m_columnPlanes;
    std::vector<float> m_rowPlanes;
};

} // namespace kz::graphics::engine
