#version 450
// Matte sky meshes (distant hills and clouds painted on cards) around the camera.
// zv: input POSITION 0 0
// zv: input NORMAL 0 1
// zv: input TEXCOORDS 0 2
// zv: cbuffer 0 15
#include "bindings.glsl"
#include "skyDome.glsl"
