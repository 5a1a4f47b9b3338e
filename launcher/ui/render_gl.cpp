// How the launcher's frames reach OpenGL cheaply on a software rasteriser, keeping the picture ImGui
// would draw (the backdrop within a unit of each colour channel):
// - the backdrop (gradient, glow band) is composited per band edge on the CPU and drawn as one opaque
//   strip without blending or texture reads, instead of three blended, textured full-window layers;
//   since it covers the whole window opaquely, the frame loop leaves out its clear on such frames;
// - the frame's draw lists are joined into one, so the vertices are uploaded once per frame instead
//   of refilling ImGui's buffer object once per child window.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include <imgui.h>

#include "host/sdl3/adapter.h"
#include "launcher/ui/ui.h"

namespace {

PFNGLCREATESHADERPROC p_create_shader;
PFNGLSHADERSOURCEPROC p_shader_source;
PFNGLCOMPILESHADERPROC p_compile_shader;
PFNGLGETSHADERIVPROC p_get_shaderiv;
PFNGLDELETESHADERPROC p_delete_shader;
PFNGLCREATEPROGRAMPROC p_create_program;
PFNGLATTACHSHADERPROC p_attach_shader;
PFNGLBINDATTRIBLOCATIONPROC p_bind_attrib;
PFNGLLINKPROGRAMPROC p_link_program;
PFNGLGETPROGRAMIVPROC p_get_programiv;
PFNGLDELETEPROGRAMPROC p_delete_program;
PFNGLUSEPROGRAMPROC p_use_program;
PFNGLGENVERTEXARRAYSPROC p_gen_vaos;
PFNGLBINDVERTEXARRAYPROC p_bind_vao;
PFNGLDELETEVERTEXARRAYSPROC p_delete_vaos;
PFNGLGENBUFFERSPROC p_gen_buffers;
PFNGLBINDBUFFERPROC p_bind_buffer;
PFNGLBUFFERDATAPROC p_buffer_data;
PFNGLBUFFERSUBDATAPROC p_buffer_sub_data;
PFNGLDELETEBUFFERSPROC p_delete_buffers;
PFNGLENABLEVERTEXATTRIBARRAYPROC p_enable_attrib;
PFNGLVERTEXATTRIBPOINTERPROC p_attrib_pointer;

bool s_loaded = false;
GLuint s_backdrop_prog = 0, s_vao = 0, s_vbo = 0;
// The backdrop queued this frame covers the whole display.
bool s_covers = false;

// Up to six band edges, two vertices each: x, y in clip space and r, g, b.
constexpr int kMaxEdges = 6;
constexpr int kFloatsPerVertex = 5;
float s_vertices[kMaxEdges * 2 * kFloatsPerVertex];
int s_vertex_count = 0;

// The joined frame, kept across frames: its buffers only grow.
ImDrawList* s_joined = nullptr;
ImDrawList* s_joined_lists[1];
ImDrawData s_joined_data;

template <typename T>
bool load(T& fn, const char* name)
{
    fn = reinterpret_cast<T>(sdl3::SDL_GL_GetProcAddress(name));
    return fn != nullptr;
}

bool load_all()
{
    bool ok = true;
    ok &= load(p_create_shader, "glCreateShader");
    ok &= load(p_shader_source, "glShaderSource");
    ok &= load(p_compile_shader, "glCompileShader");
    ok &= load(p_get_shaderiv, "glGetShaderiv");
    ok &= load(p_delete_shader, "glDeleteShader");
    ok &= load(p_create_program, "glCreateProgram");
    ok &= load(p_attach_shader, "glAttachShader");
    ok &= load(p_bind_attrib, "glBindAttribLocation");
    ok &= load(p_link_program, "glLinkProgram");
    ok &= load(p_get_programiv, "glGetProgramiv");
    ok &= load(p_delete_program, "glDeleteProgram");
    ok &= load(p_use_program, "glUseProgram");
    ok &= load(p_gen_vaos, "glGenVertexArrays");
    ok &= load(p_bind_vao, "glBindVertexArray");
    ok &= load(p_delete_vaos, "glDeleteVertexArrays");
    ok &= load(p_gen_buffers, "glGenBuffers");
    ok &= load(p_bind_buffer, "glBindBuffer");
    ok &= load(p_buffer_data, "glBufferData");
    ok &= load(p_buffer_sub_data, "glBufferSubData");
    ok &= load(p_delete_buffers, "glDeleteBuffers");
    ok &= load(p_enable_attrib, "glEnableVertexAttribArray");
    ok &= load(p_attrib_pointer, "glVertexAttribPointer");
    return ok;
}

GLuint stage(GLenum kind, const char* src)
{
    const GLuint sh = p_create_shader(kind);
    p_shader_source(sh, 1, &src, nullptr);
    p_compile_shader(sh);
    GLint ok = 0;
    p_get_shaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        p_delete_shader(sh);
        return 0;
    }
    return sh;
}

GLuint link(const char* vs_src, const char* fs_src)
{
    const GLuint vs = stage(GL_VERTEX_SHADER, vs_src), fs = stage(GL_FRAGMENT_SHADER, fs_src);
    if (!vs || !fs) {
        if (vs) p_delete_shader(vs);
        if (fs) p_delete_shader(fs);
        return 0;
    }
    GLuint prog = p_create_program();
    p_attach_shader(prog, vs);
    p_attach_shader(prog, fs);
    p_link_program(prog);
    p_delete_shader(vs);
    p_delete_shader(fs);
    GLint linked = 0;
    p_get_programiv(prog, GL_LINK_STATUS, &linked);
    if (!linked) {
        p_delete_program(prog);
        prog = 0;
    }
    return prog;
}

// Straight "over" compositing in 0..1 values, as the window's blend function does.
void over(float* dst, const float* src_rgb, float src_a)
{
    for (int i = 0; i < 3; ++i) dst[i] = src_rgb[i] * src_a + dst[i] * (1.0f - src_a);
}

void draw_backdrop(const ImDrawList*, const ImDrawCmd*)
{
    if (!s_backdrop_prog || s_vertex_count == 0) return;
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    p_use_program(s_backdrop_prog);
    p_bind_vao(s_vao);
    p_bind_buffer(GL_ARRAY_BUFFER, s_vbo);
    p_buffer_sub_data(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(sizeof(float) * kFloatsPerVertex * (size_t)s_vertex_count), s_vertices);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, s_vertex_count);
    // ImGui's reset command that follows restores its program, vertex layout, blending and scissor.
}

}  // namespace

bool launcher_render_gl_init(void)
{
    launcher_render_gl_shutdown();
    s_loaded = load_all();
    if (!s_loaded) return false;
    static const char* const kVs =
        "#version 330 core\n"
        "layout(location = 0) in vec2 pos;\n"
        "layout(location = 1) in vec3 col;\n"
        "out vec3 v_col;\n"
        "void main() { v_col = col; gl_Position = vec4(pos, 0.0, 1.0); }\n";
    static const char* const kFs =
        "#version 330 core\n"
        "in vec3 v_col;\n"
        "out vec4 frag;\n"
        "void main() { frag = vec4(v_col, 1.0); }\n";
    s_backdrop_prog = link(kVs, kFs);
    if (!s_backdrop_prog) return false;
    p_gen_vaos(1, &s_vao);
    p_gen_buffers(1, &s_vbo);
    p_bind_vao(s_vao);
    p_bind_buffer(GL_ARRAY_BUFFER, s_vbo);
    p_buffer_data(GL_ARRAY_BUFFER, (GLsizeiptr)sizeof s_vertices, nullptr, GL_DYNAMIC_DRAW);
    p_enable_attrib(0);
    p_attrib_pointer(0, 2, GL_FLOAT, GL_FALSE, kFloatsPerVertex * sizeof(float), (const void*)0);
    p_enable_attrib(1);
    p_attrib_pointer(1, 3, GL_FLOAT, GL_FALSE, kFloatsPerVertex * sizeof(float), (const void*)(2 * sizeof(float)));
    p_bind_vao(0);
    p_bind_buffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void launcher_render_gl_shutdown(void)
{
    if (s_loaded) {
        if (s_backdrop_prog) p_delete_program(s_backdrop_prog);
        if (s_vbo) p_delete_buffers(1, &s_vbo);
        if (s_vao) p_delete_vaos(1, &s_vao);
    }
    s_backdrop_prog = s_vao = s_vbo = 0;
    s_covers = false;
    s_vertex_count = 0;
    if (s_joined) IM_DELETE(s_joined);
    s_joined = nullptr;
}

void launcher_backdrop_composite(const LauncherTheme& th, float top, float height, float y, float out_rgb[3])
{
    const float* c0 = th.colors[0];
    const float* c1 = th.colors[1];
    const float* c7 = th.colors[7];
    const float mid = height * 0.42f;
    const float dy = y - top;
    // What the frame loop's clear leaves, then the gradient over it, then the glow over both.
    out_rgb[0] = c0[0], out_rgb[1] = c0[1], out_rgb[2] = c0[2];
    const bool upper = dy <= mid;
    const float t = upper ? (mid > 0 ? dy / mid : 0.0f) : (height > mid ? (dy - mid) / (height - mid) : 1.0f);
    const float* a = upper ? c0 : c1;
    const float* b = upper ? c1 : c0;
    float g[4];
    for (int i = 0; i < 4; ++i) g[i] = a[i] + (b[i] - a[i]) * std::clamp(t, 0.0f, 1.0f);
    over(out_rgb, g, g[3]);
    if (dy < 90.0f) over(out_rgb, c7, c7[3] * 0.1f * (1.0f - std::max(dy, 0.0f) / 90.0f));
}

bool launcher_backdrop_gl_queue(ImDrawList* list, const LauncherTheme& th, float x0, float y0, float x1, float y1)
{
    if (!s_backdrop_prog || !list) return false;
    const ImGuiIO& io = ImGui::GetIO();
    if (io.DisplaySize.x <= 0 || io.DisplaySize.y <= 0 || y1 <= y0 || x1 <= x0) return false;
    const float h = y1 - y0;
    // Band edges: the top, the glow's end, the gradient's middle and the bottom, in order.
    float edges[kMaxEdges];
    int n = 0;
    edges[n++] = y0;
    if (90.0f < h) edges[n++] = y0 + 90.0f;
    edges[n++] = y0 + h * 0.42f;
    edges[n++] = y1;
    std::sort(edges, edges + n);
    n = (int)(std::unique(edges, edges + n) - edges);
    // Clip space of the display the list is drawn in (its origin is the main viewport's).
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    const float sx = 2.0f / io.DisplaySize.x, sy = 2.0f / io.DisplaySize.y;
    const float xs[2] = {(x0 - origin.x) * sx - 1.0f, (x1 - origin.x) * sx - 1.0f};
    float* v = s_vertices;
    for (int i = 0; i < n; ++i) {
        float rgb[3];
        launcher_backdrop_composite(th, y0, h, edges[i], rgb);
        const float cy = 1.0f - (edges[i] - origin.y) * sy;
        for (float x : xs) {
            *v++ = x;
            *v++ = cy;
            *v++ = rgb[0];
            *v++ = rgb[1];
            *v++ = rgb[2];
        }
    }
    s_vertex_count = n * 2;
    s_covers = x0 <= origin.x && y0 <= origin.y && x1 >= origin.x + io.DisplaySize.x && y1 >= origin.y + io.DisplaySize.y;
    list->AddCallback(draw_backdrop, nullptr);
    list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    return true;
}

bool launcher_render_backdrop_covers(void) { return s_covers; }

ImDrawData* launcher_render_prepare(ImDrawData* dd)
{
    s_covers = false;
    if (!dd || dd->CmdListsCount <= 1 || !(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset)) return dd;
    if (!s_joined) s_joined = IM_NEW(ImDrawList)(ImGui::GetDrawListSharedData());
    ImDrawList* j = s_joined;
    j->CmdBuffer.resize(0);
    j->IdxBuffer.resize(0);
    j->VtxBuffer.resize(0);
    j->Flags = dd->CmdLists[0]->Flags;
    for (int l = 0; l < dd->CmdListsCount; ++l) {
        const ImDrawList* cl = dd->CmdLists[l];
        const unsigned vtx_base = (unsigned)j->VtxBuffer.Size, idx_base = (unsigned)j->IdxBuffer.Size;
        const int v0 = j->VtxBuffer.Size, i0 = j->IdxBuffer.Size, c0 = j->CmdBuffer.Size;
        j->VtxBuffer.resize(v0 + cl->VtxBuffer.Size);
        if (cl->VtxBuffer.Size) std::memcpy(j->VtxBuffer.Data + v0, cl->VtxBuffer.Data, (size_t)cl->VtxBuffer.Size * sizeof(ImDrawVert));
        j->IdxBuffer.resize(i0 + cl->IdxBuffer.Size);
        if (cl->IdxBuffer.Size) std::memcpy(j->IdxBuffer.Data + i0, cl->IdxBuffer.Data, (size_t)cl->IdxBuffer.Size * sizeof(ImDrawIdx));
        j->CmdBuffer.resize(c0 + cl->CmdBuffer.Size);
        for (int c = 0; c < cl->CmdBuffer.Size; ++c) {
            ImDrawCmd cmd = cl->CmdBuffer[c];
            // Each command keeps addressing its own list's vertices and indices inside the joined buffers.
            cmd.VtxOffset += vtx_base;
            cmd.IdxOffset += idx_base;
            j->CmdBuffer[c0 + c] = cmd;
        }
    }
    s_joined_lists[0] = j;
    s_joined_data = *dd;
    s_joined_data.CmdLists = s_joined_lists;
    s_joined_data.CmdListsCount = 1;
    return &s_joined_data;
}
