#version 450
// The streak texture tinted by the streak colour; the blend adds it.
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform StreakPixel { vec4 streakColour; vec4 streakSpritePixel; };
layout(ZV_VIEW(0)) uniform sampler2D streak;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = vec4(texture(streak, uv).rgb * streakColour.rgb, 0.0);
}
