#version 450
// A billboard's shadow pixels: the view distance between the shadow camera's near and far range
// (pixel register 0: near, far) as the stored depth.
// zv: cbuffer 1 1
// zv: writes-depth
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(1)) uniform BillboardShadow { vec4 shadowRange; };
layout(location = 0) in vec2 billboardUv;
layout(location = 1) in vec4 billboardColour;
layout(location = 2) in vec3 billboardNormal;
layout(location = 3) in float billboardDistance;
layout(location = 4) flat in float billboardAtlas;
void main()
{
    const float range = max(shadowRange.y - shadowRange.x, 1.0e-6);
    gl_FragDepth = clamp((billboardDistance - shadowRange.x) / range, 0.0, 1.0);
}
