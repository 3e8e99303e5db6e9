// What both combines share: the combine block, the lit scene (view 0), the light shafts (view 1)
// and the premultiplied particles (view 2), and the scene they make.
layout(std140, ZV_CBUFFER(0)) uniform CombinePixel { vec4 block[7]; } combine;
layout(ZV_VIEW(0)) uniform sampler2D lit;
layout(ZV_VIEW(1)) uniform sampler2D shafts;
layout(ZV_VIEW(2)) uniform sampler2D particles;
vec3 combinedScene(vec2 uv)
{
    const vec4 cover = texture(particles, uv);
    return texture(lit, uv).rgb * (1.0 - cover.a) + cover.rgb + texture(shafts, uv).rgb;
}
// The tint of the combine block (register 3 yzw).
vec3 combineTint()
{
    return combine.block[3].yzw;
}
