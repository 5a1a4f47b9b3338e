#version 450
#extension GL_GOOGLE_include_directive : require
// A walked triangle repeats the software edge walker in whole numbers for the target pixel: the
// rows from the top vertex to the one above the bottom, each from its left edge up to (not
// including) its right one, the edge positions from 32.32 slopes with the walker's rounding, the
// colour at either edge the exact truncated quotient along that edge, and across the span the
// exact truncated quotient from its start. Other geometry (lines, the pass into a wide surface)
// takes the interpolated colour, whose alpha is the mask bit of the vertices.
layout(location = 0) noperspective in vec4 v_col;
layout(location = 1) flat in ivec4 v_walk0;  // top x, y, middle x, y
layout(location = 2) flat in ivec4 v_walk1;  // bottom x, y, top | middle colour << 16, bottom colour | walked << 16
layout(location = 3) flat in ivec4 v_walk2;  // long edge whole, fraction, upper edge whole, fraction
layout(location = 4) flat in ivec2 v_walk3;  // lower edge whole, fraction
layout(location = 0) out vec4 o_col;
layout(push_constant) uniform Place {
    float shift;
    float xoff;
    float xhalf;
    int walk;
} pc;

// 1 when the pipeline's target (scale 1) walks triangles; 0 compiles the walk out, so that a
// software driver, which runs both sides of a branch its fragments disagree on, pays nothing.
layout(constant_id = 0) const int kWalk = 1;

#include "walk.glsl"

void main()
{
    if (kWalk == 0 || pc.walk == 0 || (v_walk1.w >> 16) == 0) {
        o_col = v_col;
        return;
    }
    int X = int(gl_FragCoord.x), Y = int(gl_FragCoord.y);
    int ty = v_walk0.y, my = v_walk0.w, by = v_walk1.y;
    if (Y < ty || Y >= by) discard;
    bool upper = Y < my;
    int xl = edge_x(v_walk0.x, ty, v_walk2.x, v_walk2.y, Y);
    int xs = upper ? edge_x(v_walk0.x, ty, v_walk2.z, v_walk2.w, Y) : edge_x(v_walk0.z, my, v_walk3.x, v_walk3.y, Y);
    bool long_left = xl <= xs;
    int left = long_left ? xl : xs, right = long_left ? xs : xl;
    if (X < left || X >= right) discard;
    if ((v_walk1.z & 0x7FFF) == (v_walk1.z >> 16) && (v_walk1.z & 0x7FFF) == (v_walk1.w & 0x7FFF)) {
        o_col = vec4(vec3((ivec3(v_walk1.z) >> ivec3(0, 5, 10)) & 31) * (8.0 / 255.0), v_col.a);
        return;
    }
    ivec3 ct = (ivec3(v_walk1.z) >> ivec3(0, 5, 10)) & 31;
    ivec3 cm = (ivec3(v_walk1.z >> 16) >> ivec3(0, 5, 10)) & 31;
    ivec3 cb = (ivec3(v_walk1.w) >> ivec3(0, 5, 10)) & 31;
    int kl = Y - ty, hl = by - ty;
    int ks = upper ? Y - ty : Y - my;
    int hs = max(upper ? my - ty : by - my, 1);
    int n = X - left, span = right - left;
    vec3 rk = 1.0 / vec3(hl, hs, span);
    vec3 c;
    for (int i = 0; i < 3; ++i) {
        int el = ct[i] + tdiv_r(kl * (cb[i] - ct[i]), hl, rk.x);
        int es = upper ? ct[i] + tdiv_r(ks * (cm[i] - ct[i]), hs, rk.y) : cm[i] + tdiv_r(ks * (cb[i] - cm[i]), hs, rk.y);
        int l = long_left ? el : es, r = long_left ? es : el;
        c[i] = float(clamp(l + tdiv_r(n * (r - l), span, rk.z), 0, 31));
    }
    o_col = vec4(c * (8.0 / 255.0), v_col.a);
}
