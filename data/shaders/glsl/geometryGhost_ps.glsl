#version 450
// The ghost rider into the G-buffers: the tint of its override multipliers (rgb, and a its
// opacity) through an ordered 4 x 4 screen-door pattern, since the G-buffers do not blend. A tint
// never written (all zero) shows as a half-opaque grey.
// zv: cbuffer 1 1
// zv: discards
#include "bindings.glsl"
#include "gbuffer.glsl"
layout(std140, ZV_CBUFFER(1)) uniform Ghost { vec4 ghostTint; };
layout(location = 0) in vec3 viewNormal;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 gbuffer0;
layout(location = 1) out vec4 gbuffer1;
const float kScreenDoor[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0,
                                        3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
void main()
{
    const vec4 tint = dot(ghostTint, ghostTint) > 0.0 ? ghostTint : vec4(0.5);
    const ivec2 cell = ivec2(gl_FragCoord.xy) & 3;
    if (tint.a * 16.0 <= kScreenDoor[cell.y * 4 + cell.x])
        discard;
    GBufferSurface surface;
    surface.albedo = tint.rgb;
    surface.specular = 0.5;
    surface.normal = normalize(viewNormal);
    surface.gloss = 0.6;
    surface.kind = kLightingGhost;
    gbufferEncode(surface, gbuffer0, gbuffer1);
}
