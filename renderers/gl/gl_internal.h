// Shared by the OpenGL renderer's files only: the GL entry points, the module state and the
// routines one file of the renderer calls in another. Main thread only, no locks.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

#include "renderers/gl/gl_renderer.h"

// GL 1.0/1.1 functions come straight from the system GL library.
extern "C" {
// Declared by hand because glcorearb.h gives prototypes only on request. These functions need no
// loading, so they can be called as soon as a context is current, even before the pointers below
// are filled.
GLAPI void APIENTRY glBindTexture(GLenum target, GLuint texture);
GLAPI void APIENTRY glBlendFunc(GLenum sfactor, GLenum dfactor);
GLAPI void APIENTRY glClear(GLbitfield mask);
GLAPI void APIENTRY glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
GLAPI void APIENTRY glClearStencil(GLint s);
GLAPI void APIENTRY glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a);
GLAPI void APIENTRY glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                        GLint y, GLsizei width, GLsizei height);
GLAPI void APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures);
GLAPI void APIENTRY glDisable(GLenum cap);
GLAPI void APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count);
GLAPI void APIENTRY glEnable(GLenum cap);
GLAPI void APIENTRY glFinish(void);
GLAPI void APIENTRY glGenTextures(GLsizei n, GLuint* textures);
GLAPI GLenum APIENTRY glGetError(void);
GLAPI const GLubyte* APIENTRY glGetString(GLenum name);
GLAPI void APIENTRY glLineWidth(GLfloat width);
GLAPI void APIENTRY glPixelStorei(GLenum pname, GLint param);
GLAPI void APIENTRY glReadBuffer(GLenum src);
GLAPI void APIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                 void* pixels);
GLAPI void APIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
GLAPI void APIENTRY glStencilFunc(GLenum func, GLint ref, GLuint mask);
GLAPI void APIENTRY glStencilMask(GLuint mask);
GLAPI void APIENTRY glStencilOp(GLenum fail, GLenum zfail, GLenum zpass);
GLAPI void APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                                 GLint border, GLenum format, GLenum type, const void* pixels);
GLAPI void APIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param);
GLAPI void APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                    GLsizei height, GLenum format, GLenum type, const void* pixels);
GLAPI void APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
}

namespace psxgl {

// ---- the 42 entry points loaded through SDL ----
#define PSXGL_ENTRY_POINTS(X)                                                                           \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                            \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                            \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                          \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                              \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                    \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                            \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                          \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                            \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                              \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                            \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                  \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)                              \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                  \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                                  \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                                  \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                                  \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                                  \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                  \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                  \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                          \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                      \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                      \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                              \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, glVertexAttribIPointer)                                            \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                      \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                          \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                      \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                      \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                            \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                        \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                      \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                    \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                              \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                    \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                              \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

// Each pointer has the name of its GL function, so calls through it look like ordinary GL. The
// pointers are null until init has loaded them and again after shutdown, and a call at such a time
// crashes.
#define PSXGL_DECLARE(type, name) extern type name;
PSXGL_ENTRY_POINTS(PSXGL_DECLARE)
#undef PSXGL_DECLARE

// ---- vertex formats ----
// walk: the triangle's words for the walking fragment stage (all zero: drawn as given).
struct FlatVertex {
    // Six floats, 24 bytes. Attribute 0 reads x and y, attribute 1 the four colour values.
    float x, y, r, g, b, a;
    // 14 * 4 = 56 bytes, which brings the vertex to 80. They reach the shader as integers through
    // attributes 2 to 5.
    int32_t walk[14];
};
struct TexVertex {
    // Twenty floats, 80 bytes, read through attributes 0 to 9. Their order is repeated as byte
    // offsets in gl_renderer_init_context: page_x is the ninth float, hence offset 32 there.
    float x, y, u, v, r, g, b, a, page_x, page_y, clut_x, clut_y, depth, raw, u0, v0, u1, v1, semi, q;
    int32_t walk[16];
};
// This catches a change of size only. Swapping two fields passes the check but sends wrong data to
// the shaders, so the attribute offsets in init must be changed along with the structs.
static_assert(sizeof(FlatVertex) == 80 && sizeof(TexVertex) == 144, "vertex layouts");

// Corners are inclusive: an area at x with a given width is stored up to x + width - 1, and the
// whole VRAM is 0,0,1023,511. With valid at 0 the corners mean nothing.
struct Rect {
    int x0, y0, x1, y1;
    int valid;
};
// Has no valid flag; s_up_nrects tells how many entries of s_up_rects are in use.
struct UploadRect {
    int x0, y0, x1, y1;
};

// Divisible by both 3 and 2, so a full batch holds exactly 2730 triangles or 4095 lines and never
// splits a primitive. A new value should keep that.
constexpr int kBatchMax = 8190;

// ---- context (gl_context.cpp) ----
extern SDL_Window* s_win;
// Null means there is no context. Code that may run outside a live pipeline tests this together
// with s_raster_ok before making GL calls, as gl_renderer_fbo_peek does.
extern void* s_ctx;
extern int s_swap_interval, s_raster_ok, s_req_scale, s_scale, s_cpu_auth_dual;
// The VRAM on the CPU side, 1024 by 512 words with pixel x,y at index y * 1024 + x. Context
// creation and shutdown neither allocate nor free it, and it may be null.
extern uint16_t* s_vram;
// s_hr_tex and s_scratch_tex are RGBA8 at 1024 by 512 times s_scale, while s_up_tex and s_raw_tex
// always stay at 1024 by 512. Coordinates have to be multiplied by s_scale for the first two only.
// Of the three framebuffers, only s_hr_fbo has a stencil attachment.
extern GLuint s_hr_tex, s_hr_fbo, s_hr_rb, s_raw_tex, s_raw_fbo, s_up_tex, s_scratch_tex, s_scratch_fbo;
extern GLuint s_present_tex;
extern int s_present_w, s_present_h;
extern uint32_t* s_conv;
// s_present_vao and s_empty_vao get no attributes at init; the other three are each tied to the
// buffer named beside them.
extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_present_vao, s_empty_vao;
extern GLuint s_present_prog, s_interp_prog, s_geo_prog, s_tex_prog, s_blit_prog, s_pack_prog, s_stencil_prog;
extern GLuint s_tex_prog_bl;  // the textured program with bilinear sampling
extern GLuint s_interp_tex[2];

// Uniform locations, -1 when absent.
struct PresentLocs {
    GLint tex, uv_rect, tex_size, sharp_scale, sharp, scanline, scanline_strength, scanline_lines, scanline_scale;
};
struct InterpLocs {
    GLint prev, curr, alpha, blend_mode, uv_rect, scanline, scanline_strength, scanline_lines, scanline_scale;
};
// Shared by the flat, textured and bilinear programs, which use the same uniform names. Each
// program still needs its own copy, because the linker may give the same name different locations.
struct PlaceLocs {
    GLint shift, xoff, xhalf, xscale, xcenter;
};
// Held twice, in s_tl and s_tl_bl. A location is valid only for the program it was asked from, so
// after switching programs the matching struct must be used.
struct TexLocs {
    GLint vram, semipass, semimode, twin, maskset, filter, walk;
};
struct BlitLocs {
    GLint shift, src, src_div, src_off, stp_pass, maskset;
};
extern PresentLocs s_pl;
extern InterpLocs s_il;
extern PlaceLocs s_geo_place, s_tex_place, s_tex_place_bl;
extern TexLocs s_tl, s_tl_bl;
extern BlitLocs s_bl;
extern GLint s_pack_hr, s_pack_scale, s_stencil_src;

// With dual_source set, the fragment stage has to name its outputs frag and blend_factor. Returns
// 0 on failure.
GLuint build_program_ex(const char* vs, const char* fs, int dual_source);
// A zero width or height gives a texture without storage. The call also unbinds GL_TEXTURE_2D on
// the active unit, so bind your own texture after it.
GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type, GLint filter);

// Acts on the program currently in use, so glUseProgram must come first. An absent uniform is
// skipped, which lets one routine serve programs that lack some of the uniforms.
inline void uni1i(GLint l, int v)
{
    if (l >= 0) glUniform1i(l, v);
}
inline void uni1f(GLint l, float v)
{
    if (l >= 0) glUniform1f(l, v);
}

// ---- shaders (gl_shaders.cpp) ----
extern const char* const kPresentVs;
// Linked with kPresentVs, as are kInterpFs, kPackFs and kStencilFs. A change to what that vertex
// stage passes on therefore touches four programs.
extern const char* const kPresentFs;
extern const char* const kInterpFs;
// The flat and textured stages are edited at run time: walk_source inserts a define after the
// first newline, so each source has to begin with its version line.
extern const char* const kGeoVs;
extern const char* const kGeoFs;
extern const char* const kTexVs;
extern const char* const kTexFs;
// Linked with kTexVs without PSX_WALK, while kTexFs gets the define at scale 1. kTexVs must
// therefore compile and match its partner both ways.
extern const char* const kTexFsBilinear;
extern const char* const kBlitVs;
extern const char* const kBlitFs;
extern const char* const kPackFs;
extern const char* const kStencilFs;

// ---- coherence (gl_coherence.cpp) ----
extern int s_gpu_dirty;
extern Rect s_cpu_dirty, s_pack_dirty, s_d24_skip_fb;
// Holds at most 16 rects, and readers walk the first s_up_nrects of them, so that count must stay
// within 0 to 16.
extern UploadRect s_up_rects[16];
extern int s_up_nrects;
extern uint64_t s_present_dirty[32];
extern int s_depth24_skip_up;
extern int s_stencil_valid;
extern uint64_t s_probe_dirty_marks;
void coherence_reset_for_context();
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
// Works from s_pack_dirty. To read an area from s_raw_fbo, the readers in gl_diag.cpp first add it
// there with rect_union, then call this.
void pack_flush();
// Needs a live context, which is why shutdown calls it before destroying the context.
void ensure_cpu();
void depth24_mark_scanout_band();
// Grows r in place. The last two arguments are the inclusive far corner, not a width and height.
void rect_union(Rect& r, int x0, int y0, int x1, int y1);
void mark_tiles(int x0, int y0, int x1, int y1);
void mark_all_tiles();

// ---- batches (gl_batches.cpp) ----
extern FlatVertex s_fb[kBatchMax];
extern int s_fb_n, s_fb_semi, s_fb_mask;
// A full array is 8190 * 144 bytes, a little over 1.1 MB of static storage; another field in
// TexVertex is paid for 8190 times.
extern TexVertex s_tb[kBatchMax];
extern int s_tb_n, s_tb_semi, s_tb_mask, s_tb_filter, s_tb_gate;
extern int s_tb_twin[4];
// gl_renderer_batch_diag copies the total and the seven reasons into an array of eight, so an
// extra reason means changing that function and its callers too.
extern uint64_t s_batch_total, s_batch_reason[7];
void flush_flat_batch();
void flush_tex_batch();
// Flat vertices go out before textured ones, whatever order they were queued in. Code that must
// keep the drawing order between the two kinds has to flush one batch before it fills the other.
inline void flush_batches()
{
    flush_flat_batch();
    flush_tex_batch();
}
void apply_blend(int key);
void apply_stencil(int mask_check, int mask_bit);
void restore_draw_state();
void set_area_scissor(int s);
void wide_target_begin(int xoff, GLint xoff_loc, GLint xhalf_loc);
void wide_target_end(const PlaceLocs& p);
float wide_stretch(int gate, float* centre);

// ---- renderer table state (gl_table.cpp) ----
extern int s_tex_filter, s_semi_en, s_semi_mode, s_mask_set, s_mask_check;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_pc_valid, s_pq_valid;
extern float s_pc_x[3], s_pc_y[3], s_pq[3];
extern int s_pc_x16[3], s_pc_y16[3];
// Defined in gl_context.cpp although listed here. Init looks it up and sets the uniform to the
// internal scale.
extern GLint s_geo_walk;
extern int s_area_x1, s_area_y1, s_area_x2, s_area_y2;
void mark_rect_drawn(int x0, int y0, int x1, int y1);
void mark_prim_dirty(const float* xs, const float* ys, int n);
void rebuild_target_stencil(GLuint fbo, int width, int height);
void table_reset_for_context();

// ---- primitive conversion (gl_primitives.cpp) ----
inline int blend_key() { return s_semi_en ? s_semi_mode : -1; }
// blend_key above gives -1 when s_semi_en is 0 and s_semi_mode otherwise. Mode 0 is thus a real
// mode, and a plain truth test on such a key would be wrong.
void gpu_geometry(int lines, const float* xs, const float* ys, const uint16_t* colours, int n, int key,
                  const int32_t* walk = nullptr);
void gpu_textured_triangle(const float* xs, const float* ys, const int* us, const int* vs, const float* colours,
                           int texpage, int clut_x, int clut_y, int raw, int key, const int* limits,
                           const int32_t* walk = nullptr);
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       int texpage, int key);
void prim_flat_rect(int x, int y, int w, int h, uint16_t colour);

// ---- wide surfaces (gl_wide.cpp) ----
extern int g_wide_w, g_wide_off, g_wide_cur_base;
// 0 means that no wide surface is the current target; gl_perf_present_enter turns it into a 0 or 1
// flag on that basis.
extern GLuint g_wide_cur;
extern GLuint s_wide_fbo[4], s_wide_tex[4], s_wide_rb[4];
// Entry i belongs with entry i of the three arrays above. When the context goes, the names become
// 0 and the base -1 together, so no slot can still match a base while its objects are gone.
extern int s_wide_base[4];
extern int s_wide_suppress, s_bd_gate, s_wide_fast;
void wide_reset_for_context();
void wide_free_all();
int wide_slot_for_base(int base);
int wide_gate(int min_x, int max_x, int textured);
void wide_configure(int width, int offset);
void wide_set_target(int base);
void wide_disable_target();
void wide_clear(int base, int y, int h, uint16_t colour);
void wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int render_wide_display(uint32_t* out, int pitch, int base, int y, int h);
int wide_dump_full(uint32_t* out, int max_pixels, uint32_t* out_w, uint32_t* out_h, int base);
// A const object at namespace scope is private to its file in C++ unless declared extern, so the
// file that defines it must include this header. The same holds for the shader strings above.
extern const GpuBackend GL_BACKEND;
void wide_redraw_immediate(GLuint prog, const PlaceLocs& p, int gate, int min_x, int max_x, GLenum mode, int count);

// ---- presentation (gl_present.cpp) ----
extern int s_aspect_num, s_aspect_den, s_scanline_on, s_fmv_filter_cfg;
extern float s_scanline_strength;
extern GLuint s_bezel_tex;
extern int s_last_present_path, s_force_present_remaining;
extern GLuint s_osd_tex;
extern int s_osd_tw, s_osd_th;
extern uint64_t s_probe_skip, s_probe_swap;
// Origin and size, unlike Rect and UploadRect, which hold two corners. Converting an inclusive
// rect needs w = x1 - x0 + 1.
struct Box {
    int x, y, w, h;
};
Box letterbox(int W, int H, int force_4_3);
void window_size(int* W, int* H);
void present_target_quad(GLuint tex, int tex_w, int tex_h, int sx, int sy, int sw, int sh, int linear, Box dst,
                         int vram_oriented);
void present_bezel(int W, int H, Box pic);
void gl_swap_with_osd();
void clear_window(int W, int H, Box pic);
// Init calls this and the reset functions of the other modules last, once s_raster_ok is 1 and all
// programs and targets exist.
void present_reset_for_context();
void invalidate_present_state();

// ---- interpolation and hold-last (gl_interp.cpp) ----
extern int s_hold_kind;
void interp_reset();
int interp_active();
int interp_capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path);
void interp_present_source_interval();
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear);
void hold_capture_drawable();
void hold_forget();
// Shutdown calls this and hold_forget after the context has been destroyed, so neither can count
// on a current context or on the names it owned.
void interp_shutdown_reset();
// Called during init after s_interp_prog is linked but before the VRAM targets exist, so it can't
// refer to s_hr_tex or its framebuffer.
void interp_create_textures();
// The clock the interpolated presents wait on; tests replace it.
struct GlClock {
    // Plain function pointers without a user argument, so a replacement clock has to keep its
    // state in static or global variables.
    uint64_t (*now)(void);
    uint64_t (*frequency)(void);
    void (*sleep_ms)(uint64_t ms);
};
void gl_interp_set_clock(const GlClock* clock);  // null restores the host clock

// ---- diagnostics (gl_diag.cpp) ----
extern uint64_t s_rt_up_diag[6];
// gl_perf_present_enter publishes and zeroes the two s_bdg counters. The two s_scene_prims
// counters are only read in gl_diag.cpp, where their quotient is the textured share.
extern uint64_t s_scene_prims, s_scene_prims_tex, s_bdg_applied, s_bdg_prims;
extern uint32_t s_ws_ablate;
int perf_diag_on();
// Takes inclusive corners, clamped to 16 bits. Kinds 10 and 11 mark the readbacks of
// gl_renderer_fbo_peek and gl_renderer_vram_diff; kind is stored in 8 bits.
void coh_record(int kind, int x0, int y0, int x1, int y1);
// Takes origins and sizes: the source in VRAM pixels, the destination in window pixels. Only path
// 0 can have its source pixel probed. A probe leaves the read framebuffer bound to 0.
void pres_record(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh);
// Meant to be called once per present: a second call with no work in between would publish zeros
// over the counts.
void gl_perf_present_enter();

}  // namespace psxgl
