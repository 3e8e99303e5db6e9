#version 450
// The deferred lighting of one run of screen tiles, POINTS point lights and SPOTS spot lights (0-5
// each), with the ambient occlusion when SSAO is 1. For a pixel of the G-buffers at view position p
// with normal n, albedo a, specular intensity s and glossiness g:
//   ambient  = mid - half x dot(n, up): the top colour A facing up, the bottom colour B facing
//              down (mid = (A + B) / 2, half = (B - A) / 2, up the world's up axis in view space),
//              times the occlusion mix(1, o, min(strength / 5, 1)) with SSAO;
//   sun      = max(dot(n, l), 0) x sun colour x shadow x cloud, l = -sun direction (the direction
//              the sunlight travels); the shadow from the first cascade whose map holds p, 1
//              where none does (and with the filter -1); cloud = mix(1, c,
//              density) with c the red of the cloud texture at world x and z (through K);
//   local    = per light max(dot(n, l), 0) x colour x (1 - d / radius)^2, a spot also times its
//              projected texture and its shadow map (compared at the light's view distance times
//              the depth scale) when its shadow matrix gives w > 0;
//   specular = s x (h . n)^(2 + 254 g) per light facing the surface, h the half vector to the camera;
//   colour   = a x (ambient + sun + local) + specular. Foliage takes |dot(n, l)| (lit through
//   from behind), ghosts half the lit colour plus half the albedo, unlit the albedo as it is.
// Pixels of depth 1 (nothing drawn) stay black for the sky. The alpha is the light of the open sky
// behind the pixel, which the light shafts take: 0 wherever something stands.
// zv: cbuffer 0 24
// zv: cbuffer 1 47
// zv: view 0
// zv: view 1
// zv: view 2
// zv: view 3
// zv: sampler 3
// zv: view 4
// zv: sampler 4
// zv: view 6
// zv: sampler 6
// zv: view 7
// zv: sampler 7
// zv: view 8
// zv: sampler 8
// zv: view 9
// zv: sampler 9
// zv: view 10
// zv: sampler 10
// zv: view 11
// zv: sampler 11
// zv: view 12
// zv: sampler 12
// zv: view 13
// zv: sampler 13
// zv: view 14
// zv: sampler 14
// zv: view 15
// zv: sampler 15
// zv: view 16
#include "bindings.glsl"
#include "gbuffer.glsl"

struct SpotLight {
    vec4 colour;
    vec4 positionRadius;
    vec4 shadowRows[4];
    vec4 shadowValues;
};
struct PointLight {
    vec4 colour;
    vec4 positionRadius;
};

layout(std140, ZV_CBUFFER(0)) uniform Lighting {
    vec4 ambientMid;       // xyz (A + B) / 2, w P[2][2]
    vec4 ambientHalf;      // xyz (B - A) / 2, w P[3][2]
    vec4 upCloud;          // xyz world up in view space, w cloud shadow density
    vec4 cloudU;           // view position to the cloud texture's u
    vec4 cloudV;           // and v
    vec4 cascadeColumns[12];
    vec4 sunDirection;     // w shadow filter (-1 none)
    vec4 sunColour;        // w occlusion strength
    vec4 cascadeVectors[4];
    vec4 shadowTexels;
};
layout(std140, ZV_CBUFFER(1)) uniform Run {
    SpotLight spots[5];
    vec4 unused;
    PointLight points[5];
    ivec4 counts;
};

layout(ZV_VIEW(0)) uniform sampler2D sceneDepth;
layout(ZV_VIEW(1)) uniform sampler2D gbuffer0;
layout(ZV_VIEW(2)) uniform sampler2D gbuffer1;
layout(ZV_VIEW(3)) uniform sampler2DShadow cascadeAtlas;
layout(ZV_VIEW(4)) uniform sampler2D cloudTexture;
layout(ZV_VIEW(6)) uniform sampler2DShadow spotShadows[5];
layout(ZV_VIEW(11)) uniform sampler2D spotTextures[5];
layout(ZV_VIEW(16)) uniform sampler2D occlusion;

layout(location = 0) in vec3 ray;
layout(location = 0) out vec4 lit;

float lightingSpecular(vec3 n, vec3 l, vec3 toEye, GBufferSurface surface)
{
    const vec3 h = normalize(l + toEye);
    const float facing = dot(n, l) > 0.0 ? 1.0 : 0.0;
    return facing * surface.specular * pow(max(dot(n, h), 0.0), 2.0 + 254.0 * surface.gloss);
}

float lightingFacing(vec3 n, vec3 l, int kind)
{
    const float facing = dot(n, l);
    return kind == kLightingFoliage ? abs(facing) : max(facing, 0.0);
}

// The first cascade whose map holds the point (its coordinates inside the map, inset by a texel,
// and its depth within the lookup camera's range) answers; the cascades are stacked in the atlas
// from the top, a quarter each.
float sunShadow(vec3 p)
{
    if (sunDirection.w < 0.0)
        return 1.0;
    const vec4 at = vec4(p, 1.0);
    const float texel = shadowTexels.y;
    for (int k = 0; k < 4; ++k) {
        const vec3 q = vec3(dot(at, cascadeColumns[k * 3]), dot(at, cascadeColumns[k * 3 + 1]),
                            dot(at, cascadeColumns[k * 3 + 2]));
        if (all(greaterThanEqual(q.xy, vec2(texel))) && all(lessThanEqual(q.xy, vec2(1.0 - texel))) && q.z >= 0.0 &&
            q.z <= 1.0)
            return texture(cascadeAtlas, vec3(q.x, (q.y + float(k)) * 0.25, q.z));
    }
    return 1.0;
}

void main()
{
    const ivec2 pixel = ivec2(gl_FragCoord.xy);
    const float depth = texelFetch(sceneDepth, pixel, 0).r;
    if (depth >= 1.0) {
        lit = vec4(0.0);
        return;
    }
    const GBufferSurface surface = gbufferDecode(texelFetch(gbuffer0, pixel, 0), texelFetch(gbuffer1, pixel, 0));
    if (surface.kind == kLightingUnlit) {
        lit = vec4(surface.albedo, 0.0);
        return;
    }
    const float z = ambientHalf.w / (depth - ambientMid.w);
    const vec3 p = ray * z;
    const vec3 n = surface.normal;
    const vec3 toEye = normalize(-p);

    vec3 ambient = ambientMid.xyz - ambientHalf.xyz * dot(n, upCloud.xyz);
#if SSAO
    const float o = texelFetch(occlusion, pixel / 2, 0).r;
    ambient *= mix(1.0, o, min(sunColour.w / 5.0, 1.0));
#endif
    vec3 diffuse = ambient;
    vec3 specular = vec3(0.0);

    const float sunLength = length(sunDirection.xyz);
    const vec3 toSun = sunLength > 0.0 ? -sunDirection.xyz / sunLength : vec3(0.0);
    const vec4 at = vec4(p, 1.0);
    const float cloud = mix(1.0, texture(cloudTexture, vec2(dot(at, cloudU), dot(at, cloudV))).r, upCloud.w);
    const float sunLight = sunShadow(p) * cloud;
    diffuse += lightingFacing(n, toSun, surface.kind) * sunColour.rgb * sunLight;
    specular += lightingSpecular(n, toSun, toEye, surface) * sunColour.rgb * sunLight;

#if POINTS > 0
    for (int i = 0; i < POINTS; ++i) {
        const vec3 toLight = points[i].positionRadius.xyz - p;
        const float d = length(toLight);
        const vec3 l = toLight / max(d, 1e-6);
        const float fall = clamp(1.0 - d / max(points[i].positionRadius.w, 1e-6), 0.0, 1.0);
        const vec3 light = points[i].colour.rgb * fall * fall;
        diffuse += lightingFacing(n, l, surface.kind) * light;
        specular += lightingSpecular(n, l, toEye, surface) * light;
    }
#endif
#if SPOTS > 0
    for (int i = 0; i < SPOTS; ++i) {
        const vec3 toLight = spots[i].positionRadius.xyz - p;
        const float d = length(toLight);
        const vec3 l = toLight / max(d, 1e-6);
        const float fall = clamp(1.0 - d / max(spots[i].positionRadius.w, 1e-6), 0.0, 1.0);
        vec3 light = spots[i].colour.rgb * fall * fall;
        const vec4 q = p.x * spots[i].shadowRows[0] + p.y * spots[i].shadowRows[1] + p.z * spots[i].shadowRows[2] +
                       spots[i].shadowRows[3];
        if (q.w > 0.0) {
            // The map holds the light's view distance times the depth scale plus the bias.
            const vec2 s = q.xy / q.w;
            light *= texture(spotTextures[i], s).rgb;
            light *= texture(spotShadows[i], vec3(s, q.w * spots[i].shadowValues.x));
        }
        diffuse += lightingFacing(n, l, surface.kind) * light;
        specular += lightingSpecular(n, l, toEye, surface) * light;
    }
#endif

    vec3 colour = surface.albedo * diffuse + specular;
    if (surface.kind == kLightingGhost)
        colour = colour * 0.5 + surface.albedo * 0.5;
    lit = vec4(colour, 0.0);
}
