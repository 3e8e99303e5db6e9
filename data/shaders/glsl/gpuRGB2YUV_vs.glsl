#version 450
// One quad over the whole of the three targets.
// zv: cbuffer 0 2
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform ConvertVertex { vec4 unusedZero; vec4 unusedSizes; };
#include "quadFull.glsl"
