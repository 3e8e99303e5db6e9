#version 450
// The foliage export's first stage: a cell's instance word, read as its four bytes (lowest first),
// handed on whole.
// zv: input INSTANCE 0 0
#include "bindings.glsl"
layout(location = 0) in uvec4 word;
layout(location = 0) flat out uint instanceWord;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    instanceWord = word.x | word.y << 8 | word.z << 16 | word.w << 24;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
