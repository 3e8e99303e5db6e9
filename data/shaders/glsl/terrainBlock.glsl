// The terrain blocks' vertex. A block is a grid of ZV_TERRAIN_SIDE x ZV_TERRAIN_SIDE vertices
// numbered row by row (rows along z, columns along x), one grid step apart: 0.5 units in the centre
// block (ZV_TERRAIN_CENTRE), size / 33 in the rings. A vertex carries four bytes: the height steps
// to the next column and to the next row, in units of 4 x the ring's sample step, plus 128, modulo
// 256; then the 16-bit height sample, s / 65535 x 512 units high.
// Constant buffer 1 (the block's): register 0 the block's box on the terrain square {left, top,
// width, height} (0..1 over 4096 units), register 1 {size, 0, the ring's offset / 128}. The
// terrain square is the top-left quarter of the virtual texture.
// Constant buffer 2: the world-view-projection matrix of the pass.
layout(std140, ZV_CBUFFER(1)) uniform TerrainBlock { vec4 blockBox; vec4 blockSizeOffset; };
layout(std140, ZV_CBUFFER(2)) uniform TerrainTransform { mat4 worldViewProjection; };
layout(location = 0) in uvec4 terrainSample;

struct TerrainVertex {
    vec3 local;
    vec3 normal;
    vec2 virtualUv;
};

// A height step byte as a signed count of 4-step units.
float terrainStepOf(uint stored)
{
    const int units = int((stored + 128u) & 255u);
    return float(units >= 128 ? units - 256 : units);
}

TerrainVertex terrainVertex()
{
    const int row = gl_VertexID / ZV_TERRAIN_SIDE;
    const int column = gl_VertexID - row * ZV_TERRAIN_SIDE;
    const float size = blockSizeOffset.x;
#ifdef ZV_TERRAIN_CENTRE
    const float spacing = 0.5;
#else
    const float spacing = size / 33.0;
#endif
    TerrainVertex vertex;
    const vec2 ground = vec2(float(column), float(row)) * spacing - 0.5 * size;
    const uint heightSample = terrainSample.z | terrainSample.w << 8;
    vertex.local = vec3(ground.x, float(heightSample) * (512.0 / 65535.0), ground.y);
    // A step of 4 x step samples over 0.5 x step units: the slope does not depend on the ring.
    const vec2 slope = vec2(terrainStepOf(terrainSample.x), terrainStepOf(terrainSample.y)) * (4096.0 / 65535.0);
    vertex.normal = normalize(vec3(-slope.x, 1.0, -slope.y));
    const vec2 square = blockBox.xy + (ground + 0.5 * size) / 4096.0 + blockSizeOffset.zw * (128.0 / 4096.0);
    vertex.virtualUv = square * 0.25;
    return vertex;
}
