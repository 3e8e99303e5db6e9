#version 450
// Both layers of the virtual texture at the pixel's coordinate, through the indirection texture.
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: sampler 2
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D indirection;
layout(ZV_VIEW(1)) uniform sampler2D layer0;
layout(ZV_VIEW(2)) uniform sampler2D layer1;
layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 constants;
layout(location = 0) out vec4 target0;
layout(location = 1) out vec4 target1;
#include "vtSample.glsl"
void main()
{
    // Texel for texel: the view shows the pages as stored, whatever sampler the layers carry.
    const vec2 at = vtPhysicalAt(indirection, uv, vtMipOf(uv), constants.xy, constants.z);
    const ivec2 texel = ivec2(at * vec2(textureSize(layer0, 0)));
    target0 = texelFetch(layer0, texel, 0);
    target1 = texelFetch(layer1, texel, 0);
}
