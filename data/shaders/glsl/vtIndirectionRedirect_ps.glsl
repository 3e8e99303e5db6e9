#version 450
// A window page's entry: the entry of the terrain page three levels finer that its ground lies on.
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D indirection;
layout(location = 0) flat in vec3 windowMipAndFocus;
layout(location = 0) out vec4 target0;

// Ground of a window axis (terrain texels) moved by whole 8192-texel periods to lie within 4096
// of the focus' place in its period; focus is the focus in terrain texels.
int wrapAxis(int ground, int focus)
{
    const int inPeriod = focus < 0 ? -((-focus) % 8192) : focus % 8192;
    if (abs(inPeriod - ground) >= 4096)
        ground += inPeriod - ground >= 0 ? 8192 : -8192;
    return ground + (focus - inPeriod);
}

void main()
{
    const int mip = int(windowMipAndFocus.x);
    const int level = 11 - mip;
    const ivec2 page = ivec2(gl_FragCoord.xy) + ivec2((1 << level) / 4, 0);
    const int texelsPerPage = (1 << mip) * 128;
    const ivec2 focus = ivec2(windowMipAndFocus.yz * 65536.0);
    const ivec2 ground = ivec2(wrapAxis((page.x * texelsPerPage - 65536) / 8, focus.x),
                               wrapAxis(page.y * texelsPerPage / 8, focus.y));
    vec4 entry;
    if (any(lessThan(ground, ivec2(0))) || any(greaterThanEqual(ground, ivec2(65536))))
        entry = texelFetch(indirection, ivec2(0), 11);
    else
        entry = texelFetch(indirection, ground / (texelsPerPage / 8), mip - 3);
    target0 = vec4(entry.xyz, 1.0 / 255.0);
}
