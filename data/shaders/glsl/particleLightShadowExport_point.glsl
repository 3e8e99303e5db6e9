#version 450
// The export of round particles that face the camera.
// zv: input POSITION 0 0
// zv: input SIZE 0 1
// zv: input SHAPE 0 2
// zv: input FRAME 0 3
// zv: input COLOUR 0 4
// zv: cbuffer 0 15
// zv: cbuffer 1 4
#include "bindings.glsl"
#define PARTICLE_MODE 0
#include "particleExportVertex.glsl"
