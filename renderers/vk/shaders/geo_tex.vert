#version 450
#extension GL_GOOGLE_include_directive : require
// Textured primitives: texel coordinates affine and perspective-corrected, the sampling inputs flat;
// a walked triangle (walk words, see the fragment stage) is widened on the walked target.
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_col;
layout(location = 3) in vec2 in_page;
layout(location = 4) in vec2 in_clut;
layout(location = 5) in float in_depth;
layout(location = 6) in float in_raw;
layout(location = 7) in vec4 in_lim;
layout(location = 8) in float in_q;
layout(location = 9) in ivec4 in_walk0;
layout(location = 10) in ivec4 in_walk1;
layout(location = 11) in ivec4 in_walk2;
layout(location = 12) in ivec4 in_walk3;
layout(location = 0) noperspective out vec2 v_uv;
layout(location = 1) noperspective out vec4 v_col;
layout(location = 2) flat out ivec2 v_page;
layout(location = 3) flat out ivec2 v_clut;
layout(location = 4) flat out int v_depth;
layout(location = 5) flat out int v_raw;
layout(location = 6) flat out ivec4 v_lim;
layout(location = 7) out vec2 v_uvp;
layout(location = 8) flat out int v_persp;
layout(location = 9) flat out ivec4 v_walk0;
layout(location = 10) flat out ivec4 v_walk1;
layout(location = 11) flat out ivec4 v_walk2;
layout(location = 12) flat out ivec4 v_walk3;
layout(push_constant) uniform Block {
    float shift;
    float xoff;
    float xhalf;
    int semipass;
    int maskset;
    int filt;
    int walk;  // the target's scale when it is walked, else 0
    int pad1;
    ivec4 twin;
} pc;

// 1 when the pipeline's target (scale 1) walks triangles; 0 compiles the walk out, so that a
// software driver, which runs both sides of a branch its fragments disagree on, pays nothing.
layout(constant_id = 0) const int kWalk = 1;

#include "walk.glsl"
void main()
{
    v_uv = in_uv;
    v_uvp = in_uv;
    v_col = in_col;
    v_persp = in_q > 0.0 ? 1 : 0;
    v_page = ivec2(in_page + 0.5);
    v_clut = ivec2(in_clut + 0.5);
    v_depth = int(in_depth + 0.5);
    v_raw = int(in_raw + 0.5);
    v_lim = ivec4(floor(in_lim + 0.5));
    float w = in_q > 0.0 ? 1.0 / in_q : 1.0;
    v_walk0 = in_walk0;
    v_walk1 = in_walk1;
    v_walk2 = in_walk2;
    v_walk3 = in_walk3;
    bool walked = kWalk != 0 && pc.walk != 0 && in_walk3.w != 0;
    vec2 p = walked ? widen(in_pos, in_walk0, in_walk1.xy, float(pc.walk)) : in_pos;
    float x = (p.x + pc.shift + pc.xoff) / pc.xhalf - 1.0;
    float y = (p.y + pc.shift) / 256.0 - 1.0;
    gl_Position = vec4(x * w, y * w, 0.0, w);
}
