// The depth a shadow caster stores: a perspective camera's view distance (the clip w), or an
// orthographic camera's depth, times the pass's shadow depth scale plus its bias, so that the map
// holds the depth the lighting compares against.
#include "geometryFramePixel.glsl"
layout(location = 1) in float clipW;
void shadowWriteDepth()
{
    const bool perspective = pixelProjection[2][3] != 0.0;
    const float depth = perspective ? clipW : gl_FragCoord.z;
    gl_FragDepth = clamp(depth * pixelShadow.x + pixelShadow.y, 0.0, 1.0);
}
