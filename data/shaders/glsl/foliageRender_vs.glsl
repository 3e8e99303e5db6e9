#version 450
// The grass of one type, instanced: the model vertex turned about the vertical by the instance's
// seed, scaled within the type's range, swayed by its height, then placed at the instance's view
// position.
// zv: input POSITION 0 0
// zv: input EXTRA 0 1
// zv: input INSTANCE 0 2
// zv: input TINT 0 3
// zv: input LIGHTING 0 4
// zv: cbuffer 0 10
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform FoliageDraw {
    mat4 drawView;
    mat4 drawProjection;
    // x the vertex count, y the animation time, zw the smallest and largest scale.
    vec4 drawCountTimeScale;
    vec4 drawAtlasRectangle;
};
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 extra;
layout(location = 2) in vec4 instance;
layout(location = 3) in vec4 tint;
layout(location = 4) in vec4 lighting;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec3 colour;
layout(location = 2) out vec3 viewNormal;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const float seed = instance.w;
    const float angle = seed * 6.2831853;
    const float scale = mix(drawCountTimeScale.z, drawCountTimeScale.w, fract(seed * 7.0));
    const vec3 turned = vec3(position.x * cos(angle) - position.z * sin(angle), position.y,
                             position.x * sin(angle) + position.z * cos(angle));
    const float sway = sin(drawCountTimeScale.y * 1.7 + seed * 40.0) * 0.08 * max(extra.w, 0.0);
    const vec3 offset = (turned + vec3(sway, 0.0, sway * 0.5)) * scale;
    const vec3 viewPosition = instance.xyz + mat3(drawView) * offset;
    uv = mix(drawAtlasRectangle.xy, drawAtlasRectangle.zw, vec2(position.w, extra.x));
    colour = tint.rgb;
    viewNormal = lighting.xyz;
    gl_Position = drawProjection * vec4(viewPosition, 1.0);
}
