#version 450
// Water over the lit scene. With t the water's thickness along the view (the scene depth behind it
// from the depth copy, less its own):
//   colour     = mix(shallowColor, deepColor, min(t x depthFade, 1)) x the sun's tint (1 under a
//                white sun);
//   normal     = the surface normal bent by the two normal-map layers (first texture) by
//                normalStrength;
//   reflection = the reflection plane's target at the pixel (when the frame gives one), else the
//                deep colour, weighted by fresnel = reflectionAmount x (1 - |n . v|)^fresnelPower;
//   specular   = the sun's tint x (n . h)^specularPower for the light from above;
//   foam       = the second texture's red x foamAmount where t is below foamDepth;
//   alpha      = min(t x depthFade + fresnel, 1), so the shore stays clear.
// zv: cbuffer 0 15
// zv: cbuffer 1 5
// zv: cbuffer 2 5
// zv: cbuffer 3 1
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: view 4
#include "bindings.glsl"
#include "geometryFramePixel.glsl"
#include "postDepth.glsl"
layout(std140, ZV_CBUFFER(1)) uniform Water {
    vec4 shallowColor;
    vec4 deepColor;
    // depthFade, fresnelPower, reflectionAmount, specularPower
    vec4 surface;
    // normalUVMul, waveScroll (2), normalStrength
    vec4 waves;
    // foamDepth, foamAmount, waveScroll2 (2)
    vec4 foam;
};
layout(std140, ZV_CBUFFER(2)) uniform WaterPass {
    vec4 sunTint;
    mat4 inverseView;
};
// x the reflection flag (its bits), y and z 1 / screen size, w how far the camera looks down.
layout(std140, ZV_CBUFFER(3)) uniform WaterScreen { vec4 screen; };
layout(ZV_VIEW(0)) uniform sampler2D normalMap;
layout(ZV_VIEW(1)) uniform sampler2D foamMap;
layout(ZV_VIEW(2)) uniform sampler2D depthCopy;
layout(ZV_VIEW(4)) uniform sampler2D reflection;
layout(location = 0) in vec3 viewPosition;
layout(location = 1) in vec3 viewNormal;
layout(location = 2) in vec4 waveUv;
layout(location = 0) out vec4 colour;
void main()
{
    const ivec2 pixel = ivec2(gl_FragCoord.xy);
    const float behind = viewDepth(texelFetch(depthCopy, pixel, 0).r, pixelProjection[2][2], pixelProjection[3][2]);
    const float thickness = max(behind - viewPosition.z, 0.0);
    const float depthShare = min(thickness * surface.x, 1.0);

    const vec2 bend = (texture(normalMap, waveUv.xy * waves.x).xy + texture(normalMap, waveUv.zw * waves.x).xy - 1.0);
    const vec3 n = normalize(normalize(viewNormal) + vec3(bend.x, 0.0, bend.y) * waves.w);
    const vec3 v = normalize(-viewPosition);
    const float fresnel = clamp(surface.z * pow(1.0 - abs(dot(n, v)), max(surface.y, 0.01)), 0.0, 1.0);

    vec3 water = mix(shallowColor.rgb, deepColor.rgb, depthShare) * sunTint.rgb / 0.18;
    const vec3 mirrored = floatBitsToInt(screen.x) != 0 ? texelFetch(reflection, pixel, 0).rgb : deepColor.rgb;
    water = mix(water, mirrored, fresnel);
    // The light from above in view space: the world's up axis through the view.
    const vec3 up = normalize(mat3(pixelView) * vec3(0.0, 1.0, 0.0));
    const vec3 h = normalize(up + v);
    water += sunTint.rgb * pow(max(dot(n, h), 0.0), max(surface.w, 1.0));
    const float foamShare = thickness < foam.x ? texture(foamMap, waveUv.xy).r * foam.y : 0.0;
    water = mix(water, vec3(1.0), clamp(foamShare, 0.0, 1.0));
    colour = vec4(water, clamp(depthShare + fresnel + foamShare, 0.0, 1.0));
}
