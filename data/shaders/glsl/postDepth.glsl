// What the post-mesh programs share: the view-space depth of a depth-buffer value through the
// projection terms P[2][2] and P[3][2] (depth = P22 + P32 / z).
float viewDepth(float depth, float p22, float p32)
{
    return p32 / min(depth - p22, -1e-7);
}
