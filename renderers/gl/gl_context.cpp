// Context creation and teardown: the entry points, the seven programs, the VRAM render targets,
// the vertex arrays and the conversion buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/sdl3/adapter.h"
#include "renderers/gl/gl_internal.h"

using namespace sdl3;

namespace psxgl {

// PSXGL_ENTRY_POINTS applies the macro it is given to every pair of type and name. The same list
// defines the pointers as null here, loads them in load_entry_points and nulls them in
// forget_entry_points, so a function added to the list is handled in all three places.
#define PSXGL_DEFINE(type, name) type name = nullptr;
PSXGL_ENTRY_POINTS(PSXGL_DEFINE)
#undef PSXGL_DEFINE

SDL_Window* s_win = nullptr;
void* s_ctx = nullptr;
// s_req_scale is the request and s_scale the value in force. Init clamps the request and copies
// it, because textures, renderbuffer and uniforms are all built for one scale and have to change
// together.
int s_swap_interval = 1, s_raster_ok = 0, s_req_scale = 1, s_scale = 1, s_cpu_auth_dual = 0;
uint16_t* s_vram = nullptr;
GLuint s_hr_tex = 0, s_hr_fbo = 0, s_hr_rb = 0, s_raw_tex = 0, s_raw_fbo = 0, s_up_tex = 0, s_scratch_tex = 0,
       s_scratch_fbo = 0;
GLuint s_present_tex = 0;
int s_present_w = 0, s_present_h = 0;
// 1024 * 512 32-bit pixels from malloc. A failed init keeps the block for the next attempt; only
// gl_renderer_shutdown frees it.
uint32_t* s_conv = nullptr;
GLuint s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0, s_blit_vbo = 0, s_present_vao = 0,
       s_empty_vao = 0;
GLuint s_present_prog = 0, s_interp_prog = 0, s_geo_prog = 0, s_tex_prog = 0, s_blit_prog = 0, s_pack_prog = 0,
       s_stencil_prog = 0;
GLuint s_tex_prog_bl = 0;
GLuint s_interp_tex[2] = {0, 0};
// -1 is what glGetUniformLocation returns for an absent uniform, and uni1i and uni1f skip it, so
// nothing is set through these before the programs are linked.
PresentLocs s_pl{-1, -1, -1, -1, -1, -1, -1, -1, -1};
InterpLocs s_il{-1, -1, -1, -1, -1, -1, -1, -1, -1};
GLint s_geo_walk = -1;
PlaceLocs s_geo_place{-1, -1, -1, -1, -1}, s_tex_place{-1, -1, -1, -1, -1}, s_tex_place_bl{-1, -1, -1, -1, -1};
TexLocs s_tl{-1, -1, -1, -1, -1, -1, -1}, s_tl_bl{-1, -1, -1, -1, -1, -1, -1};
BlitLocs s_bl{-1, -1, -1, -1, -1, -1};
GLint s_pack_hr = -1, s_pack_scale = -1, s_stencil_src = -1;

namespace {

// Goes through the whole list even after a miss, and one null pointer makes the result false. It
// runs with the context current, since on some platforms the addresses depend on the current
// context.
bool load_entry_points()
{
    bool ok = true;
#define PSXGL_LOAD(type, name)                                              \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));            \
    if (!name) ok = false;
    PSXGL_ENTRY_POINTS(PSXGL_LOAD)
#undef PSXGL_LOAD
    return ok;
}

void forget_entry_points()
{
#define PSXGL_CLEAR(type, name) name = nullptr;
    PSXGL_ENTRY_POINTS(PSXGL_CLEAR)
#undef PSXGL_CLEAR
}

// Returns 0 on failure, which is never a valid shader name, so build_program_ex can test the
// result directly. The failed shader object is deleted here after its log is printed.
GLuint compile_stage(GLenum kind, const char* src)
{
    const GLuint sh = glCreateShader(kind);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok) return sh;
    char log[1024];
    GLsizei n = 0;
    glGetShaderInfoLog(sh, sizeof log, &n, log);
    // Keeps the text terminated when the driver reports no length: n = 40 ends it at log[40],
    // while n = 0 or an n beyond the buffer gives an empty string instead of unwritten bytes.
    log[n > 0 && n < (GLsizei)sizeof log ? n : 0] = 0;
    std::printf("psxvarnok: GL shader compile failed: %s\n", log);
    glDeleteShader(sh);
    return 0;
}

PlaceLocs place_locs(GLuint p)
{
    return PlaceLocs{glGetUniformLocation(p, "u_shift"), glGetUniformLocation(p, "u_xoff"),
                     glGetUniformLocation(p, "u_xhalf"), glGetUniformLocation(p, "u_xscale"),
                     glGetUniformLocation(p, "u_xcenter")};
}

// Uniforms belong to the current program, so prog is bound first. It stays bound on return, which
// init relies on for the uniform it sets right after the first call.
void canonical_placement(GLuint prog, const PlaceLocs& l, float shift)
{
    glUseProgram(prog);
    uni1f(l.xscale, 1.0f);
    uni1f(l.xcenter, 0.0f);
    uni1f(l.xoff, 0.0f);
    uni1f(l.xhalf, 512.0f);
    uni1f(l.shift, shift);
}

// offset counts bytes from the start of the buffer bound to GL_ARRAY_BUFFER. The call stores that
// buffer in the bound vertex array, so both must be bound before the first attrib call.
void attrib(GLuint index, int comps, int stride, int offset)
{
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, comps, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>((uintptr_t)offset));
}

void iattrib(GLuint index, int comps, int stride, int offset)
{
    glEnableVertexAttribArray(index);
    glVertexAttribIPointer(index, comps, GL_INT, stride, reinterpret_cast<const void*>((uintptr_t)offset));
}

// A drawing stage's source with the triangle walk compiled in (the define after the version line).
std::string walk_source(const char* src, bool walk)
{
    std::string s(src);
    // GLSL wants the version directive before any other directive, so the define can't simply be
    // put in front. A source without a newline comes back unchanged, and then the walk isn't
    // compiled in.
    const size_t nl = s.find('\n');
    if (walk && nl != std::string::npos) s.insert(nl + 1, "#define PSX_WALK 1\n");
    return s;
}

// Leaves framebuffer 0 bound whatever the result, so a caller that goes on attaching or drawing
// has to bind its own framebuffer again.
bool check_fbo(GLuint fbo)
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const GLenum st = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (st == GL_FRAMEBUFFER_COMPLETE) return true;
    std::printf("psxvarnok: GL FBO incomplete (0x%X)\n", st);
    return false;
}

// Every name dies with its context: forget them so that a later context never uses one.
void forget_names()
{
    // Only the variables are cleared, with no glDelete calls: both callers come here after the
    // context has been destroyed, and its objects went with it.
    s_hr_tex = s_hr_fbo = s_hr_rb = s_raw_tex = s_raw_fbo = s_up_tex = s_scratch_tex = s_scratch_fbo = 0;
    s_present_tex = s_osd_tex = s_bezel_tex = 0;
    s_geo_vao = s_geo_vbo = s_tex_vao = s_tex_vbo = s_blit_vao = s_blit_vbo = s_present_vao = s_empty_vao = 0;
    s_present_prog = s_interp_prog = s_geo_prog = s_tex_prog = s_blit_prog = s_pack_prog = s_stencil_prog = 0;
    s_tex_prog_bl = 0;
    for (int i = 0; i < 4; ++i) {
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
    }
    g_wide_cur = 0;
}

// The common way out for each failure after the context is current. Destroying the context frees
// whatever had been built by then, so callers need no cleanup of their own, and the constant 0
// lets them write return pipeline_failure(). The names are forgotten only after the context that
// owns them is gone.
int pipeline_failure()
{
    std::printf("psxvarnok: GL pipeline init failed — falling back to software renderer\n");
    std::fflush(stdout);
    SDL_GL_DestroyContext(s_ctx);
    s_ctx = nullptr;
    s_raster_ok = 0;
    forget_names();
    forget_entry_points();
    return 0;
}

void apply_swap_interval()
{
    // A negative interval asks SDL for adaptive sync, which a driver may refuse. Then plain vsync
    // is set and remembered, so -1 becomes 1 and later calls start from there. A refused 0 or
    // positive interval is left alone.
    if (!SDL_GL_SetSwapInterval(s_swap_interval) && s_swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
}

}  // namespace

// With w or h at 0 only the name and its parameters are made, and the storage comes later;
// s_present_tex is created that way. The GL_TEXTURE_2D binding of the active unit is 0 afterwards.
GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type, GLint filter)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // The default minifying filter expects mipmaps, and a texture with level 0 alone would then be
    // incomplete and not sample properly. Integer textures such as s_raw_tex also need GL_NEAREST
    // in both directions.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (w > 0 && h > 0) glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Compiles both stages and links them; 0 means failure, with the log already printed. The caller
// owns the returned program.
GLuint build_program_ex(const char* vs, const char* fs, int dual_source)
{
    const GLuint v = compile_stage(GL_VERTEX_SHADER, vs);
    const GLuint f = compile_stage(GL_FRAGMENT_SHADER, fs);
    // Both stages are compiled before this test, so errors in either one are printed in a single
    // run. The stage that did compile is deleted.
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return 0;
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    // Output locations take effect at link time, so they are bound before glLinkProgram. Both
    // outputs go to colour number 0: index 0 is the colour, index 1 the second source that the
    // blend factors can refer to.
    if (dual_source) {
        glBindFragDataLocationIndexed(p, 0, 0, "frag");
        glBindFragDataLocationIndexed(p, 0, 1, "blend_factor");
    }
    glLinkProgram(p);
    // An attached shader is only marked for deletion and lives on until its program lets go of it,
    // so this is allowed before the link status is read.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok) return p;
    char log[1024];
    GLsizei n = 0;
    glGetProgramInfoLog(p, sizeof log, &n, log);
    log[n > 0 && n < (GLsizei)sizeof log ? n : 0] = 0;
    std::printf("psxvarnok: GL program link failed: %s\n", log);
    return 0;
}

}  // namespace psxgl

using namespace psxgl;

// SDL reads these attributes when the window and the context are created, so this has to run
// before both. Version 3.3 is the first core version with glBindFragDataLocationIndexed, which the
// textured programs need.
extern "C" void gl_renderer_configure_context_attributes(void)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// Both are tested because s_ctx is set early in init while s_raster_ok turns 1 only near its end;
// a half-built pipeline reports 0.
extern "C" int gl_renderer_pipeline_ready(void) { return s_raster_ok && s_ctx ? 1 : 0; }

// Without a context the interval is just stored, and init applies it once the context is current.
extern "C" void gl_renderer_set_swap_interval(int interval)
{
    s_swap_interval = interval;
    if (s_ctx) apply_swap_interval();
}

// Returns 1 with everything built, or 0 with s_ctx null. The order is fixed: context, entry
// points, programs, targets, framebuffers, uniforms and vertex arrays, then the resets of the
// other modules. s_ctx is overwritten, so an earlier context must have gone through
// gl_renderer_shutdown first.
extern "C" int gl_renderer_init_context(SDL_Window* window)
{
    // 1-3. Context.
    s_win = window;
    // The present texture is created below without storage, and a size of 0 by 0 keeps a size from
    // an earlier context from being taken for its own.
    s_present_w = s_present_h = 0;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_ctx = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!s_ctx) {
        std::printf("psxvarnok: GL context creation failed (%s)\n", SDL_GetError());
        return 0;
    }
    if (!SDL_GL_MakeCurrent(window, s_ctx)) {
        std::printf("psxvarnok: MakeCurrent failed (%s)\n", SDL_GetError());
        SDL_GL_DestroyContext(s_ctx);
        s_ctx = nullptr;
        return 0;
    }
    apply_swap_interval();
    // These calls come from the system GL library, so they work before load_entry_points has run.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const GLubyte* ver = glGetString(GL_VERSION);
    std::printf("psxvarnok: OpenGL context created (%s)\n", ver ? (const char*)ver : "?");

    // 4. Entry points.
    if (!load_entry_points()) return pipeline_failure();

    // 5. Presentation objects.
    s_present_tex = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    s_present_prog = build_program_ex(kPresentVs, kPresentFs, 0);
    if (!s_present_prog) return pipeline_failure();
    s_interp_prog = build_program_ex(kPresentVs, kInterpFs, 0);
    if (!s_interp_prog) return pipeline_failure();
    // The core profile refuses to draw without a vertex array bound, even when the vertex stage
    // reads no attributes. This one gets none here.
    glGenVertexArrays(1, &s_present_vao);
    {
        const GLuint p = s_present_prog;
        // The initialisers are positional and must follow the field order of PresentLocs; two
        // swapped lines would still compile, as all fields are GLint. The other location structs
        // below work the same way.
        s_pl = PresentLocs{glGetUniformLocation(p, "u_tex"),          glGetUniformLocation(p, "u_uv_rect"),
                           glGetUniformLocation(p, "u_tex_size"),     glGetUniformLocation(p, "u_sharp_scale"),
                           glGetUniformLocation(p, "u_sharp"),        glGetUniformLocation(p, "u_scanline"),
                           glGetUniformLocation(p, "u_scanline_strength"),
                           glGetUniformLocation(p, "u_scanline_lines"), glGetUniformLocation(p, "u_scanline_scale")};
        const GLuint q = s_interp_prog;
        s_il = InterpLocs{glGetUniformLocation(q, "u_prev"),       glGetUniformLocation(q, "u_curr"),
                          glGetUniformLocation(q, "u_alpha"),      glGetUniformLocation(q, "u_blend_mode"),
                          glGetUniformLocation(q, "u_uv_rect"),    glGetUniformLocation(q, "u_scanline"),
                          glGetUniformLocation(q, "u_scanline_strength"),
                          glGetUniformLocation(q, "u_scanline_lines"), glGetUniformLocation(q, "u_scanline_scale")};
    }
    interp_create_textures();

    // 6. Drawing programs and the conversion buffer.
    s_scale = s_req_scale < 1 ? 1 : s_req_scale > 4 ? 4 : s_req_scale;
    // S is 1 to 4: a request of 0 gives 1 and a request of 7 gives 4. At S = 2 the scaled targets
    // below are 2048 by 1024.
    const int S = s_scale;
    // The triangle walk is compiled in only at scale 1. Both stages of a program get the same
    // setting, so what they exchange stays matched.
    const std::string geo_vs = walk_source(kGeoVs, S == 1), geo_fs = walk_source(kGeoFs, S == 1);
    const std::string tex_vs = walk_source(kTexVs, S == 1), tex_fs = walk_source(kTexFs, S == 1);
    s_geo_prog = build_program_ex(geo_vs.c_str(), geo_fs.c_str(), 0);
    if (!s_geo_prog) return pipeline_failure();
    s_tex_prog = build_program_ex(tex_vs.c_str(), tex_fs.c_str(), 1);
    if (!s_tex_prog) return pipeline_failure();
    // Built from the plain sources at every scale, so this program never has PSX_WALK defined,
    // even when s_tex_prog does.
    s_tex_prog_bl = build_program_ex(kTexVs, kTexFsBilinear, 1);
    if (!s_tex_prog_bl) return pipeline_failure();
    s_blit_prog = build_program_ex(kBlitVs, kBlitFs, 0);
    if (!s_blit_prog) return pipeline_failure();
    s_pack_prog = build_program_ex(kPresentVs, kPackFs, 0);
    if (!s_pack_prog) return pipeline_failure();
    s_stencil_prog = build_program_ex(kPresentVs, kStencilFs, 0);
    if (!s_stencil_prog) return pipeline_failure();
    if (!s_conv) s_conv = static_cast<uint32_t*>(std::malloc(1024u * 512u * 4u));
    if (!s_conv) return pipeline_failure();

    // 7. Targets.
    s_hr_tex = make_texture(GL_RGBA8, 1024 * S, 512 * S, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    s_scratch_tex = make_texture(GL_RGBA8, 1024 * S, 512 * S, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    s_up_tex = make_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    // One unsigned 16-bit texel for each VRAM pixel, at every scale. The integer format lets
    // glReadPixels return the words without any conversion, and it requires GL_RED_INTEGER for
    // transfers.
    s_raw_tex = make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, GL_NEAREST);
    {
        // One 32-bit zero serves both uploads: all four bytes for the RGBA8 texel, the first two
        // for the 16-bit one. Only texel 0,0 is written in each texture.
        const uint32_t zero = 0;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, s_up_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
        glBindTexture(GL_TEXTURE_2D, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glFinish();
    }
    glGenRenderbuffers(1, &s_hr_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, s_hr_rb);
    // Same size as s_hr_tex: drawing is limited to the area that all attachments share, so a
    // smaller buffer would cut off the picture.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * S, 512 * S);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    // 8. Framebuffers.
    glGenFramebuffers(1, &s_hr_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hr_tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_hr_rb);
    if (!check_fbo(s_hr_fbo)) return pipeline_failure();
    glGenFramebuffers(1, &s_raw_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_raw_tex, 0);
    if (!check_fbo(s_raw_fbo)) return pipeline_failure();
    glGenFramebuffers(1, &s_scratch_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s_scratch_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_scratch_tex, 0);
    if (!check_fbo(s_scratch_fbo)) return pipeline_failure();

    // 10. Uniforms, vertex arrays, cleared target, coherence.
    s_geo_place = place_locs(s_geo_prog);
    s_tex_place = place_locs(s_tex_prog);
    auto tex_locs = [](GLuint p) {
        return TexLocs{glGetUniformLocation(p, "u_vram"),    glGetUniformLocation(p, "u_semipass"),
                       glGetUniformLocation(p, "u_semimode"), glGetUniformLocation(p, "u_twin"),
                       glGetUniformLocation(p, "u_maskset"),  glGetUniformLocation(p, "u_filter"),
                       glGetUniformLocation(p, "u_walk")};
    };
    s_tl = tex_locs(s_tex_prog);
    s_tl_bl = tex_locs(s_tex_prog_bl);
    s_tex_place_bl = place_locs(s_tex_prog_bl);
    s_bl = BlitLocs{glGetUniformLocation(s_blit_prog, "u_shift"),   glGetUniformLocation(s_blit_prog, "u_src"),
                    glGetUniformLocation(s_blit_prog, "u_src_div"), glGetUniformLocation(s_blit_prog, "u_src_off"),
                    glGetUniformLocation(s_blit_prog, "u_stp_pass"), glGetUniformLocation(s_blit_prog, "u_maskset")};
    s_pack_hr = glGetUniformLocation(s_pack_prog, "u_hr");
    s_pack_scale = glGetUniformLocation(s_pack_prog, "u_scale");
    s_stencil_src = glGetUniformLocation(s_stencil_prog, "u_src");
    // Half a target pixel measured in VRAM pixels, less 1/64. S = 1 gives 0.484375, S = 2 gives
    // 0.234375 and S = 4 gives 0.109375.
    const float shift = 0.5f / (float)S - 0.015625f;
    canonical_placement(s_geo_prog, s_geo_place, shift);
    s_geo_walk = glGetUniformLocation(s_geo_prog, "u_walk");
    // No glUseProgram is needed because canonical_placement left s_geo_prog bound. Moved below the
    // next call, this would set a uniform of s_tex_prog instead.
    uni1i(s_geo_walk, S);
    canonical_placement(s_tex_prog, s_tex_place, shift);
    canonical_placement(s_tex_prog_bl, s_tex_place_bl, shift);
    uni1f(glGetUniformLocation(s_tex_prog_bl, "u_shift"), shift);
    glUseProgram(s_blit_prog);
    uni1f(s_bl.shift, shift);
    glUseProgram(s_tex_prog);
    uni1f(glGetUniformLocation(s_tex_prog, "u_shift"), shift);
    uni1i(s_tl.walk, S);
    glUseProgram(s_tex_prog_bl);
    uni1i(s_tl_bl.walk, S);
    glUseProgram(0);

    glGenVertexArrays(1, &s_geo_vao);
    glGenBuffers(1, &s_geo_vbo);
    glBindVertexArray(s_geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    // The 80-byte stride and the offsets mirror FlatVertex: position at 0, colour at 8, then the
    // 14 walk integers from 24 split as 4 + 4 + 4 + 2, because an attribute holds at most four
    // components.
    attrib(0, 2, 80, 0);
    attrib(1, 4, 80, 8);
    iattrib(2, 4, 80, 24);
    iattrib(3, 4, 80, 40);
    iattrib(4, 4, 80, 56);
    iattrib(5, 2, 80, 72);
    glGenVertexArrays(1, &s_tex_vao);
    glGenBuffers(1, &s_tex_vbo);
    glBindVertexArray(s_tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    // Mirrors TexVertex: 20 floats fill bytes 0 to 79 and the 16 walk integers bytes 80 to 143.
    // Locations 0 to 13 are used, within the 16 that GL guarantees.
    attrib(0, 2, 144, 0);
    attrib(1, 2, 144, 8);
    attrib(2, 4, 144, 16);
    attrib(3, 2, 144, 32);
    attrib(4, 2, 144, 40);
    attrib(5, 1, 144, 48);
    attrib(6, 1, 144, 52);
    attrib(7, 4, 144, 56);
    attrib(8, 1, 144, 72);
    attrib(9, 1, 144, 76);
    iattrib(10, 4, 144, 80);
    iattrib(11, 4, 144, 96);
    iattrib(12, 4, 144, 112);
    iattrib(13, 4, 144, 128);
    glGenVertexArrays(1, &s_blit_vao);
    glGenBuffers(1, &s_blit_vbo);
    glBindVertexArray(s_blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    attrib(0, 2, 8, 0);
    glGenVertexArrays(1, &s_empty_vao);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * S, 512 * S);
    // glClear ignores the viewport but obeys the scissor box and the stencil mask, so both are
    // opened up to make the clear reach the whole target.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    s_raster_ok = 1;  // the coherence reset queues the whole VRAM, which needs a ready pipeline
    coherence_reset_for_context();
    table_reset_for_context();
    present_reset_for_context();
    wide_reset_for_context();
    if (s_cpu_auth_dual)
        std::printf("psxvarnok: GL GPU pipeline ready (dual-raster, internal scale %dx, SW@1x authority, no FBO "
                    "readback)\n",
                    S);
    else
        std::printf("psxvarnok: GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, GPU "
                    "copy/upload)\n",
                    S);
    std::fflush(stdout);
    return 1;
}

extern "C" void gl_renderer_shutdown(void)
{
    if (s_ctx) {
        // Has to run while the context is still alive, since pixels held only by the GPU are lost
        // with it.
        ensure_cpu();
        SDL_GL_DestroyContext(s_ctx);
        s_ctx = nullptr;
    }
    // From here on everything runs with or without a context, so shutdown also cleans up after a
    // failed init; free accepts the null of a buffer that was never allocated.
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    s_present_w = s_present_h = 0;
    s_osd_tw = s_osd_th = 0;
    s_depth24_skip_up = 0;
    s_d24_skip_fb.valid = 0;
    hold_forget();
    interp_shutdown_reset();
    forget_names();
    // Vertices still queued are dropped, not drawn: their context is gone, and a later one must
    // not start with them.
    s_fb_n = s_tb_n = 0;
    forget_entry_points();
}
