// Where the device puts a stage's resources. ZV_STAGE (0 pixel, 1 vertex, 2 geometry) is defined
// ahead of this file for the stage being compiled.
//   layout(std140, ZV_CBUFFER(0)) uniform Frame { ... };   constant-buffer slot 0
//   layout(ZV_VIEW(3)) uniform sampler2D albedo;            view slot 3 (and sampler slot 3)
// A constant buffer's members are std140 float4 registers, as its size in the descriptor counts them.
#ifndef ZV_STAGE
#error ZV_STAGE names the stage: 0 pixel, 1 vertex, 2 geometry
#endif
#define ZV_CBUFFER(slot) binding = (ZV_STAGE * 14 + (slot))
#define ZV_VIEW(slot) binding = (ZV_STAGE * 20 + (slot))
