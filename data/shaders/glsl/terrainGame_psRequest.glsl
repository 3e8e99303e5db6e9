#version 450
// The terrain's page requests: the page of the virtual texture each pixel needs (vtRequest.glsl).
#include "bindings.glsl"
#include "vtSample.glsl"
#include "vtRequest.glsl"
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 request;
void main()
{
    request = vtRequestTexel(uv);
}
