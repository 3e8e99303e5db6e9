#version 450
// An object-kind decal vertex: its position from the block centre into the page's clip space, its
// texture coordinates the batch's linear map of the position, scaled by the material's.
// zv: input POSITION 0 0
// zv: input WEIGHTS 0 1
// zv: cbuffer 0 3
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform DecalVertex { vec4 placement; vec4 scale; vec4 transform; };
layout(location = 0) in vec2 position;
layout(location = 1) in float weights;
layout(location = 0) out vec2 uv;
layout(location = 1) out float weight;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 page = (position - placement.zw) * scale.x / 128.0;
    const vec2 mapped = scale.yz + position.x * transform.xz + position.y * transform.yw;
    uv = mapped * placement.xy;
    weight = weights;
    gl_Position = vec4(page.x * 2.0 - 1.0, 1.0 - page.y * 2.0, 0.0, 1.0);
}
