#version 450
// One direction of the depth-aware blur (bilateralBlur.sd says how).
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Blur { vec4 step; vec4 lines; };
layout(ZV_VIEW(0)) uniform sampler2D source;
layout(ZV_VIEW(1)) uniform sampler2D distances;
layout(location = 0) out vec4 blurred;
void main()
{
    const ivec2 last = textureSize(source, 0) - 1;
    const ivec2 centre = ivec2(gl_FragCoord.xy);
    const float z = max(texelFetch(distances, centre, 0).r, 1e-4);
    float sum = 0.0, weights = 0.0;
    for (int i = -4; i <= 4; ++i) {
        const ivec2 at = clamp(centre + ivec2(round(step.xy * float(i))), ivec2(0), last);
        const float apart = 1000.0 * abs(texelFetch(distances, at, 0).r - z) / z;
        const float w = clamp(lines.x + lines.y * apart, 0.0, 1.0) *
                        clamp(lines.z + lines.w * abs(float(i)) / 4.0, 0.0, 1.0);
        sum += texelFetch(source, at, 0).r * w;
        weights += w;
    }
    blurred = vec4(weights > 0.0 ? sum / weights : texelFetch(source, centre, 0).r, 0.0, 0.0, 1.0);
}
