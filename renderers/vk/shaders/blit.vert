#version 450
// One destination rectangle from the vertex index: six corners, native VRAM pixels.
layout(push_constant) uniform Block {
    float shift;
    int stp_pass;
    int maskset;
    int src_div;
    ivec2 src_off;
    int pad0;
    int pad1;
    ivec4 rect;
} pc;
const vec2 kCorners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(0, 1), vec2(1, 1));
void main()
{
    vec2 c = kCorners[gl_VertexIndex];
    float x = mix(float(pc.rect.x), float(pc.rect.z), c.x);
    float y = mix(float(pc.rect.y), float(pc.rect.w), c.y);
    gl_Position = vec4((x + pc.shift) / 512.0 - 1.0, (y + pc.shift) / 256.0 - 1.0, 0.0, 1.0);
}
