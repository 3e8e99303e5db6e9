// The vertex program of the terrain's shadow passes: the block vertex through the light's
// world-view-projection, and the clip w shadowDepth.glsl stores for a perspective light.
#include "terrainBlock.glsl"
layout(location = 1) out float clipW;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    gl_Position = worldViewProjection * vec4(terrainVertex().local, 1.0);
    clipW = gl_Position.w;
}
