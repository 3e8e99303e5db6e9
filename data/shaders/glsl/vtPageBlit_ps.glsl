#version 450
// Layer i of the stored page into target i.
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D layer0;
layout(ZV_VIEW(1)) uniform sampler2D layer1;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
layout(location = 1) out vec4 target1;
void main()
{
    target0 = texture(layer0, uv);
    target1 = texture(layer1, uv);
}
