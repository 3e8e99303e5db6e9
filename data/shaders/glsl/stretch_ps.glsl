#version 450
// The source sampled bilinearly under the destination pixel.
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = texture(image, uv);
}
