#version 450
// The entry of the page's parent, read from the parent level's mip.
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D indirection;
layout(location = 0) flat in vec3 mipAndOrigin;
layout(location = 0) out vec4 target0;
void main()
{
    const ivec2 page = ivec2(mipAndOrigin.yz) + ivec2(gl_FragCoord.xy);
    target0 = texelFetch(indirection, page >> 1, int(mipAndOrigin.x));
}
