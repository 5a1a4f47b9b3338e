#version 450
// Source texels into the scaled VRAM image, in two passes split by the mask bit (alpha).
layout(location = 0) out vec4 o_col;
layout(set = 0, binding = 0) uniform sampler2D u_src;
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
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 t = texelFetch(u_src, p / pc.src_div + pc.src_off, 0);
    bool stp = t.a >= 0.5;
    if (pc.stp_pass == 1 && stp) discard;
    if (pc.stp_pass == 2 && !stp) discard;
    o_col = vec4(t.rgb, (stp || pc.maskset != 0) ? 1.0 : 0.0);
}
