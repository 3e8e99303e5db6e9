#version 450
// The source texel times the tint.
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform BlitPixel { vec4 tint; vec4 unusedDestination; } pixelConstants;
layout(ZV_VIEW(0)) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = texture(image, uv) * pixelConstants.tint;
}
