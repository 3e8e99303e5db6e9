// The vertex program of the line batches: the vertex moves across the line, perpendicular to the
// line and to the view, by its signed half-width, so that the quad faces the camera.
#include "geometryFrame.glsl"
layout(location = 0) in vec3 position;
layout(location = 1) in float halfWidth;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec3 direction;
layout(location = 4) in float along;
layout(location = 5) in float textureMultiplier;
layout(location = 6) in float textureSpeed;
layout(location = 0) out vec4 lineColour;
layout(location = 1) out vec2 lineUv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec3 across = cross(direction, position - frameCameraTime.xyz);
    const float length = max(sqrt(dot(across, across)), 1e-20);
    const vec3 moved = position + across * (halfWidth / length);
    lineColour = colour;
    lineUv = vec2(along * textureMultiplier - frameCameraTime.w * textureSpeed, halfWidth >= 0.0 ? 0.0 : 1.0);
    gl_Position = frameViewProjection * vec4(moved, 1.0);
}
