#version 450
// An engine image placed on a character, times the colour multiply.
// zv: cbuffer 1 6
// zv: view 0
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
#include "flashRenderBitmapPixel.glsl"
void main()
{
    const vec4 colour = texture(image0, uv) * colourMultiply;
    target0 = vec4(colour.rgb, colour.a * coverage());
}
