#version 450
// Menu text from the glyph atlas's distance field (0.5 at the outline, inside above): an edge
// a pixel wide around the threshold, in the text colour.
// zv: cbuffer 1 6
// zv: view 0
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
#include "flashRenderBitmapPixel.glsl"
void main()
{
    const float distance = texture(image0, uv).r;
    const float edge = max(fwidth(distance) * 0.7, 1.0 / 255.0);
    const float inside = smoothstep(glyph.x - edge, glyph.x + edge, distance);
    target0 = vec4(colourMultiply.rgb, colourMultiply.a * inside * coverage());
}
