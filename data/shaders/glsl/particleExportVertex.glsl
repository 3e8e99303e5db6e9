// What the particle export programs share: a particle's vertex placed on the screen and lit.
// PARTICLE_MODE (0 point, 1 rotating, 2 stretched) is defined ahead of this file. The records go on
// to particleLightShadowExport_gs.glsl: the clip-space centre; (half size in clip units, rotation,
// atlas frame, mode); the clip-space half axis of a stretched particle; the lit colour.
#include "geometryFrame.glsl"
layout(std140, ZV_CBUFFER(1)) uniform ParticleExport {
    vec4 exportShape;
    // y: 1 when the pool is lit.
    vec4 exportFlags;
    vec4 exportSun;
    vec4 exportAmbient;
};
layout(location = 0) in vec3 position;
layout(location = 1) in float size;
layout(location = 2) in vec3 shape;
layout(location = 3) in float frame;
layout(location = 4) in vec4 colour;
layout(location = 0) out vec4 particleCentre;
layout(location = 1) out vec4 particleExtent;
layout(location = 2) out vec4 particleAxis;
layout(location = 3) out vec4 particleColour;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec4 centre = frameViewProjection * vec4(position, 1.0);
    float rotation = 0.0;
    vec2 axis = vec2(0.0);
#if PARTICLE_MODE == 1
    rotation = shape.x;
#elif PARTICLE_MODE == 2
    // Both ends lie in front of the camera (the renderer drops the others).
    const vec4 end = frameViewProjection * vec4(position + shape, 1.0);
    axis = (end.xy / max(end.w, 1.0e-4) - centre.xy / max(centre.w, 1.0e-4)) * centre.w;
#endif
    particleCentre = centre;
    particleExtent = vec4(size * abs(frameProjection[1][1]), rotation, frame, float(PARTICLE_MODE));
    particleAxis = vec4(axis, 0.0, 0.0);
    const vec3 light = exportFlags.y > 0.5 ? exportAmbient.rgb + exportSun.rgb * 0.1 : vec3(1.0);
    particleColour = vec4(colour.rgb * light, colour.a);
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
