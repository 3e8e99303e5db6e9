// The page-request texel of a virtual-texture coordinate: the page the pixel's footprint needs,
// as x low byte, y low byte, the high nibbles of x and y, then the level (red, green, blue, alpha
// of an 8-bit target; read back as one little-endian 32-bit value). A program includes it after
// vtSample.glsl.
// The request pass draws at a quarter of the frame's size or less: a request pixel spans four or
// more of the frame's pixels across, and the request names the page the frame's own pixels sample,
// two levels finer than the request pixel's footprint alone would pick (without it, ground past the
// nearest pages' rows asked for coarse stored pages only, which the block renderer's decals never
// reach).
const float kRequestPixelsPerFramePixel = 0.25;
vec4 vtRequestTexel(vec2 virtualUv)
{
    const int level = vtLevelOfMip(vtMipOfFootprint(vtFootprintOf(virtualUv) * kRequestPixelsPerFramePixel));
    const int side = 1 << level;
    const uvec2 page = uvec2(clamp(ivec2(floor(virtualUv * float(side))), ivec2(0), ivec2(side - 1)));
    const uvec4 bytes = uvec4(page & 255u, (page.x >> 8 & 15u) | (page.y >> 8 & 15u) << 4, uint(level));
    return vec4(bytes) / 255.0;
}
