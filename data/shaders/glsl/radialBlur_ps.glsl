#version 450
// Sixteen samples from the pixel towards the sun, each kept by the fall-off of the one before, the
// sum weighted and scaled by the shaft strength (0 when the sun is behind the camera or far off
// the screen).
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
    vec3 sum = vec3(0.0);
    float kept = 1.0;
    vec2 at = uv;
    for (int i = 0; i < 16; ++i) {
        sum += texture(scene, at).rgb * kept;
        kept *= shaftSteps.x;
        at += step;
    }
    target0 = vec4(sum * shaftSteps.y * shaftSun.z, 1.0);
}
