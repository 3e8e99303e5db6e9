// The vertex program of the terrain's G-buffer and page-request passes: the block vertex through
// the pass's world-view-projection, its normal into view space.
#include "geometryFrame.glsl"
#include "terrainBlock.glsl"
layout(location = 0) out vec3 viewNormal;
layout(location = 1) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const TerrainVertex vertex = terrainVertex();
    viewNormal = mat3(frameView) * vertex.normal;
    uv = vertex.virtualUv;
    gl_Position = worldViewProjection * vec4(vertex.local, 1.0);
}
