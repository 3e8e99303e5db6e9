#version 450
// A particle's quad on the screen: round and turned particles span their half size in both
// directions (turned by the rotation, the aspect kept), stretched ones span their clip-space axis
// plus the half size along it and the half size across it. The atlas frame picks the rectangle of
// the renderer's table (texel frame of GS 2: u, v, width, height); an empty rectangle draws the
// particle without the atlas.
// zv: cbuffer 1 1
// zv: view 2
#include "bindings.glsl"
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
layout(std140, ZV_CBUFFER(1)) uniform ParticleExpansion { vec4 expansionAspect; };
layout(ZV_VIEW(2)) uniform sampler2D atlasTable;
in gl_PerVertex { vec4 gl_Position; } gl_in[];
layout(location = 0) in vec4 quadCentre[];
layout(location = 1) in vec4 quadExtent[];
layout(location = 2) in vec4 quadAxis[];
layout(location = 3) in vec4 quadColour[];
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 particleUv;
layout(location = 1) out vec2 particleCorner;
layout(location = 2) out vec4 particleColour;
layout(location = 3) flat out float particleAtlas;
void main()
{
    const vec4 centre = quadCentre[0];
    if (centre.w < 1.0e-4)
        return;
    const float size = abs(quadExtent[0].x);
    // x: the display's width over its height; a clip unit across is that much wider on the screen.
    const float wide = max(expansionAspect.x, 1.0e-6);
    vec2 across, up;
    if (quadExtent[0].w > 1.5) {
        const vec2 axis = quadAxis[0].xy;
        vec2 along = vec2(axis.x * wide, axis.y);
        along = dot(along, along) > 1.0e-12 ? normalize(along) : vec2(1.0, 0.0);
        across = axis + vec2(along.x / wide, along.y) * size;
        up = vec2(-along.y / wide, along.x) * size;
    } else {
        const float c = cos(quadExtent[0].y), s = sin(quadExtent[0].y);
        across = vec2(c / wide, s) * size;
        up = vec2(-s / wide, c) * size;
    }
    const int frame = clamp(int(quadExtent[0].z), 0, 255);
    const vec4 rectangle = texelFetch(atlasTable, ivec2(frame, 0), 0);
    const bool atlas = rectangle.z > 0.0 && rectangle.w > 0.0;
    for (int i = 0; i < 4; ++i) {
        const vec2 corner = vec2(float(i & 1), float((i >> 1) & 1)) * 2.0 - 1.0;
        particleCorner = corner;
        particleUv = rectangle.xy + vec2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5) * rectangle.zw;
        particleColour = quadColour[0];
        particleAtlas = atlas ? 1.0 : 0.0;
        gl_Position = centre + vec4(across * corner.x + up * corner.y, 0.0, 0.0);
        EmitVertex();
    }
    EndPrimitive();
}
