// Edge smoothing of a finished image, one pass. Before including it a program defines
// ZV_SMOOTH_STEPS (how far along an edge it searches), ZV_SMOOTH_EDGE and ZV_SMOOTH_FLOOR (the
// relative and absolute contrast below which a pixel is left alone) and ZV_SMOOTH_SUBPIXEL (how
// much single-pixel detail is softened).
//
// A pixel whose brightness differs enough from its four neighbours lies on an edge. The edge runs
// along the axis across which brightness changes least; the program walks along it both ways on
// the line between this pixel's row and its neighbour's, until the brightness there leaves the
// edge's mean. The end nearer to the pixel decides how far the pixel is pulled across the edge
// (half a pixel at an end, nothing in the middle of a long edge): the result mixes the pixel with
// its neighbour across the edge by that much. Every read is at a texel centre inside the image, so
// the image's own filter and address modes do not matter.
layout(std140, ZV_CBUFFER(0)) uniform SmoothPixel {
    vec4 unusedTint;
    // zw: one texel of the image (1 / width, 1 / height).
    vec4 texel;
};
layout(ZV_VIEW(0)) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;

float smoothLuma(vec3 colour)
{
    return dot(colour, vec3(0.299, 0.587, 0.114));
}

vec4 texelAt(vec2 at)
{
    const vec2 inset = 0.5 * texel.zw;
    return textureLod(image, clamp(at, inset, 1.0 - inset), 0.0);
}

float lumaAt(vec2 at)
{
    return smoothLuma(texelAt(at).rgb);
}

// The search takes single texels first, longer strides further out.
float strideOf(int hop)
{
    return hop < 4 ? 1.0 : hop < 8 ? 2.0 : 4.0;
}

void main()
{
    const vec2 t = texel.zw;
    const vec4 centre = texelAt(uv);
    const float m = smoothLuma(centre.rgb);
    const float n = lumaAt(uv + vec2(0.0, -t.y));
    const float s = lumaAt(uv + vec2(0.0, t.y));
    const float w = lumaAt(uv + vec2(-t.x, 0.0));
    const float e = lumaAt(uv + vec2(t.x, 0.0));
    const float highest = max(m, max(max(n, s), max(w, e)));
    const float lowest = min(m, min(min(n, s), min(w, e)));
    const float range = highest - lowest;
    if (range < max(ZV_SMOOTH_FLOOR, highest * ZV_SMOOTH_EDGE)) {
        target0 = centre;
        return;
    }
    const float nw = lumaAt(uv + vec2(-t.x, -t.y));
    const float ne = lumaAt(uv + vec2(t.x, -t.y));
    const float sw = lumaAt(uv + vec2(-t.x, t.y));
    const float se = lumaAt(uv + vec2(t.x, t.y));
    // A horizontal edge changes brightness from row to row.
    const float rowChange = 2.0 * abs(n + s - 2.0 * m) + abs(nw + sw - 2.0 * w) + abs(ne + se - 2.0 * e);
    const float columnChange = 2.0 * abs(w + e - 2.0 * m) + abs(nw + ne - 2.0 * n) + abs(sw + se - 2.0 * s);
    const bool horizontal = rowChange >= columnChange;
    const float before = horizontal ? n : w;
    const float after = horizontal ? s : e;
    const bool towardBefore = abs(before - m) >= abs(after - m);
    const float across = (horizontal ? t.y : t.x) * (towardBefore ? -1.0 : 1.0);
    const float edgeLuma = 0.5 * (m + (towardBefore ? before : after));
    const float gradient = 0.25 * max(abs(before - m), abs(after - m));

    // The search reads both rows (or columns) beside the edge and takes their mean.
    const vec2 crossing = horizontal ? vec2(0.0, across) : vec2(across, 0.0);
    const vec2 along = horizontal ? vec2(t.x, 0.0) : vec2(0.0, t.y);
    vec2 end1 = uv - along;
    vec2 end2 = uv + along;
    float delta1 = 0.5 * (lumaAt(end1) + lumaAt(end1 + crossing)) - edgeLuma;
    float delta2 = 0.5 * (lumaAt(end2) + lumaAt(end2 + crossing)) - edgeLuma;
    bool done1 = abs(delta1) >= gradient;
    bool done2 = abs(delta2) >= gradient;
    for (int hop = 1; hop < ZV_SMOOTH_STEPS && !(done1 && done2); ++hop) {
        if (!done1) {
            end1 -= along * strideOf(hop);
            delta1 = 0.5 * (lumaAt(end1) + lumaAt(end1 + crossing)) - edgeLuma;
            done1 = abs(delta1) >= gradient;
        }
        if (!done2) {
            end2 += along * strideOf(hop);
            delta2 = 0.5 * (lumaAt(end2) + lumaAt(end2 + crossing)) - edgeLuma;
            done2 = abs(delta2) >= gradient;
        }
    }
    const float distance1 = horizontal ? uv.x - end1.x : uv.y - end1.y;
    const float distance2 = horizontal ? end2.x - uv.x : end2.y - uv.y;
    const bool nearer1 = distance1 < distance2;
    const float nearest = min(distance1, distance2);
    const float span = max(distance1 + distance2, 1e-6);
    // Pulled across only where the nearer end turns to the other side of the edge's mean.
    const bool turns = ((nearer1 ? delta1 : delta2) < 0.0) != (m - edgeLuma < 0.0);
    const float edgePull = turns ? 0.5 - nearest / span : 0.0;
    // Single-pixel detail: how far the centre stands out of its 3 x 3 neighbourhood.
    const float neighbourhood = (2.0 * (n + s + w + e) + (nw + ne + sw + se)) / 12.0;
    const float standOut = smoothstep(0.0, 1.0, clamp(abs(neighbourhood - m) / range, 0.0, 1.0));
    const float subpixelPull = standOut * standOut * ZV_SMOOTH_SUBPIXEL;
    const float pull = max(edgePull, subpixelPull);
    target0 = vec4(mix(centre.rgb, texelAt(uv + crossing).rgb, pull), centre.a);
}
