#version 450
// The depth resolve quad over its destination rectangle.
// zv: cbuffer 0 3
#include "bindings.glsl"
#include "quadRectangle.glsl"
