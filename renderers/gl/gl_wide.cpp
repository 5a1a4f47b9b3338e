// Native-wide surfaces: up to four off-screen targets, one per displayed framebuffer base, that
// every primitive is drawn into a second time, with the backdrop gate and stretch, clears and
// reads.
#include <cstdio>
#include <cstdlib>

#include "gpu/widescreen.h"
#include "renderers/gl/gl_internal.h"

namespace psxgl {

// Keeps a cache of surfaces keyed by framebuffer base, each 512 rows high and as wide as the
// configured width, both times the render scale. wide_configure fixes the size, wide_set_target
// then picks or creates the current surface, and wide_redraw_immediate repeats draws into it,
// shifted so that the base column lands at g_wide_off. In fast mode, draws that lie wholly in the
// centre window are skipped here, and read_surface fills that window from the main target before
// it reads. Changes of target or size flush queued batches first.
int g_wide_w = 0, g_wide_off = 0, g_wide_cur_base = 0;
GLuint g_wide_cur = 0;
GLuint s_wide_fbo[4] = {0, 0, 0, 0}, s_wide_tex[4] = {0, 0, 0, 0}, s_wide_rb[4] = {0, 0, 0, 0};
int s_wide_base[4] = {-1, -1, -1, -1};
int s_wide_suppress = 0, s_bd_gate = 0, s_wide_fast = 1;

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// Returns the surface already held for this base, or builds one in the first free slot. Nothing is
// evicted: with four other bases held, the result is 0 and callers skip their wide work.
GLuint wide_fbo_for(int base)
{
    if (g_wide_w <= 0) return 0;
    for (int i = 0; i < 4; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == base) return s_wide_fbo[i];
    int slot = -1;
    for (int i = 0; i < 4 && slot < 0; ++i)
        if (!s_wide_fbo[i]) slot = i;
    if (slot < 0) return 0;
    const int S = s_scale;
    s_wide_tex[slot] = make_texture(GL_RGBA8, g_wide_w * S, 512 * S, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    glGenRenderbuffers(1, &s_wide_rb[slot]);
    glBindRenderbuffer(GL_RENDERBUFFER, s_wide_rb[slot]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, g_wide_w * S, 512 * S);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &s_wide_fbo[slot]);
    glBindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[slot]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_wide_tex[slot], 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_wide_rb[slot]);
    const GLenum st = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (st == GL_FRAMEBUFFER_COMPLETE) {
        // The scissor test also limits glClear, so it must be off for the whole new surface to
        // start at zero.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        s_wide_base[slot] = base;
        return s_wide_fbo[slot];
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::printf("psxvarnok: GL FBO incomplete (0x%X)\n", st);
    glDeleteTextures(1, &s_wide_tex[slot]);
    glDeleteRenderbuffers(1, &s_wide_rb[slot]);
    s_wide_tex[slot] = s_wide_rb[slot] = 0;
    return 0;
}

void clear_rows(GLuint fbo, int y, int h, uint16_t colour, int sx, int sw)
{
    const int S = s_scale;
    // Rows are clipped to the surface after scaling: y = 500, h = 20 at scale 2 gives 1000 to
    // 1024, not 1040.
    const int y0 = imax(y * S, 0), y1 = imin((y + h) * S, 512 * S);
    if (y0 >= y1 || sw <= 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(sx, y0, sw, y1 - y0);
    // Each 5-bit channel is widened by 8, so 31 becomes 248 of 255. Bit 15 goes to both alpha and
    // stencil, which keeps the two in step.
    glClearColor((float)((colour & 31) * 8) / 255.0f, (float)(((colour >> 5) & 31) * 8) / 255.0f,
                 (float)(((colour >> 10) & 31) * 8) / 255.0f, (colour & 0x8000) ? 1.0f : 0.0f);
    glClearStencil((colour & 0x8000) ? 1 : 0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Reads rows of a surface as ARGB, after copying the centre window from the main target.
int read_surface(int slot, int base, int y0, int rows, int width, uint32_t* out, int pitch_px)
{
    flush_cpu_upload();
    flush_batches();
    const int S = s_scale;
    // Fast mode leaves centre-only primitives out of the wide surface, so the centre is stale
    // until this copy. With width 426, offset 53 and scale 1, 320 columns starting at base land in
    // columns 53 to 372; the margins keep what was drawn here.
    if (s_wide_fast && 2 * g_wide_off < g_wide_w) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_wide_fbo[slot]);
        glBlitFramebuffer(base * S, 0, (base + g_wide_w - 2 * g_wide_off) * S, 512 * S, g_wide_off * S, 0,
                          (g_wide_w - g_wide_off) * S, 512 * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glFinish();
    uint8_t* tmp = static_cast<uint8_t*>(std::malloc((size_t)width * (size_t)rows * 4));
    if (!tmp) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return 0;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, y0, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, tmp);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int r = 0; r < rows; ++r) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(tmp) + (size_t)r * width;
        uint32_t* dst = out + (size_t)r * pitch_px;
        // Alpha holds the pixel's bit 15, not opacity, so it is forced to 255 in the output.
        for (int x = 0; x < width; ++x) dst[x] = src[x] | 0xFF000000u;
    }
    std::free(tmp);
    return width * rows;
}

}  // namespace

// Forgets the names without deleting them, for use when they don't belong to the current context;
// wide_free_all is the one that releases them.
void wide_reset_for_context()
{
    for (int i = 0; i < 4; ++i) {
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
    }
    g_wide_w = g_wide_off = 0;
    g_wide_cur = 0;
    g_wide_cur_base = 0;
}

void wide_free_all()
{
    for (int i = 0; i < 4; ++i) {
        if (s_wide_fbo[i]) glDeleteFramebuffers(1, &s_wide_fbo[i]);
        if (s_wide_tex[i]) glDeleteTextures(1, &s_wide_tex[i]);
        if (s_wide_rb[i]) glDeleteRenderbuffers(1, &s_wide_rb[i]);
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
    }
    g_wide_cur = 0;
}

// Only looks up, so reading a base that was never drawn or cleared creates no surface.
int wide_slot_for_base(int base)
{
    for (int i = 0; i < 4; ++i)
        if (s_wide_fbo[i] && s_wide_tex[i] && s_wide_base[i] == base) return i;
    return -1;
}

// Decides whether a primitive counts as backdrop. The tests run in order: flat primitives under
// their own switch, then phase mode, then untagged primitives whose extent stays within the centre
// window widened by the threshold on both sides.
int wide_gate(int min_x, int max_x, int textured)
{
    if (!g_ws_bd_stretch_on || g_wide_w <= 0) return 0;
    if (!textured && gpu_ws_nw_flat_backdrop_enabled()) return 1;
    if (g_ws_bd_phase_mode) return psx_ws_prim_in_backdrop();
    const int c = g_wide_w - 2 * g_wide_off;
    if (c > 0 && !psx_ws_prim_is_tagged())
        return (min_x >= g_wide_cur_base - g_ws_bd_phase_thresh && max_x <= g_wide_cur_base + c + g_ws_bd_phase_thresh)
                   ? 1
                   : 0;
    return 0;
}

void wide_redraw_immediate(GLuint prog, const PlaceLocs& p, int gate, int min_x, int max_x, GLenum mode, int count)
{
    (void)prog;
    if (!g_wide_cur || s_wide_suppress || s_ws_ablate == 1) return;
    const int c = g_wide_w - 2 * g_wide_off;
    // Safe to skip only because read_surface copies the centre later; with stretching on, even a
    // centred primitive may have to reach the margins.
    if (!g_ws_bd_stretch_on && s_wide_fast && min_x >= g_wide_cur_base && max_x < g_wide_cur_base + c) return;
    s_bd_gate = gate;
    wide_target_begin(g_wide_off - g_wide_cur_base, p.xoff, p.xhalf);
    float centre = 0.0f;
    const float sx = wide_stretch(gate, &centre);
    uni1f(p.xscale, sx);
    uni1f(p.xcenter, centre);
    if (s_ws_ablate != 2) glDrawArrays(mode, 0, count);
    wide_target_end(p);
}

void wide_configure(int width, int offset)
{
    if (!s_raster_ok) return;
    flush_batches();
    if (width <= 0) {
        wide_free_all();
        g_wide_w = g_wide_off = 0;
        return;
    }
    // Surfaces are sized by width, so a new width discards them, while a new offset alone keeps
    // them and their contents.
    if (width != g_wide_w) wide_free_all();
    g_wide_w = width;
    g_wide_off = offset;
}

void wide_set_target(int base)
{
    if (!s_raster_ok) {
        g_wide_cur = 0;
        return;
    }
    // Queued primitives belong to the previous target, so they must be drawn before it changes.
    flush_batches();
    g_wide_cur = wide_fbo_for(base);
    g_wide_cur_base = base;
}

void wide_disable_target()
{
    flush_batches();
    g_wide_cur = 0;
}

void wide_clear(int base, int y, int h, uint16_t colour)
{
    if (!s_raster_ok || s_ws_ablate == 1) return;
    flush_batches();
    const GLuint fbo = wide_fbo_for(base);
    if (fbo) clear_rows(fbo, y, h, colour, 0, g_wide_w * s_scale);
}

void wide_clear_margins(int base, int y, int h, uint16_t colour, int sides)
{
    if (!s_raster_ok || s_ws_ablate == 1 || g_wide_off < 1) return;
    flush_batches();
    const GLuint fbo = wide_fbo_for(base);
    const int S = s_scale, m = g_wide_off * S, W = g_wide_w * S;
    // Stops when the two margins would meet or overlap, leaving no centre between them.
    if (!fbo || 2 * m >= W) return;
    // Bit 0 of sides selects the left margin and bit 1 the right.
    if (sides & 1) clear_rows(fbo, y, h, colour, 0, m);
    if (sides & 2) clear_rows(fbo, y, h, colour, W - m, m);
}

int render_wide_display(uint32_t* out, int pitch, int base, int y, int h)
{
    if (!s_raster_ok || !s_ctx || g_wide_w <= 0 || !out) return 0;
    const int slot = wide_slot_for_base(base);
    if (slot < 0) return 0;
    const int S = s_scale;
    const int y0 = imax(y * S, 0);
    int rows = h * S;
    if (y0 + rows > 512 * S) rows = 512 * S - y0;
    if (rows <= 0) return 0;
    // pitch is in bytes, while read_surface steps in 32-bit pixels.
    return read_surface(slot, base, y0, rows, g_wide_w * S, out, pitch / 4);
}

int wide_dump_full(uint32_t* out, int max_pixels, uint32_t* out_w, uint32_t* out_h, int base)
{
    if (!s_raster_ok || !s_ctx || g_wide_w <= 0 || !out) return 0;
    const int slot = wide_slot_for_base(base);
    if (slot < 0) return 0;
    const int S = s_scale, width = g_wide_w * S;
    int rows = 512 * S;
    // A positive max_pixels cuts the dump to whole rows: 100000 at width 426 gives 234. Zero or
    // less means no limit.
    if (max_pixels > 0 && max_pixels < width * rows) rows = max_pixels / width;
    if (rows < 1) return 0;
    const int n = read_surface(slot, base, 0, rows, width, out, width);
    if (out_w) *out_w = (uint32_t)width;
    if (out_h) *out_h = (uint32_t)rows;
    return n;
}

}  // namespace psxgl
