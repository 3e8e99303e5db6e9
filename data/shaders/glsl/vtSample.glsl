// Sampling the virtual texture: a coordinate of the 262144-texel square is looked up through the
// indirection texture and read from the slot of the best resident page in both physical layers.
// Not an object of its own: a program that samples the virtual texture copies this text in after
// its bindings, with its own indirection and physical-layer samplers passed to the functions.
//
// Indirection entry bytes: slot column, slot row, level of the page the slot holds, and 1 when the
// entry was redirected from the detail window onto terrain ground (the page is then a terrain page
// and the coordinate is first moved from the window onto the ground around the focus).

const float kVirtualTexels = 262144.0;
const float kPageTexels = 128.0;

// The terrain coordinate a detail-window coordinate shows. focusHalf is the latched detail focus
// x 0.5. The wrap is decided per finest window page, as the window's pages were resolved.
vec2 vtWindowToTerrain(vec2 uv, vec2 focusHalf)
{
    const vec2 texel = uv * kVirtualTexels;
    const vec2 ground = (texel - vec2(65536.0, 0.0)) / 8.0;
    const vec2 corner = floor(ground / 16.0) * 16.0;
    const vec2 focus = trunc(focusHalf * 65536.0);
    const vec2 inPeriod = focus - 8192.0 * trunc(focus / 8192.0);
    const vec2 towards = inPeriod - corner;
    const vec2 shift = mix(vec2(0.0), sign(towards + 0.5) * 8192.0, greaterThanEqual(abs(towards), vec2(4096.0)));
    return (ground + shift + (focus - inPeriod)) / kVirtualTexels;
}

// The page level a mip of the indirection texture holds: mip m is level 11 - m.
int vtLevelOfMip(int mip)
{
    return 11 - mip;
}

// The mip of the indirection texture for a pixel's footprint of texels (coarser for minified pages).
int vtMipOfFootprint(float footprint)
{
    return clamp(int(floor(log2(max(footprint, 1.0)))), 0, 11);
}

// The footprint of a pixel in texels of the virtual texture.
float vtFootprintOf(vec2 uv)
{
    const vec2 texels = uv * kVirtualTexels;
    return max(length(dFdx(texels)), length(dFdy(texels)));
}

// The mip of the indirection texture for the footprint of a pixel.
int vtMipOf(vec2 uv)
{
    return vtMipOfFootprint(vtFootprintOf(uv));
}

// The physical-texture coordinate of uv at a mip of the indirection texture; slotColumns is 64 for
// the large cache, 32 for the small one.
vec2 vtPhysicalAt(sampler2D indirection, vec2 uv, int mip, vec2 focusHalf, float slotColumns)
{
    const int side = 1 << vtLevelOfMip(mip);
    const ivec2 page = clamp(ivec2(floor(uv * float(side))), ivec2(0), ivec2(side - 1));
    const uvec4 entry = uvec4(round(texelFetch(indirection, page, mip) * 255.0));
    const vec2 at = entry.w != 0u ? vtWindowToTerrain(uv, focusHalf) : uv;
    const vec2 within = clamp(fract(at * float(1u << entry.z)) * kPageTexels, vec2(0.5), vec2(kPageTexels - 0.5));
    return (vec2(entry.xy) * kPageTexels + within) / (slotColumns * kPageTexels);
}
