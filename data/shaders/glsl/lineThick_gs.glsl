#version 450
// Widens a line into a quad of twice the half width in pixels, across its direction on the
// screen. A line reaching behind the eye is cut where it leaves the view (w small) first.
#include "bindings.glsl"
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
layout(location = 0) in vec4 lineColour[];
layout(location = 1) flat in vec4 linePixel[];
layout(location = 0) out vec4 stripColour;
in gl_PerVertex { vec4 gl_Position; } gl_in[];
out gl_PerVertex { vec4 gl_Position; };

const float nearestW = 1.0e-4;

void corner(vec4 position, vec4 colour)
{
    stripColour = colour;
    gl_Position = position;
    EmitVertex();
}

void main()
{
    vec4 a = gl_in[0].gl_Position, b = gl_in[1].gl_Position;
    vec4 colourA = lineColour[0], colourB = lineColour[1];
    if (a.w < nearestW && b.w < nearestW)
        return;
    if (a.w < nearestW) {
        float t = (nearestW - a.w) / (b.w - a.w);
        a = mix(a, b, t);
        colourA = mix(colourA, colourB, t);
    } else if (b.w < nearestW) {
        float t = (nearestW - b.w) / (a.w - b.w);
        b = mix(b, a, t);
        colourB = mix(colourB, colourA, t);
    }
    vec2 pixel = linePixel[0].xy;
    float halfWidth = linePixel[0].z;
    // The direction in pixels, so that the width is the same whatever the screen's aspect.
    vec2 along = (b.xy / b.w - a.xy / a.w) / pixel;
    if (dot(along, along) < 1.0e-12)
        along = vec2(1.0, 0.0);
    vec2 across = normalize(vec2(-along.y, along.x)) * halfWidth * pixel;
    corner(a + vec4(across * a.w, 0.0, 0.0), colourA);
    corner(a - vec4(across * a.w, 0.0, 0.0), colourA);
    corner(b + vec4(across * b.w, 0.0, 0.0), colourB);
    corner(b - vec4(across * b.w, 0.0, 0.0), colourB);
    EndPrimitive();
}
