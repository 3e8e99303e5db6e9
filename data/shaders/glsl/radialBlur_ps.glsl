#version 450
// Sixteen samples from the pixel towards the sun, each kept by the fall-off of the one before, the
// sum weighted and scaled by the shaft strength (0 when the sun is behind the camera or far off
// the screen). A sample's light is the open sky's: its alpha (the sky's luminance where nothing
// stands before it, 0 on geometry, lowered by clouds, matte meshes and particles) in its colour's
// tint, so that only the open sky makes shafts and lit walls or bright particles are not smeared
// towards the sun. The alpha averages as the reductions average it, where the colour of a texel
// half sky and half wall would not. The result is all open sky's light: its alpha is its
// luminance, so that the second quad, which blurs this one's result, takes all of it.
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform ShaftPixel { vec4 shaftSun; vec4 shaftSteps; };
layout(ZV_VIEW(0)) uniform sampler2D scene;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
void main()
{
    // The clip position's w is about -1: the sun sits at minus (x, y) on the screen.
    const vec2 sunUv = vec2(0.5 - 0.5 * shaftSun.x, 0.5 + 0.5 * shaftSun.y);
    const vec2 step = (sunUv - uv) / 16.0;
    const vec3 luma = vec3(0.299, 0.587, 0.114);
    vec3 sum = vec3(0.0);
    float kept = 1.0;
    vec2 at = uv;
    for (int i = 0; i < 16; ++i) {
        const vec4 texel = texture(scene, at);
        const float luminance = dot(texel.rgb, luma);
        if (luminance > 1e-6)
            sum += texel.rgb * (max(texel.a, 0.0) / luminance) * kept;
        kept *= shaftSteps.x;
        at += step;
    }
    const vec3 shaft = sum * shaftSteps.y * shaftSun.z;
    target0 = vec4(shaft, dot(shaft, luma));
}
