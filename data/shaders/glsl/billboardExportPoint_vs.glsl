#version 450
// A billboard's vertex into view space: its position, the view-space axes of its quad from the
// pass record, its pivot and size, its colour and its normal (the packed direction of word 5,
// turned into view space), and the atlas frame of its top byte.
// zv: input POSITION 0 0
// zv: input PIVOT 0 1
// zv: input EXTENT 0 2
// zv: input FACING 0 3
// zv: input COLOUR 0 4
// zv: input MATERIAL 0 5
// zv: input FRAME 0 6
// zv: cbuffer 0 15
// zv: cbuffer 1 4
#include "bindings.glsl"
#include "geometryFrame.glsl"
layout(std140, ZV_CBUFFER(1)) uniform BillboardExport {
    // x, y: the height axis; z, w: the width axis.
    vec4 exportAxes;
    // x: 1 for billboards that face the camera.
    vec4 exportKind;
    vec4 exportUnused[2];
};
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 pivot;
layout(location = 2) in vec2 extent;
layout(location = 3) in vec4 facing;
layout(location = 4) in vec4 colour;
layout(location = 5) in uvec4 material;
layout(location = 6) in uvec4 frame;
layout(location = 0) out vec4 billboardPlace;
layout(location = 1) out vec4 billboardAxes;
layout(location = 2) out vec4 billboardShape;
layout(location = 3) out vec4 billboardColour;
layout(location = 4) out vec4 billboardNormal;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec4 place = frameView * vec4(position, 1.0);
    billboardPlace = vec4(place.xyz, float(frame.w));
    billboardAxes = exportAxes;
    // Word 4 holds the height in its low half and the width in its high half.
    billboardShape = vec4(pivot, extent.x, extent.y);
    billboardColour = colour;
    const vec3 direction = facing.xyz * 2.0 - 1.0;
    billboardNormal = vec4((frameView * vec4(direction, 0.0)).xyz, float(material.x) / 255.0);
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
