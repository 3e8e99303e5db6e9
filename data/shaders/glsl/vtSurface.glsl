// A G-buffer surface read from the virtual texture: layer 0 holds the albedo, layer 1 the
// specular intensity (red) and the glossiness (green). A program includes it after its bindings
// and gbuffer.glsl, with the virtual-texture textures bound to views 0, 1 and 2 (the indirection
// texture and the two physical layers).
layout(ZV_VIEW(0)) uniform sampler2D indirection;
layout(ZV_VIEW(1)) uniform sampler2D layer0;
layout(ZV_VIEW(2)) uniform sampler2D layer1;
#include "vtSample.glsl"

// focusHalf: the latched detail focus x 0.5 (for pages redirected from the detail window).
GBufferSurface vtSurfaceAt(vec2 virtualUv, vec2 focusHalf, vec3 normal)
{
    const float slotColumns = float(textureSize(layer0, 0).x) / kPageTexels;
    const vec2 at = vtPhysicalAt(indirection, virtualUv, vtMipOf(virtualUv), focusHalf, slotColumns);
    const vec4 texel0 = textureLod(layer0, at, 0.0);
    const vec4 texel1 = textureLod(layer1, at, 0.0);
    GBufferSurface surface;
    surface.albedo = texel0.rgb;
    surface.specular = texel1.r;
    surface.normal = normalize(normal);
    surface.gloss = texel1.g;
    surface.kind = kLightingStandard;
    return surface;
}
