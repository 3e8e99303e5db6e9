// The vertex program of the sky passes: the sky's meshes are placed around the camera, so a
// vertex's model position is the direction from the camera to it. The dome is drawn at the far end
// of the depth range (depth 1), behind everything the G-buffers hold.
#include "geometryFrame.glsl"
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
// The direction in world space (not normalised), the same in view space, the mesh's coordinates.
layout(location = 0) out vec3 worldDirection;
layout(location = 1) out vec3 viewDirection;
layout(location = 2) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    worldDirection = position;
    viewDirection = mat3(frameView) * position;
    uv = texcoord;
    gl_Position = (frameProjection * vec4(viewDirection, 1.0)).xyww;
}
