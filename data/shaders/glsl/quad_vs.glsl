#version 450
// The test sprite's corners at the depth of vertex register 2 x.
// zv: cbuffer 0 3
#include "bindings.glsl"
#include "quadCorner.glsl"
layout(std140, ZV_CBUFFER(0)) uniform SpriteVertex { vec4 spriteUnused; vec4 spriteRectangle; vec4 spriteDepth; };
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = quadCorner();
    gl_Position = vec4(spriteRectangle.xy + corner * spriteRectangle.zw, spriteDepth.x, 1.0);
}
