// The renderer's GLSL sources, built at context creation.
#include "renderers/gl/gl_internal.h"

namespace psxgl {

#define PSXGL_SCANLINE                                                                              \
    "uniform int u_scanline;\n"                                                                     \
    "uniform float u_scanline_strength;\n"                                                          \
    "uniform float u_scanline_lines;\n"                                                             \
    "uniform float u_scanline_scale;\n"                                                             \
    "vec3 scanline(vec3 c, float y) {\n"                                                            \
    "  if (u_scanline == 0) return c;\n"                                                            \
    "  float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"                                     \
    "  if (gate <= 0.0) return c;\n"                                                                \
    "  float phase = fract(y * u_scanline_lines);\n"                                                \
    "  float beam = sin(3.14159265 * phase);\n"                                                     \
    "  return c * (1.0 - u_scanline_strength * gate * (1.0 - beam));\n"                             \
    "}\n"

// One triangle over the viewport; the top of the viewport samples u_uv_rect.y.
const char* const kPresentVs =
    "#version 330\n"
    "uniform vec4 u_uv_rect;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));\n"
    "}\n";

// u_sharp 1 holds each texel flat and blends only near its border. At scale 4 the band is 0.375:
// an offset of 0.2 samples the texel centre, and 0.45 moves (0.45 - 0.375) * 4 = 0.3 towards the
// neighbour. The scale is kept at 1 or more so the band cannot go negative; at 1 it is plain
// bilinear. The clamp sorts the corners first because u_uv_rect may be flipped. u_sharp 2 is
// Catmull-Rom in nine fetches: the two middle weights share one fetch placed at w2 / w12, so it
// needs linear filtering on the texture.
const char* const kPresentFs =
    "#version 330\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_uv_rect;\n"
    "uniform vec2 u_tex_size;\n"
    "uniform vec2 u_sharp_scale;\n"
    "uniform int u_sharp;\n" PSXGL_SCANLINE
    "in vec2 v_uv;\n"
    "out vec4 frag;\n"
    "vec4 sharp_bilinear(vec2 uv) {\n"
    "  vec2 scale = max(u_sharp_scale, vec2(1.0));\n"
    "  vec2 t = uv * u_tex_size;\n"
    "  vec2 cell = floor(t);\n"
    "  vec2 d = t - cell - 0.5;\n"
    "  vec2 band = 0.5 - 0.5 / scale;\n"
    "  vec2 p = (cell + (d - clamp(d, -band, band)) * scale + 0.5) / u_tex_size;\n"
    "  vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw), hi = max(u_uv_rect.xy, u_uv_rect.zw);\n"
    "  return texture(u_tex, clamp(p, lo, hi));\n"
    "}\n"
    "vec4 bicubic(vec2 uv) {\n"
    "  vec2 t = uv * u_tex_size;\n"
    "  vec2 centre = floor(t - 0.5) + 0.5;\n"
    "  vec2 f = t - centre;\n"
    "  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));\n"
    "  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);\n"
    "  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));\n"
    "  vec2 w3 = f * f * (-0.5 + 0.5 * f);\n"
    "  vec2 w12 = w1 + w2;\n"
    "  vec2 t0 = (centre - 1.0) / u_tex_size;\n"
    "  vec2 t12 = (centre + w2 / w12) / u_tex_size;\n"
    "  vec2 t3 = (centre + 2.0) / u_tex_size;\n"
    "  vec4 c = texture(u_tex, vec2(t0.x, t0.y)) * w0.x * w0.y\n"
    "         + texture(u_tex, vec2(t12.x, t0.y)) * w12.x * w0.y\n"
    "         + texture(u_tex, vec2(t3.x, t0.y)) * w3.x * w0.y\n"
    "         + texture(u_tex, vec2(t0.x, t12.y)) * w0.x * w12.y\n"
    "         + texture(u_tex, vec2(t12.x, t12.y)) * w12.x * w12.y\n"
    "         + texture(u_tex, vec2(t3.x, t12.y)) * w3.x * w12.y\n"
    "         + texture(u_tex, vec2(t0.x, t3.y)) * w0.x * w3.y\n"
    "         + texture(u_tex, vec2(t12.x, t3.y)) * w12.x * w3.y\n"
    "         + texture(u_tex, vec2(t3.x, t3.y)) * w3.x * w3.y;\n"
    "  return c;\n"
    "}\n"
    "void main() {\n"
    "  vec4 c;\n"
    "  if (u_sharp == 1) c = sharp_bilinear(v_uv);\n"
    "  else if (u_sharp == 2) c = bicubic(v_uv);\n"
    "  else c = texture(u_tex, v_uv);\n"
    "  frag = vec4(scanline(c.rgb, v_uv.y), 1.0);\n"
    "}\n";

// Mode 1 avoids ghosts where the two frames differ strongly. The largest channel difference
// decides: up to 0.08 the pixel crossfades, from 0.20 on it snaps to the nearer frame, and between
// them the two are mixed. With u_alpha 0.25, a difference of 0.3 gives alpha 0, the previous
// frame, and 0.14 gives 0.125, halfway. At exactly 0.5 the snap picks the current frame. Any other
// mode is a plain crossfade. Scanlines are applied after the mix, so they darken the result once.
const char* const kInterpFs =
    "#version 330\n"
    "uniform sampler2D u_prev;\n"
    "uniform sampler2D u_curr;\n"
    "uniform float u_alpha;\n"
    "uniform int u_blend_mode;\n" PSXGL_SCANLINE
    "in vec2 v_uv;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  vec4 a = texture(u_prev, v_uv);\n"
    "  vec4 b = texture(u_curr, v_uv);\n"
    "  float alpha = u_alpha;\n"
    "  if (u_blend_mode == 1) {\n"
    "    vec3 d = abs(a.rgb - b.rgb);\n"
    "    float change = max(d.r, max(d.g, d.b));\n"
    "    float safe = 1.0 - smoothstep(0.08, 0.20, change);\n"
    "    alpha = mix(step(0.5, u_alpha), u_alpha, safe);\n"
    "  }\n"
    "  vec4 c = mix(a, b, alpha);\n"
    "  frag = vec4(scanline(c.rgb, v_uv.y), 1.0);\n"
    "}\n";

// A positive u_xscale scales x about u_xcenter, and 1 leaves it unchanged. A negative one keeps
// the middle as it is and stretches only the sides by its magnitude. With u_xscale -2, u_xhalf 200
// and u_xcenter 160, the middle runs from 60 to 260; x = 10 lies 50 left of it and lands at 60 -
// 100 = -40. u_xhalf is a divisor, so it must be set before any draw with this text. Row 0 maps to
// clip y -1, the bottom of the target, so gl_FragCoord.y counts VRAM rows upwards, which the edge
// walker relies on.
#define PSXGL_PLACE                                                                                 \
    "uniform float u_shift;\n"                                                                      \
    "uniform float u_xoff;\n"                                                                       \
    "uniform float u_xhalf;\n"                                                                      \
    "uniform float u_xscale;\n"                                                                     \
    "uniform float u_xcenter;\n"                                                                    \
    "float place_x(float x) {\n"                                                                    \
    "  if (u_xscale < 0.0) {\n"                                                                     \
    "    float s = -u_xscale;\n"                                                                    \
    "    float h = u_xhalf / s;\n"                                                                  \
    "    float l = u_xcenter - h, r = u_xcenter + h;\n"                                             \
    "    if (x < l) return l + (x - l) * s;\n"                                                      \
    "    if (x > r) return r + (x - r) * s;\n"                                                      \
    "    return x;\n"                                                                               \
    "  }\n"                                                                                         \
    "  return (x - u_xcenter) * u_xscale + u_xcenter;\n"                                            \
    "}\n"                                                                                           \
    "vec4 place(vec2 p) {\n"                                                                        \
    "  float x = place_x(p.x);\n"                                                                   \
    "  return vec4((x + u_shift + u_xoff) / u_xhalf - 1.0, (p.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n" \
    "}\n"

// The software edge walker's arithmetic in whole numbers (see the flat and Gouraud fragment
// stage below).
#define PSXGL_WALK                                                                                  \
    /* floor((x_a * 2^32 + slope * k + 0xFFFFF800) / 2^32) with slope = whole * 2^32 + frac, in     \
       32-bit pieces: the fraction's halves times k stay below 2^28. */                             \
    "int edge_x(int xa, int ya, int whole, int frac, int y) {\n"                                    \
    "  uint k = uint(y - ya), f = uint(frac);\n"                                                    \
    "  uint lo = (f & 0xFFFFu) * k + 0xF800u;\n"                                                    \
    "  uint mid = (f >> 16) * k + (lo >> 16) + 0xFFFFu;\n"                                          \
    "  return xa + whole * int(k) + int(mid >> 16);\n"                                              \
    "}\n"                                                                                           \
    /* q corrected to n / b (n >= 0, b > 0) when it is within one of it. */                         \
    "int fixq(int q, int n, int b)\n"                                                               \
    "{\n"                                                                                           \
    "    q -= int(q * b > n);\n"                                                                    \
    "    q += int((q + 1) * b <= n);\n"                                                             \
    "    return q;\n"                                                                               \
    "}\n"                                                                                           \
    /* a / b truncated toward zero for b > 0 and quotients below 2^20, with rb = 1 / b: the float estimate is within one of the quotient for any division precision, whole-number tests do the rest. */ \
    "int tdiv_r(int a, int b, float rb)\n"                                                          \
    "{\n"                                                                                           \
    "    int n = abs(a);\n"                                                                         \
    "    int q = fixq(int(float(n) * rb), n, b);\n"                                                 \
    "    return a < 0 ? -q : q;\n"                                                                  \
    "}\n"                                                                                           \
    /* a / b truncated toward zero for b > 0 and any quotient: the float quotient, then the quotient of the (small) remainder, then the whole-number tests. */ \
    "int tdiv(int a, int b)\n"                                                                      \
    "{\n"                                                                                           \
    "    int n = abs(a);\n"                                                                         \
    "    int q = int(float(n) / float(b));\n"                                                       \
    "    q += int(floor(float(n - q * b) / float(b)));\n"                                           \
    "    q = fixq(q, n, b);\n"                                                                      \
    "    return a < 0 ? -q : q;\n"                                                                  \
    "}\n"                                                                                           \
    /* 16.16 value on an edge from a0 to a1 after k of its h rows (rh = 1 / h): a0 plus the exact truncated quotient k (a1 - a0) 2^16 / h, through quotient and remainder. */ \
    "int fixed_edge(int a0, int a1, int k, int h, float rh)\n"                                      \
    "{\n"                                                                                           \
    "    int d = k * (a1 - a0), n = abs(d);\n"                                                      \
    "    int q = tdiv_r(n, h, rh);\n"                                                               \
    "    int f = q * 65536 + tdiv_r((n - q * h) * 65536, h, rh);\n"                                 \
    "    return a0 * 65536 + (d < 0 ? -f : f);\n"                                                   \
    "}\n"                                                                                           \
    /* From l (at the span's start) towards r: l plus the exact truncated n (r - l) / span. */      \
    "int fixed_span(int l, int r, int n, int span, float rspan)\n"                                  \
    "{\n"                                                                                           \
    "    int d = r - l, a = abs(d);\n"                                                              \
    "    int q = tdiv(a, span);\n"                                                                  \
    "    int t = n * q + tdiv_r(n * (a - q * span), span, rspan);\n"                                \
    "    return l + (d < 0 ? -t : t);\n"                                                            \
    "}\n"                                                                                           \
    /* One attribute of a walked triangle at the pixel: the whole part of its fixed-point value. k holds the rows walked on the long edge and its height, then those of the current short edge; rk the reciprocals of the two heights and of the span. */ \
    "int walk_attr(int t, int m, int b, bool upper, bool long_left, ivec4 k, vec3 rk, int n, int span)\n" \
    "{\n"                                                                                           \
    "    int el = fixed_edge(t, b, k.x, k.y, rk.x);\n"                                              \
    "    int es = upper ? fixed_edge(t, m, k.z, k.w, rk.y) : fixed_edge(m, b, k.z, k.w, rk.y);\n"   \
    "    return fixed_span(long_left ? el : es, long_left ? es : el, n, span, rk.z) >> 16;\n"       \
    "}\n"                                                                                           \

// A walked triangle's vertex moved out so that the drawn triangle holds every pixel the walk
// takes: each edge 1.5 target pixels out (the miter of the two edges at the vertex, limited for
// needle-sharp corners). The walk words hold the vertices at scale S.
#define PSXGL_WIDEN                                                                                 \
    "uniform int u_walk;\n"                                                                         \
    "vec2 widen(vec2 p, ivec4 w0, ivec2 w1) {\n"                                                    \
    "  float S = float(u_walk);\n"                                                                  \
    "  vec2 a = vec2(w0.xy) / S, b = vec2(w0.zw) / S, c = vec2(w1) / S;\n"                          \
    "  float da = dot(p - a, p - a), db = dot(p - b, p - b), dc = dot(p - c, p - c);\n"             \
    "  vec2 v = a, o1 = b, o2 = c;\n"                                                               \
    "  if (db < da && db <= dc) { v = b; o1 = c; o2 = a; }\n"                                       \
    "  else if (dc < da && dc < db) { v = c; o1 = a; o2 = b; }\n"                                   \
    "  vec2 e1 = o1 - v, e2 = o2 - v;\n"                                                            \
    "  if (e1.x * e2.y - e1.y * e2.x == 0.0) return p;\n"                                           \
    "  vec2 n1 = normalize(vec2(e1.y, -e1.x)), n2 = normalize(vec2(e2.y, -e2.x));\n"                \
    "  if (dot(n1, e2) > 0.0) n1 = -n1;\n"                                                          \
    "  if (dot(n2, e1) > 0.0) n2 = -n2;\n"                                                          \
    "  return p + (n1 + n2) / max(1.0 + dot(n1, n2), 1.0 / 64.0) * (1.5 / S);\n"                    \
    "}\n"                                                                                           \

// The flat, Gouraud and textured stages walk triangles only when built with PSX_WALK 1 (a target
// of scale 1); otherwise the walk is not compiled at all, so that a software driver, which runs
// both sides of a branch its fragments disagree on, pays nothing for it.
const char* const kGeoVs =
    "#version 330\n"
    "#ifndef PSX_WALK\n#define PSX_WALK 0\n#endif\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_col;\n"
    "layout(location = 2) in ivec4 a_walk0;\n"
    "layout(location = 3) in ivec4 a_walk1;\n"
    "layout(location = 4) in ivec4 a_walk2;\n"
    "layout(location = 5) in ivec2 a_walk3;\n" PSXGL_PLACE PSXGL_WIDEN
    "noperspective out vec4 v_col;\n"
    "flat out ivec4 v_walk0;\n"
    "flat out ivec4 v_walk1;\n"
    "flat out ivec4 v_walk2;\n"
    "flat out ivec2 v_walk3;\n"
    "void main() {\n"
    "  bool walked = PSX_WALK != 0 && u_walk != 0 && (a_walk1.w >> 16) != 0;\n"
    "  gl_Position = place(walked ? widen(a_pos, a_walk0, a_walk1.xy) : a_pos);\n"
    "  v_col = a_col;\n"
    "  v_walk0 = a_walk0;\n"
    "  v_walk1 = a_walk1;\n"
    "  v_walk2 = a_walk2;\n"
    "  v_walk3 = a_walk3;\n"
    "}\n";

// A walked triangle repeats the software edge walker in whole numbers for the target pixel: the
// rows from the top vertex to the one above the bottom, each from its left edge up to (not
// including) its right one, the edge positions from 32.32 slopes with the walker's rounding, the
// colour at either edge the exact truncated quotient along that edge, and across the span the
// exact truncated quotient from its start. Other geometry (lines, the pass into a wide surface)
// takes the interpolated colour.
const char* const kGeoFs =
    "#version 330\n"
    "#ifndef PSX_WALK\n#define PSX_WALK 0\n#endif\n"
    "uniform int u_walk;\n"
    "noperspective in vec4 v_col;\n"
    "flat in ivec4 v_walk0;\n"
    "flat in ivec4 v_walk1;\n"
    "flat in ivec4 v_walk2;\n"
    "flat in ivec2 v_walk3;\n"
    "out vec4 frag;\n"
    PSXGL_WALK
    "void main() {\n"
    "  if (PSX_WALK == 0 || u_walk == 0 || (v_walk1.w >> 16) == 0) { frag = v_col; return; }\n"
    "  int X = int(gl_FragCoord.x), Y = int(gl_FragCoord.y);\n"
    "  int ty = v_walk0.y, my = v_walk0.w, by = v_walk1.y;\n"
    "  if (Y < ty || Y >= by) discard;\n"
    "  bool upper = Y < my;\n"
    "  int xl = edge_x(v_walk0.x, ty, v_walk2.x, v_walk2.y, Y);\n"
    "  int xs = upper ? edge_x(v_walk0.x, ty, v_walk2.z, v_walk2.w, Y) : edge_x(v_walk0.z, my, v_walk3.x, v_walk3.y, Y);\n"
    "  bool long_left = xl <= xs;\n"
    "  int left = long_left ? xl : xs, right = long_left ? xs : xl;\n"
    "  if (X < left || X >= right) discard;\n"
    "  if ((v_walk1.z & 0x7FFF) == (v_walk1.z >> 16) && (v_walk1.z & 0x7FFF) == (v_walk1.w & 0x7FFF)) {\n"
    "    frag = vec4(vec3((ivec3(v_walk1.z) >> ivec3(0, 5, 10)) & 31) * (8.0 / 255.0), v_col.a);\n"
    "    return;\n"
    "  }\n"
    "  ivec3 ct = (ivec3(v_walk1.z) >> ivec3(0, 5, 10)) & 31;\n"
    "  ivec3 cm = (ivec3(v_walk1.z >> 16) >> ivec3(0, 5, 10)) & 31;\n"
    "  ivec3 cb = (ivec3(v_walk1.w) >> ivec3(0, 5, 10)) & 31;\n"
    "  int kl = Y - ty, hl = by - ty;\n"
    "  int ks = upper ? Y - ty : Y - my;\n"
    "  int hs = max(upper ? my - ty : by - my, 1);\n"
    "  int n = X - left, span = right - left;\n"
    "  vec3 rk = 1.0 / vec3(hl, hs, span);\n"
    "  vec3 c;\n"
    "  for (int i = 0; i < 3; ++i) {\n"
    "    int el = ct[i] + tdiv_r(kl * (cb[i] - ct[i]), hl, rk.x);\n"
    "    int es = upper ? ct[i] + tdiv_r(ks * (cm[i] - ct[i]), hs, rk.y) : cm[i] + tdiv_r(ks * (cb[i] - cm[i]), hs, rk.y);\n"
    "    int l = long_left ? el : es, r = long_left ? es : el;\n"
    "    c[i] = float(clamp(l + tdiv_r(n * (r - l), span, rk.z), 0, 31));\n"
    "  }\n"
    "  frag = vec4(c * (8.0 / 255.0), v_col.a);\n"
    "}\n";

// For a positive a_q, the position is multiplied by w = 1 / q. The later divide by w restores the
// same screen place, but the smooth v_puv becomes perspective-correct, while v_uv and v_col stay
// linear because they are noperspective. With a_q 0, w is 1 and v_persp selects v_uv. Whole
// numbers arrive as floats and are rounded by adding 0.5. The limits also need floor, because
// int() truncates toward zero: -1 would become int(-0.5) = 0. Texture coordinates are not moved
// when a corner is widened, since walked fragments compute theirs from the walk words.
const char* const kTexVs =
    "#version 330\n"
    "#ifndef PSX_WALK\n#define PSX_WALK 0\n#endif\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_tpage;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_limits;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    "layout(location = 10) in ivec4 a_walk0;\n"
    "layout(location = 11) in ivec4 a_walk1;\n"
    "layout(location = 12) in ivec4 a_walk2;\n"
    "layout(location = 13) in ivec4 a_walk3;\n" PSXGL_PLACE PSXGL_WIDEN
    "flat out ivec4 v_walk0;\n"
    "flat out ivec4 v_walk1;\n"
    "flat out ivec4 v_walk2;\n"
    "flat out ivec4 v_walk3;\n"
    "flat out ivec2 v_page;\n"
    "flat out ivec2 v_clut;\n"
    "flat out int v_depth;\n"
    "flat out int v_raw;\n"
    "flat out int v_semi;\n"
    "flat out ivec4 v_lim;\n"
    "flat out int v_persp;\n"
    "noperspective out vec2 v_uv;\n"
    "noperspective out vec4 v_col;\n"
    "smooth out vec2 v_puv;\n"
    "void main() {\n"
    "  bool walked = PSX_WALK != 0 && u_walk != 0 && a_walk3.w != 0;\n"
    "  vec4 p = place(walked ? widen(a_pos, a_walk0, a_walk1.xy) : a_pos);\n"
    "  float w = a_q > 0.0 ? 1.0 / a_q : 1.0;\n"
    "  gl_Position = p * w;\n"
    "  v_page = ivec2(a_tpage + 0.5);\n"
    "  v_clut = ivec2(a_clut + 0.5);\n"
    "  v_depth = int(a_depth + 0.5);\n"
    "  v_raw = int(a_raw + 0.5);\n"
    "  v_semi = int(a_semi + 0.5);\n"
    "  v_lim = ivec4(floor(a_limits + 0.5));\n"
    "  v_persp = a_q > 0.0 ? 1 : 0;\n"
    "  v_uv = a_uv;\n"
    "  v_col = a_col;\n"
    "  v_puv = a_uv;\n"
    "  v_walk0 = a_walk0;\n"
    "  v_walk1 = a_walk1;\n"
    "  v_walk2 = a_walk2;\n"
    "  v_walk3 = a_walk3;\n"
    "}\n";

// Modulation works on the 5-bit channel as the software rasterizer does ((texel x colour) >> 7),
// and every channel is written as c x 8 / 255 like uploaded pixels, so that blending in 8 bits
// and the pack pass (which truncates) give exactly the software result. A written pixel's bit 15
// comes only from the set-mask flag, never from the texel.
#define PSXGL_TEX_FS                                                                                \
    "#ifndef PSX_WALK\n#define PSX_WALK 0\n#endif\n"                                                 \
    "uniform usampler2D u_vram;\n"                                                                    \
    "uniform int u_semipass;\n"                                                                       \
    "uniform int u_semimode;\n"                                                                       \
    "uniform ivec4 u_twin;\n"                                                                         \
    "uniform int u_maskset;\n"                                                                        \
    "uniform int u_filter;\n"                                                                         \
    "uniform float u_shift;\n"                                                                        \
    "flat in ivec2 v_page;\n"                                                                         \
    "flat in ivec2 v_clut;\n"                                                                         \
    "flat in int v_depth;\n"                                                                          \
    "flat in int v_raw;\n"                                                                            \
    "flat in int v_semi;\n"                                                                           \
    "flat in ivec4 v_lim;\n"                                                                          \
    "flat in int v_persp;\n"                                                                          \
    "noperspective in vec2 v_uv;\n"                                                                   \
    "noperspective in vec4 v_col;\n"                                                                  \
    "smooth in vec2 v_puv;\n"                                                                         \
    "uniform int u_walk;\n"                                                                           \
    "flat in ivec4 v_walk0;\n"                                                                        \
    "flat in ivec4 v_walk1;\n"                                                                        \
    "flat in ivec4 v_walk2;\n"                                                                        \
    "flat in ivec4 v_walk3;\n"                                                                        \
    "out vec4 frag;\n"                                                                                \
    "out vec4 blend_factor;\n"                                                                        \
    "uint vram(int x, int y) { return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r; }\n"         \
    /* One word fetch and, for 4- and 8-bit texels, one palette fetch, without branches. */         \
    "uint texel_at(ivec2 t, bool limit) {\n"                                                          \
    "  int u = t.x & 255, v = t.y & 255;\n"                                                           \
    "  if (u_twin.x != 0 || u_twin.y != 0) {\n"                                                       \
    "    u = (u & ~(u_twin.x * 8)) | ((u_twin.z & u_twin.x) * 8);\n"                                  \
    "    v = (v & ~(u_twin.y * 8)) | ((u_twin.w & u_twin.y) * 8);\n"                                  \
    "  } else if (limit) {\n"                                                                         \
    "    u = clamp(u, v_lim.x, v_lim.z);\n"                                                           \
    "    v = clamp(v, v_lim.y, v_lim.w);\n"                                                           \
    "  }\n"                                                                                           \
    "  int sh = 2 - v_depth;\n"                                                                       \
    "  uint w = vram(v_page.x + (u >> sh), v_page.y + v);\n"                                          \
    "  int bits = 16 >> sh;\n"                                                                        \
    "  uint idx = (w >> uint((u & ((1 << sh) - 1)) * bits)) & uint((1 << bits) - 1);\n"               \
    "  uint pal = vram(v_clut.x + int(idx), v_clut.y);\n"                                             \
    "  return v_depth == 2 ? w : pal;\n"                                                              \
    "}\n"                                                                                             \
    "uint texel(ivec2 t) { return texel_at(t, true); }\n"                                             \
    PSXGL_WALK                                                                                      \
    "vec3 rgb5(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)); }\n" \
    "void main() {\n"                                                                                 \
    "  vec2 uv = v_persp != 0 ? v_puv : v_uv;\n"                                                      \
    "  vec3 c5;\n"                                                                                    \
    "  float stp;\n"                                                                                  \
    "#ifndef PSX_BILINEAR\n"                                                                        \
    /* A walked triangle: the software walker's coverage, texel coordinates and shading. */         \
    "  bool walked = PSX_WALK != 0 && u_walk != 0 && v_walk3.w != 0;\n"                             \
    "  ivec3 m5 = ivec3(0);\n"                                                                      \
    "  ivec2 tc = ivec2(floor(uv));\n"                                                              \
    "  if (walked) {\n"                                                                             \
    "    int X = int(gl_FragCoord.x), Y = int(gl_FragCoord.y);\n"                                   \
    "    int ty = v_walk0.y, my = v_walk0.w, by = v_walk1.y;\n"                                     \
    "    if (Y < ty || Y >= by) discard;\n"                                                         \
    "    bool upper = Y < my;\n"                                                                    \
    "    int xl = edge_x(v_walk0.x, ty, v_walk1.z, v_walk1.w, Y);\n"                                \
    "    int xs = upper ? edge_x(v_walk0.x, ty, v_walk2.x, v_walk2.y, Y) : edge_x(v_walk0.z, my, v_walk2.z, v_walk2.w, Y);\n" \
    "    bool ll = xl <= xs;\n"                                                                     \
    "    int left = ll ? xl : xs, right = ll ? xs : xl;\n"                                          \
    "    if (X < left || X >= right) discard;\n"                                                    \
    "    ivec4 k = ivec4(Y - ty, by - ty, upper ? Y - ty : Y - my, max(upper ? my - ty : by - my, 1));\n" \
    "    int n = X - left, span = right - left;\n"                                                  \
    "    vec3 rk = 1.0 / vec3(k.y, k.w, span);\n"                                                   \
    "    ivec3 a = v_walk3.xyz;\n"                                                                  \
    "    ivec3 au = a & 255, av = (a >> 8) & 255;\n"                                                \
    "    tc = ivec2(walk_attr(au.x, au.y, au.z, upper, ll, k, rk, n, span), walk_attr(av.x, av.y, av.z, upper, ll, k, rk, n, span));\n" \
    "    ivec3 sh = ivec3(16, 21, 26);\n"                                                           \
    "    if ((a.x >> 16) == (a.y >> 16) && (a.x >> 16) == (a.z >> 16)) m5 = (ivec3(a.x) >> sh) & 31;\n" \
    "    else for (int i = 0; i < 3; ++i)\n"                                                        \
    "      m5[i] = clamp(walk_attr((a.x >> sh[i]) & 31, (a.y >> sh[i]) & 31, (a.z >> sh[i]) & 31, upper, ll, k, rk, n, span), 0, 31);\n" \
    "  }\n"                                                                                         \
    "  uint t = texel_at(tc, !walked);\n"                                                           \
    "  if (t == 0u) discard;\n"                                                                       \
    "  c5 = rgb5(t);\n"                                                                               \
    "  stp = (t & 0x8000u) != 0u ? 1.0 : 0.0;\n"                                                      \
    "#else\n"                                                                                         \
    "  uv += u_shift;\n"                                                                              \
    "  vec2 b = floor(uv);\n"                                                                         \
    "  vec2 f = uv - b - 0.5;\n"                                                                      \
    "  ivec2 base = ivec2(b);\n"                                                                      \
    "  ivec2 step = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);\n"                                 \
    "  f = abs(f);\n"                                                                                 \
    "  uint t00 = texel(base);\n"                                                                     \
    "  if (t00 == 0u) discard;\n"                                                                     \
    "  uint t10 = texel(base + ivec2(step.x, 0));\n"                                                  \
    "  uint t01 = texel(base + ivec2(0, step.y));\n"                                                  \
    "  uint t11 = texel(base + step);\n"                                                              \
    "  float w00 = (1.0 - f.x) * (1.0 - f.y), w10 = f.x * (1.0 - f.y), w01 = (1.0 - f.x) * f.y, w11 = f.x * f.y;\n" \
    "  if (t10 == 0u) w10 = 0.0;\n"                                                                   \
    "  if (t01 == 0u) w01 = 0.0;\n"                                                                   \
    "  if (t11 == 0u) w11 = 0.0;\n"                                                                   \
    "  float tw = w00 + w10 + w01 + w11;\n"                                                           \
    "  c5 = floor((rgb5(t00) * w00 + rgb5(t10) * w10 + rgb5(t01) * w01 + rgb5(t11) * w11) / tw);\n"   \
    "  float s = (float(t00 >> 15) * w00 + float(t10 >> 15) * w10 + float(t01 >> 15) * w01 +\n"       \
    "             float(t11 >> 15) * w11) / tw;\n"                                                    \
    "  stp = s >= 0.5 ? 1.0 : 0.0;\n"                                                                 \
    "#endif\n"                                                                                        \
    "  if (u_semipass == 1 && stp > 0.5) discard;\n"                                                  \
    "  if (u_semipass == 2 && stp < 0.5) discard;\n"                                                  \
    "#ifndef PSX_BILINEAR\n"                                                                          \
    "  if (walked && v_raw == 0) c5 = vec3(min((ivec3(c5 + 0.5) * m5) >> 4, ivec3(31)));\n"            \
    "  else\n"                                                                                        \
    "#endif\n"                                                                                        \
    "  if (v_raw == 0) c5 = min(floor(floor(c5 + 0.5) * floor(v_col.rgb * 255.0 + 0.5) / 128.0 + 0.001), vec3(31.0));\n" \
    "  vec3 colour = floor(c5 + 0.5) * (8.0 / 255.0);\n"                                              \
    "  float factor = 0.0;\n"                                                                         \
    "  if (u_semimode == 4 && v_semi != 0 && stp > 0.5) {\n"                                          \
    "    if (v_semi == 1) { factor = 0.5; colour *= 0.5; }\n"                                         \
    "    else if (v_semi == 2) factor = 1.0;\n"                                                       \
    "    else if (v_semi == 4) { factor = 1.0; colour *= 0.25; }\n"                                   \
    "  }\n"                                                                                           \
    "  frag = vec4(colour, u_maskset == 1 ? 1.0 : 0.0);\n"                                            \
    "  blend_factor = vec4(0.0, 0.0, 0.0, factor);\n"                                                 \
    "}\n"

// Modulation works on the 5-bit channel as the software rasterizer does ((texel x colour) >> 7),
// and every channel is written as c x 8 / 255 like uploaded pixels, so that blending in 8 bits
// and the pack pass (which truncates) give exactly the software result. A written pixel's bit 15
// comes only from the set-mask flag, never from the texel. Nearest and bilinear sampling are two
// builds of the same source, so that neither pays for the other's fetches.
const char* const kTexFs = "#version 330\n" PSXGL_TEX_FS;
// The define must follow #version, which has to come first. Bilinear blends the texel under the
// sample with the neighbours on its nearer sides: at u = 10.2 the offset is -0.3, so texel 10
// weighs 0.7 and texel 9 weighs 0.3. A zero centre texel discards the pixel, while zero neighbours
// only lose their weight and the rest is rescaled by tw. The centre weighs at least 0.25, so tw is
// never zero. Bit 15 follows the weighted majority, because a blended pixel must still fall into
// exactly one semi-transparency pass. This build has no walker and relies on interpolated
// coordinates.
const char* const kTexFsBilinear = "#version 330\n#define PSX_BILINEAR 1\n" PSXGL_TEX_FS;

// Maps VRAM coordinates over the fixed 1024 x 512 area, with none of the wide placement uniforms:
// x = 256 gives 256 / 512 - 1 = -0.5. Row 0 is at the bottom of the target, the same orientation
// as the triangle stages, so the fragment stage can use gl_FragCoord directly as a position in
// VRAM order.
const char* const kBlitVs =
    "#version 330\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "uniform float u_shift;\n"
    "void main() {\n"
    "  gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// Copies by whole texels, so no filtering touches the 5-bit colours. The target pixel is divided
// first and the offset is added in source texels: with u_src_div 4 and offset -64, pixel 1290
// reads 322 - 64 = 258. The max keeps a divisor of 0 from dividing by zero. u_stp_pass 1 keeps
// pixels with a clear mask bit, 2 those with it set, and any other value keeps all, so passes 1
// and 2 together write each pixel once. Unlike textured triangles, a copy keeps the source's mask
// bit, and u_maskset can only add to it.
const char* const kBlitFs =
    "#version 330\n"
    "uniform sampler2D u_src;\n"
    "uniform int u_src_div;\n"
    "uniform ivec2 u_src_off;\n"
    "uniform int u_stp_pass;\n"
    "uniform int u_maskset;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "  vec4 c = texelFetch(u_src, p / max(u_src_div, 1) + u_src_off, 0);\n"
    "  bool stp = c.a >= 0.5;\n"
    "  if (u_stp_pass == 1 && stp) discard;\n"
    "  if (u_stp_pass == 2 && !stp) discard;\n"
    "  frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);\n"
    "}\n";

// Turns the scaled colour image back into 16-bit words, one per target pixel. Only the first pixel
// of each u_scale by u_scale block is read, so detail drawn at higher resolution does not reach
// the words. Adding 0.5 recovers the stored 8-bit value before the shift; without it, 248 could
// come back as 247.99 and pack to 30 instead of 31. Red goes to the low bits, and full channels
// with alpha 1 give 0xFFFF. The output is an unsigned integer, so the target needs an integer
// format, as the usampler2D in the textured stage also expects.
const char* const kPackFs =
    "#version 330\n"
    "uniform sampler2D u_hr;\n"
    "uniform int u_scale;\n"
    "out uint frag;\n"
    "void main() {\n"
    "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "  vec4 c = texelFetch(u_hr, p * u_scale, 0);\n"
    "  uvec3 q = (uvec3(c.rgb * 255.0 + 0.5)) >> 3;\n"
    "  uint v = q.r | (q.g << 5) | (q.b << 10);\n"
    "  if (c.a >= 0.5) v |= 0x8000u;\n"
    "  frag = v;\n"
    "}\n";

const char* const kStencilFs =
    "#version 330\n"
    "uniform sampler2D u_src;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy), 0);\n"
    "  if (c.a < 0.5) discard;\n"
    "  frag = vec4(0.0);\n"
    "}\n";

}  // namespace psxgl
