#version 450
// The line's colour.
#include "bindings.glsl"
layout(location = 0) in vec4 lineColour;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = lineColour;
}
