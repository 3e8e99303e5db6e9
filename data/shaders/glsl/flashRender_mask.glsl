#version 450
// A mask shape's coverage: its alpha (the colour or the fill texture's, times the colour multiply
// plus the colour add) in every channel, whatever its colour.
// zv: cbuffer 1 6
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(1)) uniform MenuDrawPixel
{
    vec4 colourMultiply;
    vec4 colourAdd;
    vec4 glyph;
    vec4 filterColour;
    vec4 filterBlur;
    ivec4 fillMode;
};
layout(ZV_VIEW(1)) uniform sampler2D fillTexture;
layout(location = 0) in vec2 bitmapUv;
layout(location = 0) out vec4 target0;
void main()
{
    float alpha = colourMultiply.a;
    if (fillMode.x == 2)
        alpha = texture(fillTexture, bitmapUv).a * colourMultiply.a;
    else if (fillMode.x == 3)
        alpha = texture(fillTexture, clamp(bitmapUv, 0.0, 1.0)).a * colourMultiply.a;
    target0 = vec4(clamp(alpha + colourAdd.a, 0.0, 1.0));
}
