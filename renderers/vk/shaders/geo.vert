#version 450
// Flat and Gouraud primitives: native VRAM pixels to clip space, colour without perspective.
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_col;
layout(location = 0) noperspective out vec4 v_col;
layout(push_constant) uniform Place {
    float shift;
    float xoff;
    float xhalf;
} pc;
void main()
{
    v_col = in_col;
    gl_Position = vec4((in_pos.x + pc.shift + pc.xoff) / pc.xhalf - 1.0, (in_pos.y + pc.shift) / 256.0 - 1.0, 0.0, 1.0);
}
