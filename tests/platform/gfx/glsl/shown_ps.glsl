#version 450
// The colour the vertex program passes on.
#include "bindings.glsl"
layout(location = 1) in vec4 shown;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = shown;
}
