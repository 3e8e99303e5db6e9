#version 450
// A depth texture compared with a reference by the sampler of slot 0.
// zv: cbuffer 0 1
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Reference { vec4 reference; };
layout(ZV_VIEW(0)) uniform sampler2DShadow depthMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = vec4(texture(depthMap, vec3(uv, reference.x)));
}
