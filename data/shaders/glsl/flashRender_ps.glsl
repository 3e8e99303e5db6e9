#version 450
// A menu shape's colour: the colour (mode 1) or the fill texture repeating (2) or clamped (3),
// times the colour multiply plus the colour add, its alpha times the mask's coverage at this pixel.
// zv: cbuffer 1 6
// zv: view 0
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
layout(ZV_VIEW(0)) uniform sampler2D maskCoverage;
layout(ZV_VIEW(1)) uniform sampler2D fillTexture;
layout(location = 0) in vec2 bitmapUv;
layout(location = 0) out vec4 target0;
void main()
{
    vec4 colour = colourMultiply;
    if (fillMode.x == 2)
        colour = texture(fillTexture, bitmapUv) * colourMultiply;
    else if (fillMode.x == 3)
        colour = texture(fillTexture, clamp(bitmapUv, 0.0, 1.0)) * colourMultiply;
    colour = clamp(colour + colourAdd, 0.0, 1.0);
    const ivec2 last = textureSize(maskCoverage, 0) - 1;
    colour.a *= texelFetch(maskCoverage, clamp(ivec2(gl_FragCoord.xy), ivec2(0), last), 0).r;
    target0 = colour;
}
