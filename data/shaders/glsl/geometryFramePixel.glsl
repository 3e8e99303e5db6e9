// Constant buffer 0 as the pixel programs of the geometry passes read it: the frame's pass
// constants of geometryFrame.glsl under names of their own (stages linked together may not share a
// block's names at different bindings).
layout(std140, ZV_CBUFFER(0)) uniform FramePixelConstants {
    mat4 pixelView;
    mat4 pixelProjection;
    mat4 pixelViewProjection;
    // xyz the camera position, w the animation time in seconds.
    vec4 pixelCameraTime;
    // xyz the negated sun direction in view space, w the texel scale.
    vec4 pixelSunTexel;
    // x the shadow depth scale, y the shadow depth bias, zw the virtual texture's detail focus x 0.5.
    vec4 pixelShadow;
};
