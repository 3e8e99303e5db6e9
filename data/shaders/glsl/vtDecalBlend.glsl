// The pixel side of the decal passes: not an object of its own, included after the program's
// bindings. The material's texels repeat within its atlas rectangle, filtered by the gradients of
// the unwrapped coordinate; the decal covers by its weight, its colour's alpha and its texel's.
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
// zv: cbuffer 0 5
layout(std140, ZV_CBUFFER(0)) uniform DecalPixel { vec4 zero; vec4 atlasRect; vec4 colour; vec4 values[2]; };
layout(ZV_VIEW(0)) uniform sampler2D layer0;
layout(ZV_VIEW(1)) uniform sampler2D layer1;
layout(location = 0) in vec2 uv;
layout(location = 1) in float weight;
layout(location = 0) out vec4 blend0;
layout(location = 1) out vec4 blend1;
layout(location = 2) out vec4 coverage;
void main()
{
    const vec2 scaled = uv * atlasRect.zw;
    const vec2 at = atlasRect.xy + fract(uv) * atlasRect.zw;
    const vec4 texel0 = textureGrad(layer0, at, dFdx(scaled), dFdy(scaled));
    const vec4 texel1 = textureGrad(layer1, at, dFdx(scaled), dFdy(scaled));
    const float cover = clamp(weight * colour.a * texel0.a, 0.0, 1.0);
    blend0 = vec4(texel0.rgb * colour.rgb, cover);
    blend1 = vec4(texel1.rgb, cover);
    coverage = vec4(1.0, 1.0, 0.0, cover);
}
