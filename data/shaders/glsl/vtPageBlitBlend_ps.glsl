#version 450
// The stored base as the blend layers of a composed page, covering both layers whole.
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D layer0;
layout(ZV_VIEW(1)) uniform sampler2D layer1;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 blend0;
layout(location = 1) out vec4 blend1;
layout(location = 2) out vec4 coverage;
void main()
{
    blend0 = texture(layer0, uv);
    blend1 = texture(layer1, uv);
    coverage = vec4(1.0, 1.0, 0.0, 1.0);
}
