// Constant buffer 0 of the geometry programs: the frame's pass constants, one record per object
// pass. Matrices are stored row after row for row vectors; read as GLSL's column-major matrices
// they are transposed, so M * v is the row-vector product v x M.
layout(std140, ZV_CBUFFER(0)) uniform FrameConstants {
    mat4 frameView;
    mat4 frameProjection;
    mat4 frameViewProjection;
    // xyz the camera position, w the animation time in seconds (wraps every 1000).
    vec4 frameCameraTime;
    // xyz the negated sun direction in view space, w the texel scale.
    vec4 frameSunTexel;
    // x the shadow depth scale, y the shadow depth bias, zw the virtual texture's detail focus x 0.5.
    vec4 frameShadow;
};
