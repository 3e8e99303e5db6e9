#version 450
// Both images by the weight times layer 0's alpha, and that weight as coverage.
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D image0;
layout(ZV_VIEW(1)) uniform sampler2D image1;
layout(location = 0) in vec2 uv;
layout(location = 1) flat in float blendWeight;
layout(location = 0) out vec4 blend0;
layout(location = 1) out vec4 blend1;
layout(location = 2) out vec4 coverage;
void main()
{
    const vec4 first = texture(image0, uv);
    const float alpha = clamp(blendWeight * first.a, 0.0, 1.0);
    blend0 = vec4(first.rgb, alpha);
    blend1 = vec4(texture(image1, uv).rgb, alpha);
    coverage = vec4(1.0, 1.0, 0.0, alpha);
}
