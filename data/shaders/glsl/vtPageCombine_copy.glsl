#version 450
// The blend layers as the page's layers.
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D blend0;
layout(ZV_VIEW(1)) uniform sampler2D blend1;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
layout(location = 1) out vec4 target1;
void main()
{
    target0 = texture(blend0, uv);
    target1 = texture(blend1, uv);
}
