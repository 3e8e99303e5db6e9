#version 450
// The ambient occlusion of one texel (ssao.sd says how).
// zv: cbuffer 0 3
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: sampler 2
#include "bindings.glsl"
#include "gbuffer.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Occlusion { vec4 uRow; vec4 vRow; vec4 radius; };
layout(ZV_VIEW(0)) uniform sampler2D distances;
layout(ZV_VIEW(1)) uniform sampler2D normals;
layout(ZV_VIEW(2)) uniform sampler2D noise;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec3 ray;
layout(location = 0) out vec4 open;

const vec3 kDirections[12] = vec3[](
    vec3(0.54, 0.34, 0.77), vec3(-0.62, 0.28, 0.73), vec3(0.19, -0.71, 0.68), vec3(-0.33, -0.45, 0.83),
    vec3(0.87, -0.12, 0.48), vec3(-0.81, -0.27, 0.52), vec3(0.07, 0.93, 0.36), vec3(-0.15, 0.62, 0.77),
    vec3(0.42, 0.79, 0.45), vec3(-0.58, 0.71, 0.40), vec3(0.71, -0.61, 0.35), vec3(-0.09, -0.91, 0.40));

void main()
{
    const float z = texture(distances, uv).r;
    const vec3 p = ray * z;
    const vec3 n = gbufferUnfoldNormal(texture(normals, uv).rg);
    const vec3 turn = normalize(texelFetch(noise, ivec2(gl_FragCoord.xy) & 31, 0).rgb * 2.0 - 1.0 + vec3(1e-4));
    float hidden = 0.0;
    for (int i = 0; i < 12; ++i) {
        vec3 d = reflect(normalize(kDirections[i]), turn);
        if (dot(d, n) < 0.0)
            d = -d;
        const vec3 q = p + d * radius.x * (0.3 + 0.7 * float(i) / 11.0);
        if (q.z <= 1e-3)
            continue;
        const vec2 at = vec2(dot(vec4(q, 1.0), uRow), dot(vec4(q, 1.0), vRow)) / q.z;
        const float seen = texture(distances, at).r;
        if (seen < q.z - 0.02 * q.z)
            hidden += clamp(radius.x / max(abs(p.z - seen), 1e-4), 0.0, 1.0);
    }
    open = vec4(1.0 - hidden / 12.0, 0.0, 0.0, 1.0);
}
