#version 450
// Y, U and V of the picture (BT.601, limited range) from the source's RGB. The picture is twice
// the luma target's size. Luma texel (x, k) holds bytes 4x to 4x + 3 of picture rows 2k and
// 2k + 1 laid one after the other: its red, green, blue and alpha are bytes 0 to 3 of the texel
// as the target keeps it. A chroma texel is the mean of its 2 x 2 block of the picture.
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform ConvertPixel { vec4 unusedZero; vec4 sizes; } convert;
layout(ZV_VIEW(0)) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 lumaTarget;
layout(location = 1) out vec4 blueTarget;
layout(location = 2) out vec4 redTarget;

vec3 pictureAt(vec2 pixel, vec2 pictureSize)
{
    return texture(image, (pixel + 0.5) / pictureSize).rgb;
}

float luma(vec3 rgb)
{
    return (16.0 + dot(rgb, vec3(65.481, 128.553, 24.966))) / 255.0;
}

void main()
{
    const vec2 texels = max(convert.sizes.zw, vec2(1.0));
    const vec2 pictureSize = 2.0 * texels;
    const vec2 texel = min(floor(uv * texels), texels - 1.0);
    float samples[4];
    for (int i = 0; i < 4; ++i) {
        float x = 4.0 * texel.x + float(i);
        float row = 2.0 * texel.y;
        if (x >= pictureSize.x) {
            x -= pictureSize.x;
            row += 1.0;
        }
        samples[i] = luma(pictureAt(vec2(x, row), pictureSize));
    }
    lumaTarget = vec4(samples[0], samples[1], samples[2], samples[3]);

    const vec2 block = 2.0 * texel;
    const vec3 mean = 0.25 * (pictureAt(block, pictureSize) + pictureAt(block + vec2(1.0, 0.0), pictureSize) +
                              pictureAt(block + vec2(0.0, 1.0), pictureSize) + pictureAt(block + vec2(1.0, 1.0), pictureSize));
    blueTarget = vec4((128.0 + dot(mean, vec3(-37.797, -74.203, 112.0))) / 255.0);
    redTarget = vec4((128.0 + dot(mean, vec3(112.0, -93.786, -18.214))) / 255.0);
}
