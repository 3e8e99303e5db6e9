// The depth resolve: the nearest of the SAMPLES samples of the multisampled depth under the pixel.
layout(ZV_VIEW(0)) uniform sampler2DMS depth;
void main()
{
    const ivec2 pixel = ivec2(gl_FragCoord.xy);
    float nearest = 1.0;
    for (int s = 0; s < SAMPLES; ++s)
        nearest = min(nearest, texelFetch(depth, pixel, s).r);
    gl_FragDepth = nearest;
}
