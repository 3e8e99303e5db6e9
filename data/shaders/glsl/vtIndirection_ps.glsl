#version 450
// The page's entry, as the 8-bit channels of the indirection texture.
#include "bindings.glsl"
layout(location = 0) flat in vec4 entryColour;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = entryColour;
}
