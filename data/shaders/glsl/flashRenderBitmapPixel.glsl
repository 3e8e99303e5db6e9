// What the bitmap programs of the menus share: the pixel constants of a menu draw, the mask's
// coverage in view 0, the first image in view 1, the image coordinate in and the colour out
// (after bindings.glsl).
layout(std140, ZV_CBUFFER(1)) uniform MenuDrawPixel
{
    vec4 colourMultiply;
    vec4 colourAdd;
    vec4 glyph;        // x distance threshold, y edge smoothing
    vec4 filterColour; // rgb, a the filter's alpha
    vec4 filterBlur;   // x, y blur, z strength / 2
    ivec4 fillMode;
};
layout(ZV_VIEW(0)) uniform sampler2D maskCoverage;
layout(ZV_VIEW(1)) uniform sampler2D image0;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
float coverage()
{
    const ivec2 last = textureSize(maskCoverage, 0) - 1;
    return texelFetch(maskCoverage, clamp(ivec2(gl_FragCoord.xy), ivec2(0), last), 0).r;
}
