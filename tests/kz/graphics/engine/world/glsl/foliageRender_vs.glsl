#version 450
// Instanced drawing from the exported records: the geometry's corner (0..1) placed in the instance's
// slot of a 32 x 32 grid over the whole target, slot (0, 0) at the top left.
// zv: input POSITION 0 0
// zv: input POS 0 1
#include "bindings.glsl"
layout(location = 0) in vec2 corner;
layout(location = 1) in vec4 bytes;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const float slotX = mod(bytes.x, 32.0);
    const float slotZ = floor(bytes.x / 32.0) + 8.0 * mod(bytes.y, 4.0);
    const vec2 at = (vec2(slotX, slotZ) + corner) / 32.0;
    gl_Position = vec4(at.x * 2.0 - 1.0, 1.0 - at.y * 2.0, 0.0, 1.0);
}
