#version 450
// The lit scene under the premultiplied particles, plus the light shafts, times the tint.
// zv: cbuffer 0 7
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: sampler 2
#include "bindings.glsl"
#include "postCombineScene.glsl"
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = vec4(combinedScene(uv) * combineTint(), 1.0);
}
