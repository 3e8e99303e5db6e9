#version 450
// Pass-through export, first stage: a cell's instance word, read as four unsigned bytes, handed
// on as their values.
// zv: input INSTANCE 0 0
#include "bindings.glsl"
layout(location = 0) in uvec4 word;
layout(location = 0) out vec4 bytes;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    bytes = vec4(word);
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
