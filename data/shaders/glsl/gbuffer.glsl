// The G-buffer encoding: written by the geometry programs, read back by the lighting programs.
//   G-buffer 0 (RGBA8):   rgb the albedo, a the specular intensity.
//   G-buffer 1 (RGB10A2): rg the view-space normal folded onto an octahedron (x and y of the fold,
//                         0..1), b the glossiness, a the lighting kind in its two bits.
// Lighting kinds: standard; foliage (lit through from behind as well); ghost (half self-lit);
// unlit (the albedo as it is).
const int kLightingStandard = 0;
const int kLightingFoliage = 1;
const int kLightingGhost = 2;
const int kLightingUnlit = 3;

struct GBufferSurface {
    vec3 albedo;
    float specular;
    vec3 normal;
    float gloss;
    int kind;
};

// A unit vector onto the octahedron |x| + |y| + |z| = 1, the lower half folded out over the
// corners, as two values in 0..1.
vec2 gbufferFoldNormal(vec3 normal)
{
    const vec3 n = normal / max(abs(normal.x) + abs(normal.y) + abs(normal.z), 1e-20);
    const vec2 signs = vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    const vec2 folded = n.z >= 0.0 ? n.xy : (1.0 - abs(n.yx)) * signs;
    return folded * 0.5 + 0.5;
}

vec3 gbufferUnfoldNormal(vec2 stored)
{
    const vec2 f = stored * 2.0 - 1.0;
    vec3 n = vec3(f, 1.0 - abs(f.x) - abs(f.y));
    const float t = max(-n.z, 0.0);
    n.x += n.x >= 0.0 ? -t : t;
    n.y += n.y >= 0.0 ? -t : t;
    return normalize(n);
}

void gbufferEncode(GBufferSurface surface, out vec4 texel0, out vec4 texel1)
{
    texel0 = vec4(clamp(surface.albedo, 0.0, 1.0), clamp(surface.specular, 0.0, 1.0));
    texel1 = vec4(gbufferFoldNormal(surface.normal), clamp(surface.gloss, 0.0, 1.0), float(surface.kind) / 3.0);
}

GBufferSurface gbufferDecode(vec4 texel0, vec4 texel1)
{
    GBufferSurface surface;
    surface.albedo = texel0.rgb;
    surface.specular = texel0.a;
    surface.normal = gbufferUnfoldNormal(texel1.rg);
    surface.gloss = texel1.b;
    surface.kind = int(texel1.a * 3.0 + 0.5);
    return surface;
}
