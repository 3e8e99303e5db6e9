#version 450
// The depth-bounds quads over their destination rectangle.
// zv: cbuffer 0 3
#include "bindings.glsl"
#include "quadRectangle.glsl"
