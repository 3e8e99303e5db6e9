#version 450
// The lit scene fogged and the particles laid over it, as one premultiplied colour the blend puts
// over the scene: (scene x (1 - particle alpha) + particles) x (1 - fog) + fog colour x fog. The
// fog amount on geometry is 1 - exp(-t x (distance - start)), at most (1 - the sky density): the
// farthest geometry keeps that much of its colour's share. The sky (depth 1) draws its own haze
// and takes no fog here.
// zv: cbuffer 0 3
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
#include "postDepth.glsl"
layout(std140, ZV_CBUFFER(0)) uniform CombinePixel {
    vec4 combineDepthTerms;
    vec4 combineFog;
    vec4 combineFogColour;
};
layout(ZV_VIEW(0)) uniform sampler2D particles;
layout(ZV_VIEW(1)) uniform sampler2D sceneDepth;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 combined;
void main()
{
    const vec4 particle = texture(particles, uv);
    const float depth = texture(sceneDepth, uv).r;
    float fog = 0.0;
    if (depth < 1.0) {
        // combineFog.z / combineFog.w is -t.
        const float density = combineFog.w > 0.0 ? -combineFog.z / combineFog.w : 0.0;
        const float distance = abs(viewDepth(depth, combineDepthTerms.x, combineDepthTerms.y));
        fog = min(1.0 - exp(-density * max(distance - combineFog.y, 0.0)), combineFog.x);
    }
    fog = clamp(fog, 0.0, 1.0);
    combined = vec4(particle.rgb * (1.0 - fog) + combineFogColour.rgb * fog,
                    1.0 - (1.0 - clamp(particle.a, 0.0, 1.0)) * (1.0 - fog));
}
