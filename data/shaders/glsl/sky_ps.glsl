#version 450
// The sky dome. With e the sine of a direction's elevation above the horizon line (moved by
// horizonLevel):
//   dome     = horizon colour to middle colour over e in [0, horizonHeight] (the curve sharpened by
//              horizonRamp), then middle to zenith colour up to e = 1; ground colour below the
//              line, reached within a short band;
//   clouds   = two layers of the first and second textures (alpha the cover) projected onto a
//              plane above the camera, scaled by skyUvMul and skyUvMul2, moved by cloudUVOffset,
//              blended by cloudAlpha and faded out towards the horizon below skyTexFadeOffset;
//              lit by the sky and the sun: cloudColMul (0 to 1) takes them from the darkest of the
//              three sky colours (channel by channel) to a white the brightest one tints, the
//              texture's grey shading them within that span, so that they stand out against the
//              blue above the horizon;
//   stars    = the third texture times starColMul, lifting the sky towards its brightest colour,
//              under the clouds and faded like them;
//   sun      = a disc in satelliteColor around the sun vector, its angular radius 0.0004 /
//              satelliteUVMul (the sun's picture scale: a smaller scale draws a larger disc), and
//              a glare of radius satelliteGlareRadius falling off by satelliteGlareRamp in the sun
//              colour, weakened by satelliteGlareTransparency;
//   fog      = the fog colour over the band of the horizon (|e| below 0.15), as strong as the fog's
//              sky density (the fourth component of fogColor).
// The alpha is the light of the open sky (the luminance of its colour where no cloud covers it),
// which the light shafts take; what later stands before the sky (matte meshes, particles) lowers it.
// zv: cbuffer 0 15
// zv: cbuffer 1 11
// zv: cbuffer 2 1
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: sampler 2
#include "bindings.glsl"
#include "geometryFramePixel.glsl"
layout(std140, ZV_CBUFFER(1)) uniform Sky {
    vec4 zenithColor;
    vec4 middleColor;
    vec4 horizonColor;
    vec4 groundColor;
    // horizonRamp, horizonHeight, horizonLevel, skyTexFadeOffset
    vec4 horizonShape;
    // skyUvMul, skyUvMul2, skyUvMulStars, cloudAlpha
    vec4 layerScale;
    // cloudColMul, starColMul, satelliteUVMul
    vec4 layerColour;
    vec4 satelliteColor;
    vec4 fogColor;
    // satelliteGlareRadius, satelliteGlareRamp, satelliteGlareTransparency
    vec4 glare;
    vec4 sunColour;
};
layout(std140, ZV_CBUFFER(2)) uniform SkyDraw { vec4 cloudUVOffset; };
layout(ZV_VIEW(0)) uniform sampler2D clouds;
layout(ZV_VIEW(1)) uniform sampler2D clouds2;
layout(ZV_VIEW(2)) uniform sampler2D stars;
layout(location = 0) in vec3 worldDirection;
layout(location = 1) in vec3 viewDirection;
layout(location = 2) in vec2 uv;
layout(location = 0) out vec4 colour;

vec3 dome(float e)
{
    if (e < 0.0)
        return mix(horizonColor.rgb, groundColor.rgb, clamp(-e * 10.0, 0.0, 1.0));
    const float height = max(horizonShape.y, 1e-3);
    if (e < height)
        return mix(horizonColor.rgb, middleColor.rgb, pow(e / height, max(horizonShape.x, 1e-3)));
    return mix(middleColor.rgb, zenithColor.rgb, clamp((e - height) / max(1.0 - height, 1e-3), 0.0, 1.0));
}

void main()
{
    const vec3 direction = normalize(worldDirection);
    const float e = direction.y - horizonShape.z;
    vec3 sky = dome(e);

    // The cloud plane: directions near the horizon reach it far away.
    const vec2 plane = direction.xz / max(direction.y, 0.05);
    const float fade = clamp((direction.y - horizonShape.w) * 6.0, 0.0, 1.0);
    const vec3 darkest = min(min(zenithColor.rgb, middleColor.rgb), horizonColor.rgb);
    const vec3 brightest = max(max(zenithColor.rgb, middleColor.rgb), horizonColor.rgb);
    const float starLight = clamp(texture(stars, plane * layerScale.z).r * layerColour.y * fade, 0.0, 1.0);
    sky = mix(sky, brightest, starLight);
    const vec4 near = texture(clouds, plane * layerScale.x + cloudUVOffset.xy);
    const vec4 far = texture(clouds2, plane * layerScale.y + cloudUVOffset.xy * 0.5);
    const float cover = clamp(max(near.a, far.a) * layerScale.w * fade, 0.0, 1.0);
    const float shade = clamp((near.r + far.r) * 0.5, 0.0, 1.0) * clamp(layerColour.x, 0.0, 1.0);
    const vec3 litCloud = mix(brightest, vec3(1.0), 0.7);
    sky = mix(sky, mix(darkest, litCloud, shade), cover);

    // The sun vector is zero until a sun has been placed.
    const vec3 toSun = pixelSunTexel.xyz;
    if (dot(toSun, toSun) > 1e-8) {
        const float angle = acos(clamp(dot(normalize(viewDirection), normalize(toSun)), -1.0, 1.0));
        const float size = 0.0004 / max(layerColour.z, 1e-4);
        sky += satelliteColor.rgb * (1.0 - smoothstep(size * 0.9, size, angle)) * (1.0 - cover);
        const float reach = clamp(1.0 - angle / max(glare.x, 1e-4), 0.0, 1.0);
        sky += sunColour.rgb * pow(reach, max(glare.y, 1e-3)) * (1.0 - clamp(glare.z, 0.0, 1.0));
    }

    sky = mix(sky, fogColor.rgb, (1.0 - smoothstep(0.0, 0.15, abs(e))) * clamp(fogColor.a, 0.0, 1.0));
    colour = vec4(sky, dot(sky, vec3(0.299, 0.587, 0.114)) * (1.0 - cover));
}
