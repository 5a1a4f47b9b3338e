#version 450
#extension GL_GOOGLE_include_directive : require
// Texels, palettes and the texture window fetched from the raw 16-bit VRAM mirror; nearest or
// bilinear; the semi-transparency pass selection and the colour modulation.
// (stp selects the pass; the output alpha is the mask-set flag.)
layout(location = 0) noperspective in vec2 v_uv;
layout(location = 1) noperspective in vec4 v_col;
layout(location = 2) flat in ivec2 v_page;
layout(location = 3) flat in ivec2 v_clut;
layout(location = 4) flat in int v_depth;
layout(location = 5) flat in int v_raw;
layout(location = 6) flat in ivec4 v_lim;
layout(location = 7) in vec2 v_uvp;
layout(location = 8) flat in int v_persp;
// A walked triangle: top x, y, middle x, y; bottom x, y, long edge whole, fraction; upper and
// lower edges whole, fraction; per sorted vertex u | v << 8 | r << 16 | g << 21 | b << 26 and 1.
layout(location = 9) flat in ivec4 v_walk0;
layout(location = 10) flat in ivec4 v_walk1;
layout(location = 11) flat in ivec4 v_walk2;
layout(location = 12) flat in ivec4 v_walk3;
layout(location = 0) out vec4 o_col;
layout(set = 0, binding = 0) uniform usampler2D u_vram;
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
// 1 for the bilinear pipelines: the filter is chosen per pipeline, not per fragment, for the same
// reason (the bilinear taps cost four times the nearest one on every fragment otherwise).
layout(constant_id = 1) const int kFilter = 0;

#include "walk.glsl"

uint vram(int x, int y) { return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r; }

// One texel: the 4-bit and 8-bit depths index the palette, the 15-bit depth is the texel itself.
// Written without a branch on the depth, so a SIMD rasterizer runs one path, not three.
// A walked triangle's texels take no limits (the walk stays inside the coordinates given).
uint fetch_at(int u, int v, bool limit)
{
    u &= 255;
    v &= 255;
    if (pc.twin.x != 0 || pc.twin.y != 0) {
        u = (u & ~(pc.twin.x * 8)) | ((pc.twin.z & pc.twin.x) * 8);
        v = (v & ~(pc.twin.y * 8)) | ((pc.twin.w & pc.twin.y) * 8);
    } else if (limit) {
        u = clamp(u, v_lim.x, v_lim.z);
        v = clamp(v, v_lim.y, v_lim.w);
    }
    int d = min(v_depth, 2);
    int sh = 2 - d;                                  // texels per word: 4, 2, 1
    uint bits = uint((u & ((1 << sh) - 1)) << (4 - sh)) ;  // (u AND 3) x 4, (u AND 1) x 8, 0
    uint word = vram(v_page.x + (u >> sh), v_page.y + v);
    uint mask = d == 0 ? 0xFu : d == 1 ? 0xFFu : 0xFFFFu;
    uint index = (word >> bits) & mask;
    uint pal = vram(v_clut.x + int(index), v_clut.y);
    return d == 2 ? word : pal;
}

uint fetch(int u, int v) { return fetch_at(u, v, true); }

// 5-bit channels as whole numbers: modulation and the stored value follow the software
// rasterizer's integer arithmetic (channel x 8 in the 8-bit image, so the pack gives it back).
vec3 c5(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)); }

void main()
{
    vec2 uv = v_persp != 0 ? v_uvp : v_uv;
    vec3 rgb;
    float stp;
    bool walked = false;
    ivec3 m5 = ivec3(0);
    if (kFilter == 0) {
        // A walked triangle: the software walker's coverage, texel coordinates and shading.
        walked = kWalk != 0 && pc.walk != 0 && v_walk3.w != 0;
        ivec2 tc = ivec2(floor(uv));
        if (walked) {
            int X = int(gl_FragCoord.x), Y = int(gl_FragCoord.y);
            int ty = v_walk0.y, my = v_walk0.w, by = v_walk1.y;
            if (Y < ty || Y >= by) discard;
            bool upper = Y < my;
            int xl = edge_x(v_walk0.x, ty, v_walk1.z, v_walk1.w, Y);
            int xs = upper ? edge_x(v_walk0.x, ty, v_walk2.x, v_walk2.y, Y) : edge_x(v_walk0.z, my, v_walk2.z, v_walk2.w, Y);
            bool ll = xl <= xs;
            int left = ll ? xl : xs, right = ll ? xs : xl;
            if (X < left || X >= right) discard;
            ivec4 k = ivec4(Y - ty, by - ty, upper ? Y - ty : Y - my, max(upper ? my - ty : by - my, 1));
            int n = X - left, span = right - left;
            vec3 rk = 1.0 / vec3(k.y, k.w, span);
            ivec3 a = v_walk3.xyz;
            ivec3 au = a & 255, av = (a >> 8) & 255;
            tc = ivec2(walk_attr(au.x, au.y, au.z, upper, ll, k, rk, n, span), walk_attr(av.x, av.y, av.z, upper, ll, k, rk, n, span));
            ivec3 sh = ivec3(16, 21, 26);
            if ((a.x >> 16) == (a.y >> 16) && (a.x >> 16) == (a.z >> 16))
                m5 = (ivec3(a.x) >> sh) & 31;
            else
                for (int i = 0; i < 3; ++i)
                    m5[i] = clamp(walk_attr((a.x >> sh[i]) & 31, (a.y >> sh[i]) & 31, (a.z >> sh[i]) & 31, upper, ll, k, rk,
                                            n, span), 0, 31);
        }
        uint c = fetch_at(tc.x, tc.y, !walked);
        if (c == 0u) discard;
        rgb = c5(c);
        stp = float((c >> 15) & 1u);
    } else {
        uv += pc.shift;
        int iu = int(floor(uv.x)), iv = int(floor(uv.y));
        float fx = uv.x - float(iu) - 0.5, fy = uv.y - float(iv) - 0.5;
        int sx = fx < 0.0 ? -1 : 1, sy = fy < 0.0 ? -1 : 1;
        fx = abs(fx);
        fy = abs(fy);
        uint c00 = fetch(iu, iv);
        if (c00 == 0u) discard;
        uint c10 = fetch(iu + sx, iv), c01 = fetch(iu, iv + sy), c11 = fetch(iu + sx, iv + sy);
        float w00 = (1.0 - fx) * (1.0 - fy), w10 = c10 == 0u ? 0.0 : fx * (1.0 - fy);
        float w01 = c01 == 0u ? 0.0 : (1.0 - fx) * fy, w11 = c11 == 0u ? 0.0 : fx * fy;
        float op = w00 + w10 + w01 + w11;
        rgb = floor((c5(c00) * w00 + c5(c10) * w10 + c5(c01) * w01 + c5(c11) * w11) / op);
        float s = (float((c00 >> 15) & 1u) * w00 + float((c10 >> 15) & 1u) * w10 + float((c01 >> 15) & 1u) * w01 +
                   float((c11 >> 15) & 1u) * w11) / op;
        stp = s >= 0.5 ? 1.0 : 0.0;
    }
    if (pc.semipass == 1 && stp > 0.5) discard;
    if (pc.semipass == 2 && stp < 0.5) discard;
    if (walked && v_raw == 0)
        rgb = vec3(min((ivec3(rgb + 0.5) * m5) >> 4, ivec3(31)));
    else if (v_raw == 0)
        rgb = min(floor(rgb * floor(v_col.rgb * 255.0 + 0.5) / 128.0 + 0.001), vec3(31.0));
    rgb *= 8.0 / 255.0;
    // The written mask bit is the mask-set flag alone, as the software rasterizer writes it: a
    // texel's bit 15 selects blending but is not copied into VRAM.
    o_col = vec4(rgb, pc.maskset == 1 ? 1.0 : 0.0);
}
