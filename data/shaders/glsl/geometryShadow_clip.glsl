#version 450
// The cut-out shadow caster pixel program: below half of the first texture's alpha times the
// material's "color" alpha nothing is stored.
// zv: cbuffer 0 15
// zv: view 0
// zv: sampler 0
// zv: writes-depth
// zv: discards
#include "bindings.glsl"
#include "shadowDepth.glsl"
layout(ZV_VIEW(0)) uniform sampler2D diffuse;
layout(location = 0) in vec2 uv;
layout(location = 2) flat in vec4 clipColour;
void main()
{
    if (texture(diffuse, uv).a * clipColour.a < 0.5)
        discard;
    shadowWriteDepth();
}
