#version 450
// A menu shape's point (twips) through the shape matrix, the frame's projection and the viewport
// matrix; its bitmap coordinates through the bitmap matrix. Matrices are rows, used with row vectors.
// zv: input POSITION 0 0
// zv: cbuffer 0 8
// zv: cbuffer 1 8
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform MenuFrame { vec4 projection[4]; vec4 viewportMatrix[4]; };
layout(std140, ZV_CBUFFER(1)) uniform MenuDraw { vec4 shapeMatrix[4]; vec4 bitmapMatrix[4]; };
layout(location = 0) in vec4 position;
layout(location = 0) out vec2 bitmapUv;
out gl_PerVertex { vec4 gl_Position; };
vec4 byRows(vec4 p, vec4 m[4])
{
    return p.x * m[0] + p.y * m[1] + p.z * m[2] + p.w * m[3];
}
void main()
{
    const vec4 point = vec4(position.xy, 0.0, position.w);
    bitmapUv = byRows(point, bitmapMatrix).xy;
    gl_Position = byRows(byRows(byRows(point, shapeMatrix), projection), viewportMatrix);
}
