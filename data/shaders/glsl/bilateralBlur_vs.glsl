#version 450
// The blur quad over the whole target.
#include "bindings.glsl"
#include "quadFull.glsl"
