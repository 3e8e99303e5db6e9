// The corner of a quad drawn as a strip of four vertices: (0, 0) bottom left to (1, 1) top right,
// and its texture coordinate (v 0 at the top row).
vec2 quadCorner()
{
    return vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
}
vec2 quadTexcoord(vec2 corner)
{
    return vec2(corner.x, 1.0 - corner.y);
}
