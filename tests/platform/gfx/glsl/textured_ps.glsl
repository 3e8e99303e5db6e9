#version 450
// The texture of view slot 0 through sampler slot 0; coordinates scaled and offset.
// zv: cbuffer 0 1
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Mapping { vec4 scaleOffset; };
layout(ZV_VIEW(0)) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = texture(image, uv * scaleOffset.xy + scaleOffset.zw);
}
