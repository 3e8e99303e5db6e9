// The vertex program of the plain and skinned G-buffer passes. Before including it a program
// defines ZV_TRANSFORM_SLOT, the constant buffer whose vertex part holds the world-view matrix (or,
// with ZV_SKINNED, one world-view matrix per bone).
#include "geometryFrame.glsl"
#ifdef ZV_SKINNED
layout(std140, ZV_CBUFFER(ZV_TRANSFORM_SLOT)) uniform Transform { mat4 boneView[24]; };
layout(location = 3) in uvec4 boneIndex;
layout(location = 4) in vec4 boneWeight;
#else
layout(std140, ZV_CBUFFER(ZV_TRANSFORM_SLOT)) uniform Transform { mat4 worldView; };
#endif
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(location = 0) out vec3 viewNormal;
layout(location = 1) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
#ifdef ZV_SKINNED
    mat4 blended = mat4(0.0);
    for (int i = 0; i < 4; ++i)
        blended += boneView[min(boneIndex[i], 23u)] * boneWeight[i];
#else
    const mat4 blended = worldView;
#endif
    const vec4 viewPosition = blended * vec4(position, 1.0);
    viewNormal = mat3(blended) * normal;
    uv = texcoord;
    gl_Position = frameProjection * viewPosition;
}
