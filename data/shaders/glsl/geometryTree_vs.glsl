#version 450
// Trees and bushes: the plain transform with the crown swaying in the wind. The sway grows with
// the height above the object's origin, scaled by the material's wind multiplier, and its phase
// follows the object's place so that neighbours do not move in step.
// zv: input POSITION 0 0
// zv: input NORMAL 0 1
// zv: input TEXCOORDS 0 2
// zv: cbuffer 0 15
// zv: cbuffer 1 1
// zv: cbuffer 2 9
#include "bindings.glsl"
#include "geometryFrame.glsl"
// x the wind multiplier, y the ambient occlusion factor.
layout(std140, ZV_CBUFFER(1)) uniform TreeObject { vec4 windAo; };
// Register 0 unused, then the world matrix and the world-view matrix.
layout(std140, ZV_CBUFFER(2)) uniform Transform { vec4 unusedTree; mat4 world; mat4 worldView; };
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(location = 0) out vec3 viewNormal;
layout(location = 1) out vec2 uv;
layout(location = 2) out float occlusion;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec3 origin = world[3].xyz;
    const float time = frameCameraTime.w;
    const float height = max(position.y, 0.0);
    const float phase = dot(origin.xz, vec2(0.37, 0.23));
    const vec2 sway = vec2(sin(time * 1.3 + phase), sin(time * 0.9 + phase * 1.7)) * (0.02 * height * windAo.x);
    const vec4 viewPosition = worldView * vec4(position + vec3(sway.x, 0.0, sway.y), 1.0);
    viewNormal = mat3(worldView) * normal;
    uv = texcoord;
    occlusion = windAo.y;
    gl_Position = frameProjection * viewPosition;
}
