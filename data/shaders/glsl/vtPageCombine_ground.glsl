#version 450
// The ground of a composed page: detail material A on flat ground, B on slopes, shaded by the
// slope of the height samples, under the blend layers where they cover it.
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: sampler 2
// zv: view 3
// zv: sampler 3
// zv: view 4
// zv: sampler 4
// zv: view 5
// zv: sampler 5
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D blend0;
layout(ZV_VIEW(1)) uniform sampler2D blend1;
layout(ZV_VIEW(2)) uniform sampler2D coverage;
layout(ZV_VIEW(3)) uniform sampler2D heights;
layout(ZV_VIEW(4)) uniform sampler2D detailB;
layout(ZV_VIEW(5)) uniform sampler2D detailA;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 sampleUv;
layout(location = 2) in vec2 groundUv;
layout(location = 3) flat in float groundScale;
layout(location = 0) out vec4 target0;
layout(location = 1) out vec4 target1;

// Terrain heights span 16 bits over this many terrain texels of rise, for the slope.
const float kRisePerUnit = 4096.0;
// The detail materials repeat every 512 terrain texels.
const float kDetailRepeat = 128.0;

void main()
{
    const vec2 step = vec2(1.0 / 146.0);
    const float left = texture(heights, sampleUv - vec2(step.x, 0.0)).r;
    const float right = texture(heights, sampleUv + vec2(step.x, 0.0)).r;
    const float up = texture(heights, sampleUv - vec2(0.0, step.y)).r;
    const float down = texture(heights, sampleUv + vec2(0.0, step.y)).r;
    // Samples lie 8 terrain texels apart.
    const vec2 gradient = vec2(right - left, down - up) * kRisePerUnit / 16.0;
    const float steep = clamp(length(gradient), 0.0, 1.0);
    const vec3 normal = normalize(vec3(-gradient, 1.0));
    const float shade = 0.55 + 0.45 * clamp(dot(normal, normalize(vec3(-0.4, -0.5, 0.77))), 0.0, 1.0);
    const vec2 detailUv = groundUv * kDetailRepeat;
    const vec4 ground = mix(texture(detailA, detailUv), texture(detailB, detailUv), steep);
    const vec4 cover = texture(coverage, uv);
    target0 = mix(vec4(ground.rgb * shade, 1.0), texture(blend0, uv), cover.r);
    target1 = mix(vec4(0.5, 0.5, 1.0, 1.0), texture(blend1, uv), cover.g);
}
