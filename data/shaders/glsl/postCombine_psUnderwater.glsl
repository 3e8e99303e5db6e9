#version 450
// The combine, then the scene fades into the underwater tint with its view distance: at 40 units
// and beyond it is all tint at the full underwater amount. The distance comes from the scene depth
// (view 3) through the depth terms of register 5 (x P22, y P32); w is the underwater amount.
// zv: cbuffer 0 7
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: sampler 2
// zv: view 3
// zv: sampler 3
#include "bindings.glsl"
#include "postCombineScene.glsl"
layout(ZV_VIEW(3)) uniform sampler2D depth;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
void main()
{
    const vec3 tint = combineTint();
    const vec4 terms = combine.block[5];
    const float away = texture(depth, uv).r - terms.x;
    const float distance = abs(away) > 1e-6 ? max(terms.y / away, 0.0) : 1000.0;
    const float murk = clamp(distance / 40.0, 0.0, 1.0) * clamp(terms.w, 0.0, 1.0);
    target0 = vec4(mix(combinedScene(uv) * tint, tint * 0.5, murk), 1.0);
}
