#version 450
// The foliage export's second stage: one grass instance of the cell placed and tinted, its three
// records into stream output. Instance word: bits 0-4 slot x, 5-9 slot z (32 slots across the
// cell), 10-15 and 16-21 the lighting normal's x and z as (n + 1) x 32, 22-31 the height packed
// over the cell's height range. The point itself lies outside the view: nothing is drawn.
// zv: cbuffer 1 14
// zv: cbuffer 2 2
// zv: output POS 0 exportedPosition
// zv: output POS 1 exportedTint
// zv: output POS 2 exportedNormal
#include "bindings.glsl"
// The type block: the view matrix, the ambient light below and above, the local light (colour,
// on flag; view position, radius) and its shadow matrix, the type's "color", four type values.
layout(std140, ZV_CBUFFER(1)) uniform FoliageType {
    mat4 typeView;
    vec4 typeAmbientBottom;
    vec4 typeAmbientTop;
    vec4 typeLightColour;
    vec4 typeLightPosition;
    mat4 typeLightShadow;
    vec4 typeColour;
    vec4 typeValues;
};
// The cell block: its offset x, z and edge twice; its height range and the texel scale.
layout(std140, ZV_CBUFFER(2)) uniform FoliageCell { vec4 cellPlace; vec4 cellHeights; };
layout(points) in;
layout(points, max_vertices = 1) out;
in gl_PerVertex { vec4 gl_Position; } gl_in[];
layout(location = 0) flat in uint instanceWord[];
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
layout(location = 0) out vec4 exportedPosition;
layout(location = 1) out vec4 exportedTint;
layout(location = 2) out vec4 exportedNormal;

// A value in 0..1 that stays with the instance from frame to frame.
float foliageSeed(vec3 world)
{
    return fract(sin(dot(world.xz, vec2(12.9898, 78.233))) * 43758.5453);
}

void main()
{
    const uint word = instanceWord[0];
    const vec2 slot = vec2(float(word & 31u), float(word >> 5 & 31u)) + 0.5;
    const float packedHeight = float(word >> 22 & 1023u) / 1023.0;
    const vec3 world = vec3(cellPlace.x + slot.x * cellPlace.z / 32.0,
                            mix(cellHeights.x, cellHeights.y, packedHeight),
                            cellPlace.y + slot.y * cellPlace.w / 32.0);
    const vec2 across = vec2(float(word >> 10 & 63u), float(word >> 16 & 63u)) / 32.0 - 1.0;
    const vec3 normal = vec3(across.x, sqrt(max(1.0 - dot(across, across), 0.0)), across.y);
    exportedPosition = vec4((typeView * vec4(world, 1.0)).xyz, foliageSeed(world));
    // Darker towards the ground the steeper the slope: the blades' roots sit in the shade of others.
    exportedTint = vec4(typeColour.rgb * mix(0.8, 1.0, normal.y), 1.0);
    exportedNormal = vec4(normalize(mat3(typeView) * normal), 0.0);
    gl_Position = vec4(4.0, 4.0, 0.0, 1.0);
    gl_PointSize = 1.0;
    EmitVertex();
    EndPrimitive();
}
