#version 450
// Glow and drop shadow from the glyph atlas's distance field: the outline widened outwards by the
// blur (a distance of 0.5 reaches half an em at the text's size), in the filter's colour, made
// stronger by the strength.
// zv: cbuffer 1 6
// zv: view 0
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
#include "flashRenderBitmapPixel.glsl"
void main()
{
    const float distance = texture(image0, uv).r;
    const float spread = clamp(0.0402 * 0.5 * (filterBlur.x + filterBlur.y), 1.0 / 255.0, 0.5);
    const float shape = smoothstep(glyph.x - spread, glyph.x + 1.0 / 255.0, distance);
    const float alpha = clamp(shape * max(filterBlur.z * 2.0, 0.0), 0.0, 1.0) * filterColour.a;
    target0 = vec4(filterColour.rgb, alpha * coverage());
}
