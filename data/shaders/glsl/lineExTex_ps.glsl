#version 450
// The line's colour times its material's texture.
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D lineTexture;
layout(location = 0) in vec4 lineColour;
layout(location = 1) in vec2 lineUv;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = lineColour * texture(lineTexture, lineUv);
}
