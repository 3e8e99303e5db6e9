#version 450
// A billboard's quad about its pivot (the fraction of its width and height where it stands) and
// its atlas rectangle from the renderer's table (texel frame of GS 2: u, v, width, height; an
// empty rectangle draws the billboard without the atlas).
// zv: view 2
#include "bindings.glsl"
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
layout(ZV_VIEW(2)) uniform sampler2D atlasTable;
in gl_PerVertex { vec4 gl_Position; } gl_in[];
layout(location = 0) in vec4 quadHeight[];
layout(location = 1) in vec4 quadWidth[];
layout(location = 2) in vec4 quadPivot[];
layout(location = 3) in vec4 quadColour[];
layout(location = 4) in vec4 quadNormal[];
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 billboardUv;
layout(location = 1) out vec4 billboardColour;
layout(location = 2) out vec3 billboardNormal;
layout(location = 3) out float billboardDistance;
layout(location = 4) flat out float billboardAtlas;
void main()
{
    const vec4 centre = gl_in[0].gl_Position;
    const int frame = clamp(int(quadPivot[0].z), 0, 255);
    const vec4 rectangle = texelFetch(atlasTable, ivec2(frame, 0), 0);
    const bool atlas = rectangle.z > 0.0 && rectangle.w > 0.0;
    for (int i = 0; i < 4; ++i) {
        const vec2 corner = vec2(float(i & 1), float((i >> 1) & 1));
        const vec4 position = centre + quadWidth[0] * (corner.x - quadPivot[0].x) + quadHeight[0] * (corner.y - quadPivot[0].y);
        billboardUv = atlas ? rectangle.xy + vec2(corner.x, 1.0 - corner.y) * rectangle.zw : vec2(corner.x, 1.0 - corner.y);
        billboardColour = quadColour[0];
        billboardNormal = quadNormal[0].xyz;
        billboardDistance = position.w;
        billboardAtlas = atlas ? 1.0 : 0.0;
        gl_Position = position;
        EmitVertex();
    }
    EndPrimitive();
}
