#version 450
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
layout(location = 0) out vec4 o_col;
layout(set = 0, binding = 0) uniform usampler2D u_vram;
layout(push_constant) uniform Block {
    float shift;
    float xoff;
    float xhalf;
    int semipass;
    int maskset;
    int filt;
    int pad0;
    int pad1;
    ivec4 twin;
} pc;

uint vram(int x, int y) { return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r; }

// One texel: the 4-bit and 8-bit depths index the palette, the 15-bit depth is the texel itself.
// Written without a branch on the depth, so a SIMD rasterizer runs one path, not three.
uint fetch(int u, int v)
{
    u &= 255;
    v &= 255;
    if (pc.twin.x != 0 || pc.twin.y != 0) {
        u = (u & ~(pc.twin.x * 8)) | ((pc.twin.z & pc.twin.x) * 8);
        v = (v & ~(pc.twin.y * 8)) | ((pc.twin.w & pc.twin.y) * 8);
    } else {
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

// 5-bit channels as whole numbers: modulation and the stored value follow the software
// rasterizer's integer arithmetic (channel x 8 in the 8-bit image, so the pack gives it back).
vec3 c5(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)); }

void main()
{
    vec2 uv = v_persp != 0 ? v_uvp : v_uv;
    vec3 rgb;
    float stp;
    if (pc.filt == 0) {
        uint c = fetch(int(floor(uv.x)), int(floor(uv.y)));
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
    if (v_raw == 0) rgb = min(floor(rgb * floor(v_col.rgb * 255.0 + 0.5) / 128.0 + 0.001), vec3(31.0));
    rgb *= 8.0 / 255.0;
    // The written mask bit is the mask-set flag alone, as the software rasterizer writes it: a
    // texel's bit 15 selects blending but is not copied into VRAM.
    o_col = vec4(rgb, pc.maskset == 1 ? 1.0 : 0.0);
}
