#version 450
// A transparent mesh over the lit scene, from the post-mesh block (layout 2):
//   colour = first texture x diffuseColor x the ambient light (1.5 x the sky's ambient + 0.3 x the
//            sun), plus the second texture's red x emissive (glowing parts);
//   alpha  = the texture's and diffuseColor's alpha, faded out where the scene behind (the depth
//            copy) comes within softDepth of the surface;
//   fog    = f = 1 - exp(k x max(z - fogStartDist, 0)) with k = register 5 z (negative) and z the
//            view depth; the colour moves to the fog colour by f x (1 - fogSkyDensity).
// zv: cbuffer 1 2
// zv: cbuffer 2 7
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: sampler 2
// zv: view 4
#include "bindings.glsl"
#include "postDepth.glsl"
layout(std140, ZV_CBUFFER(1)) uniform Material {
    vec4 diffuseColor;
    // emissive, softDepth
    vec4 extra;
};
layout(std140, ZV_CBUFFER(2)) uniform Post {
    mat4 inverseView;
    vec4 ambient;
    // P22, P32, the fog's k, fogStartDist
    vec4 depthFog;
    // fogColor, 1 - fogSkyDensity
    vec4 fogColourShare;
};
layout(ZV_VIEW(1)) uniform sampler2D picture;
layout(ZV_VIEW(2)) uniform sampler2D glow;
layout(ZV_VIEW(4)) uniform sampler2D depthCopy;
layout(location = 0) in vec3 viewPosition;
layout(location = 1) in vec3 viewNormal;
layout(location = 2) in vec2 uv;
layout(location = 0) out vec4 colour;
void main()
{
    const vec4 texel = texture(picture, uv) * diffuseColor;
    vec3 lit = texel.rgb * ambient.rgb + texture(glow, uv).r * extra.x * texel.rgb;
    const float behind = viewDepth(texelFetch(depthCopy, ivec2(gl_FragCoord.xy), 0).r, depthFog.x, depthFog.y);
    const float soft = extra.y > 0.0 ? clamp((behind - viewPosition.z) / extra.y, 0.0, 1.0) : 1.0;
    const float f = 1.0 - exp(depthFog.z * max(viewPosition.z - depthFog.w, 0.0));
    lit = mix(lit, fogColourShare.rgb, clamp(f, 0.0, 1.0) * fogColourShare.w);
    colour = vec4(lit, clamp(texel.a * soft, 0.0, 1.0));
}
