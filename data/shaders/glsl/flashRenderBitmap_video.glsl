#version 450
// A video frame from its three planes (Y in view 1, U in view 2, V in view 3; studio range).
// zv: cbuffer 1 6
// zv: view 0
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: sampler 2
// zv: view 3
// zv: sampler 3
#include "bindings.glsl"
#include "flashRenderBitmapPixel.glsl"
layout(ZV_VIEW(2)) uniform sampler2D image1;
layout(ZV_VIEW(3)) uniform sampler2D image2;
void main()
{
    const float y = 1.164 * (texture(image0, uv).r - 0.0625);
    const float u = texture(image1, uv).r - 0.5;
    const float v = texture(image2, uv).r - 0.5;
    const vec3 rgb = vec3(y + 1.596 * v, y - 0.392 * u - 0.813 * v, y + 2.017 * u);
    target0 = vec4(clamp(rgb, 0.0, 1.0), colourMultiply.a * coverage());
}
