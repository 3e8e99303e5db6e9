// The eight-value channel block of BC3's alpha and of BC4, for the compress programs: not an
// object of its own, included after the program's bindings.

// Puts a 3-bit index at bit position 16 + 3 i of the 64-bit block (two words).
void putIndex(inout uvec2 block, uint index, int i)
{
    const int bit = 16 + 3 * i;
    if (bit + 3 <= 32) {
        block.x |= index << bit;
    } else if (bit >= 32) {
        block.y |= index << (bit - 32);
    } else {
        block.x |= index << bit;
        block.y |= index >> (32 - bit);
    }
}

// The eight-value mode: endpoint 0 above endpoint 1; index 0 is endpoint 0, 1 endpoint 1, index j
// in 2..7 weighs endpoint 0 by (8 - j) / 7. Each value takes its nearest level; returns the block's
// squared error (in 0-255 units).
float fitChannel(float values[16], uint e0, uint e1, out uvec2 block)
{
    block = uvec2(e0 | (e1 << 8), 0u);
    float error = 0.0;
    for (int i = 0; i < 16; ++i) {
        const float value = values[i] * 255.0;
        const float t = (value - float(e1)) / float(e0 - e1);
        const int steps = int(round(clamp(t, 0.0, 1.0) * 7.0));
        const uint index = steps == 7 ? 0u : (steps == 0 ? 1u : uint(8 - steps));
        const float level = (float(steps) * float(e0) + float(7 - steps) * float(e1)) / 7.0;
        error += (value - level) * (value - level);
        putIndex(block, index, i);
    }
    return error;
}

// The block's extremes as endpoints, each moved by up to two steps where that lands the levels
// closer to the values.
uvec2 encodeChannel(float values[16])
{
    float low = 1.0, high = 0.0;
    for (int i = 0; i < 16; ++i) {
        low = min(low, values[i]);
        high = max(high, values[i]);
    }
    const int e0 = int(round(clamp(high, 0.0, 1.0) * 255.0));
    const int e1 = int(round(clamp(low, 0.0, 1.0) * 255.0));
    if (e0 == e1)
        return uvec2(uint(e0) | (uint(e1) << 8), 0u);
    uvec2 best = uvec2(0u);
    float bestError = -1.0;
    for (int d0 = -2; d0 <= 2; ++d0) {
        for (int d1 = -2; d1 <= 2; ++d1) {
            const int a = clamp(e0 + d0, 0, 255), b = clamp(e1 + d1, 0, 255);
            if (a <= b)
                continue;
            uvec2 block;
            const float error = fitChannel(values, uint(a), uint(b), block);
            if (bestError < 0.0 || error < bestError) {
                bestError = error;
                best = block;
            }
        }
    }
    return best;
}
