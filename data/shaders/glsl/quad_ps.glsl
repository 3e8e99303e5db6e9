#version 450
// No colour reaches the target; the depth test alone decides what the query counts.
#include "bindings.glsl"
layout(location = 0) out vec4 target0;
void main()
{
    target0 = vec4(0.0);
}
