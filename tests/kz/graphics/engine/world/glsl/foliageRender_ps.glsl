#version 450
// Every covered pixel white.
#include "bindings.glsl"
layout(location = 0) out vec4 target0;
void main()
{
    target0 = vec4(1.0);
}
