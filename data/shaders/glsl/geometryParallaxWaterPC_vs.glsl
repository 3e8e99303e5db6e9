#version 450
// Water surfaces: W x V from the pass buffer (layout 2); the wave motion (material floats 13, 14,
// 18 and 19: two scroll speeds of the normal map) from the shared object constants' vertex part.
// zv: input POSITION 0 0
// zv: input NORMAL 0 1
// zv: input TEXCOORDS 0 2
// zv: cbuffer 0 15
// zv: cbuffer 1 1
// zv: cbuffer 2 4
#include "bindings.glsl"
#include "geometryFrame.glsl"
layout(std140, ZV_CBUFFER(1)) uniform Waves { vec4 waveScroll; };
layout(std140, ZV_CBUFFER(2)) uniform Transform { mat4 worldView; };
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(location = 0) out vec3 viewPosition;
layout(location = 1) out vec3 viewNormal;
// xy the first normal-map layer, zw the second, both moving with the animation time.
layout(location = 2) out vec4 waveUv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec4 at = worldView * vec4(position, 1.0);
    viewPosition = at.xyz;
    viewNormal = mat3(worldView) * normal;
    const float time = frameCameraTime.w;
    waveUv = vec4(texcoord + waveScroll.xy * time, texcoord * 1.7 + waveScroll.zw * time);
    gl_Position = frameProjection * at;
}
