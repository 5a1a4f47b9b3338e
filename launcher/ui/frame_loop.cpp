// The launcher's drawing back end: one ImGui context per launcher run on the shell's OpenGL window,
// the run's pictures and fonts, and the frame loop (events, metrics, fonts, pads, draw, present).
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "host/sdl3/adapter.h"
#include "launcher/emoji/emoji.h"
#include "launcher/launcher.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"
#include "platform/env.h"
#include "platform/host_clock.h"

// Theme of the current run, borrowed from the caller of launcher_backend_run and null again once
// that returns.
const LauncherTheme* g_th = nullptr;
// Filled by launcher_ui_load_textures and emptied by launcher_ui_free_textures. A picture added
// here must also join the list in the latter, or its texture outlives the run.
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_verdict_ok, g_verdict_warn,
    g_verdict_bad, g_verdict_none, g_memcard;
// The size is repeated as the 8 passed to launcher_input_poll; the two must change together. The
// entries of the last poll remain after the loop and serve the launch at its end.
ConnectedPad g_pads[8];
int g_pad_count = 0;

namespace {

std::string s_base_override;
// Kept apart from the text because an empty override is a valid one and differs from none.
bool s_base_overridden = false;
// Display scale the font atlas was last built for; 0 means not built in this run.
float s_atlas_scale = 0.0f;
bool s_fonts_marked = false;
double s_frame_ms = 0.0, s_swap_ms = 0.0;
// The rings hold the latest 512 frames; s_ring_count goes on counting and is reduced modulo 512
// for the slot.
constexpr int kTimeRing = 512;
double s_frame_ring[kTimeRing], s_swap_ring[kTimeRing], s_build_ring[kTimeRing];
int s_ring_count = 0;
void (*s_frame_extra)(void*) = nullptr;
void* s_frame_extra_user = nullptr;

std::string slashes(std::string s)
{
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Expects slashes already turned forward. "/x" and "C:/x" are absolute, "C:x" and "C:" are not.
bool is_absolute(const std::string& p)
{
    if (p.empty()) return false;
    if (p[0] == '/') return true;
    const unsigned char c = (unsigned char)p[0];
    return p.size() >= 3 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && p[1] == ':' && p[2] == '/';
}

// Tested before a face is given to ImGui, whose loader asserts on a file it cannot open.
bool readable(const char* path)
{
    if (!path || !path[0]) return false;
    std::FILE* f = std::fopen(path, "rbe");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The pad picture: a 32-bit TGA keeps its alpha, anything else gets its top-left colour keyed out.
void load_pad_picture(LauncherTexture* t, const std::string& path)
{
    unsigned char head[18];
    size_t got = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rbe")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    // The length is tested first: after a failed open or a short read, head holds no depth byte to
    // look at. Such files take the colour-key way.
    if (got == 18 && head[16] == 32) launcher_texture_load(t, path.c_str());
    else launcher_texture_load_colorkey(t, path.c_str(), 24);
}

// Returns a temporary string; a c_str() taken from it is good only within the same statement, as
// the calls below use it.
std::string img(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }

// The UI's colours from the theme (ImGui's dark style underneath).
void apply_style(const LauncherTheme* th)
{
    // Built from ImGui's defaults and assigned whole at the end, so style changes made elsewhere
    // are lost whenever apply_scale runs again.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    const float* m = th->metrics;
    style.WindowPadding = ImVec2(m[3], m[3]);
    style.WindowRounding = style.ChildRounding = m[5];
    style.FrameRounding = style.GrabRounding = m[4];
    style.ChildBorderSize = style.FrameBorderSize = 1.0f;
    style.FramePadding = ImVec2(m[2], m[1]);
    style.ItemSpacing = ImVec2(m[2], m[1]);
    auto col = [&](int i) { return ImVec4(th->colors[i][0], th->colors[i][1], th->colors[i][2], th->colors[i][3]); };
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = col(11);
    c[ImGuiCol_TextDisabled] = col(12);
    c[ImGuiCol_WindowBg] = col(0);
    c[ImGuiCol_ChildBg] = col(2);
    c[ImGuiCol_PopupBg] = col(2);
    c[ImGuiCol_Border] = col(6);
    c[ImGuiCol_FrameBg] = col(4);
    c[ImGuiCol_FrameBgHovered] = col(5);
    c[ImGuiCol_FrameBgActive] = col(5);
    c[ImGuiCol_ScrollbarBg] = col(2);
    c[ImGuiCol_ScrollbarGrab] = col(6);
    c[ImGuiCol_ScrollbarGrabHovered] = col(5);
    c[ImGuiCol_CheckMark] = col(7);
    c[ImGuiCol_Button] = col(4);
    c[ImGuiCol_ButtonHovered] = col(5);
    c[ImGuiCol_ButtonActive] = col(7);
    c[ImGuiCol_Header] = col(5);
    c[ImGuiCol_HeaderHovered] = col(5);
    c[ImGuiCol_HeaderActive] = col(7);
    c[ImGuiCol_Separator] = col(6);
    c[ImGuiCol_NavHighlight] = col(15);  // the navigation cursor
    ImGui::GetStyle() = style;
    launcher_compat_set_link_colour(col(10));
}

}  // namespace

const char* launcher_backend_name(void) { return "Dear ImGui"; }

// Null goes back to SDL's base folder. An empty string is a real override that leaves relative
// paths as they are, thus relative to the working folder. The text is copied, so the caller may
// free its own.
void launcher_ui_set_base_path(const char* folder)
{
    s_base_overridden = folder != nullptr;
    s_base_override = folder ? folder : "";
}

// Absolute paths come back with only their slashes changed; others are joined to the base with one
// slash added if needed: base "/opt/v" and "assets/img/pad.tga" give "/opt/v/assets/img/pad.tga".
// A null path gives the base folder itself.
std::string asset(const char* path)
{
    const std::string p = slashes(path ? path : "");
    if (is_absolute(p)) return p;
    const char* base = s_base_overridden ? s_base_override.c_str() : sdl3::SDL_GetBasePath();
    std::string folder = slashes(base ? base : "");
    if (!p.empty() && !folder.empty() && folder.back() != '/') folder += '/';
    return folder + p;
}

// Rebuilds the whole font atlas for one display scale, uploads it and applies the style. Clearing
// drops the existing fonts, so this must run outside a frame, before ImGui::NewFrame, and pointers
// to fonts from before are dead afterwards.
void apply_scale(const LauncherTheme* th, float scale, const char* latin, const char* japanese, const char* symbols,
                 const char* emoji)
{
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    // A scale of zero or below counts as 1, so the density is never zero.
    const float density = scale > 0 ? scale : 1.0f;
    const float size = th->metrics[7];
    ImFontConfig cfg;
    cfg.OversampleH = cfg.OversampleV = 2;
    launcher_compat_set_density(&cfg, size, density);  // the rasteriser density equivalent
    // Pairs of first and last code, ended by 0. ImGui keeps only the pointer until Build, so the
    // table is static.
    static const ImWchar kLatin[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    ImFont* ui = nullptr;
    if (latin && latin[0] && readable(latin)) ui = io.Fonts->AddFontFromFileTTF(latin, cfg.SizePixels, &cfg, kLatin);
    // There must be a first font before the merging ones: they add their glyphs to it and have
    // nothing to join otherwise.
    if (!ui) {
        ImFontConfig d = cfg;
        d.SizePixels = cfg.SizePixels;
        ui = io.Fonts->AddFontDefault(&d);
    }
    // Japanese, symbols and emoji all go into the UI font, so text needs no font switch. Where
    // ranges overlap, the face added first keeps its glyph: the Latin face's punctuation wins over
    // the symbol face's.
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    if (readable(japanese))
        io.Fonts->AddFontFromFileTTF(japanese, cfg.SizePixels, &merge, io.Fonts->GetGlyphRangesJapanese());
    // Set after the Japanese face, so only the faces that follow are snapped to whole pixels.
    merge.PixelSnapH = true;
    static const ImWchar kSymbols[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                       0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    if (readable(symbols)) io.Fonts->AddFontFromFileTTF(symbols, cfg.SizePixels, &merge, kSymbols);
    // The emoji face's ranges lie above U+FFFF, beyond this ImGui's 16-bit glyph codes: it joins
    // only when the library is built with 32-bit codes.
#ifdef IMGUI_USE_WCHAR32
    static const ImWchar kEmoji[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};
    if (readable(emoji)) io.Fonts->AddFontFromFileTTF(emoji, cfg.SizePixels, &merge, kEmoji);
#else
    (void)emoji;
#endif
    // Room for the sprites has to be reserved before Build packs the atlas, and their pixels can
    // be placed only once Build has made it; hence a call on each side.
    emoji_atlas_prepare(io.Fonts, ui, cfg.SizePixels);  // colour emoji sprites as custom glyphs of the UI font
    io.Fonts->Build();
    emoji_atlas_finish(io.Fonts, ui);
    // The old texture goes first, as creating a new one would otherwise leave it allocated at each
    // change of scale.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    apply_style(th);
    if (!s_fonts_marked) {
        s_fonts_marked = true;
        launcher_boot_timing_mark("vui:fonts_built");
    }
}

// Needs the GL context current. A null model or profile falls back to the stock pictures; the
// optional pad and wordmark pictures just stay empty when the profile names none.
void launcher_ui_load_textures(const LauncherModel* m)
{
    const LauncherSystemProfile* pr = m ? m->profile : nullptr;
    launcher_texture_load(&g_boxart, (m && m->boxart_path && m->boxart_path[0]) ? asset(m->boxart_path).c_str()
                                                                                 : img("boxart.tga").c_str());
    load_pad_picture(&g_pad, img(pr && pr->pad_image && pr->pad_image[0] ? pr->pad_image : "pad.tga"));
    if (pr && pr->pad_image_analog && pr->pad_image_analog[0]) launcher_texture_load(&g_pad_analog, img(pr->pad_image_analog).c_str());
    if (pr && pr->pad_image_digital && pr->pad_image_digital[0])
        launcher_texture_load(&g_pad_digital, img(pr->pad_image_digital).c_str());
    // A profile with an empty name gets no brand picture at all. One with a name gets its own
    // picture or the stock mark, and so does a run without a profile.
    if (!pr || (pr->name && pr->name[0]))
        launcher_texture_load(&g_brand, img(pr && pr->brand_image && pr->brand_image[0] ? pr->brand_image : "brand_mark.tga").c_str());
    if (pr && pr->wordmark_image && pr->wordmark_image[0]) launcher_texture_load(&g_wordmark, img(pr->wordmark_image).c_str());
    // The cartridge pictures of transfer paks (other systems' profiles; this host's model has none).
    if (m && m->accessory_port_count > 0) {
        static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga", "cart_green.tga"};
        for (int i = 0; i < 5; ++i) launcher_texture_load(&g_cart[i], img(kCarts[i]).c_str());
    }
    launcher_texture_load(&g_verdict_ok, img("verdict_ok.tga").c_str());
    launcher_texture_load(&g_verdict_warn, img("verdict_warn.tga").c_str());
    launcher_texture_load(&g_verdict_bad, img("verdict_bad.tga").c_str());
    launcher_texture_load(&g_verdict_none, img("verdict_none.tga").c_str());
    launcher_texture_load(&g_memcard, img("memcard.tga").c_str());
}

void launcher_ui_free_textures(void)
{
    LauncherTexture* all[] = {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_verdict_ok, &g_verdict_warn,
                              &g_verdict_bad, &g_verdict_none, &g_memcard, &g_wordmark, &g_cart[0], &g_cart[1],
                              &g_cart[2], &g_cart[3], &g_cart[4]};
    for (LauncherTexture* t : all) {
        // Freed, then reset to an empty value, so a later run that loads fewer pictures finds no
        // old handle.
        launcher_texture_free(t);
        *t = LauncherTexture{};
    }
}

// Runs in each frame after draw_ui and before ImGui::Render, so it may make ImGui calls of its
// own. Null removes it; user must stay valid while it is set.
void launcher_ui_set_frame_extra(void (*draw)(void* user), void* user)
{
    s_frame_extra = draw;
    s_frame_extra_user = user;
}

// From before the ImGui frame to the end of its GL work; the debug step and the present are not in
// it.
double launcher_ui_last_frame_ms(void) { return s_frame_ms; }
double launcher_ui_last_swap_ms(void) { return s_swap_ms; }
// frame_ms and swap_ms must not be null, build_ms may be. The arrays are the live rings, in order
// of time only until they wrap: after 600 frames the count is 512 and the oldest entry stands at
// 600 % 512 = 88.
int launcher_ui_frame_times(const double** frame_ms, const double** swap_ms, const double** build_ms)
{
    if (build_ms) *build_ms = s_build_ring;
    *frame_ms = s_frame_ring;
    *swap_ms = s_swap_ring;
    return s_ring_count < kTimeRing ? s_ring_count : kTimeRing;
}

// One whole launcher run: sets up ImGui and its pictures, loops until a result or a quit, takes
// everything down and returns the result. The window and GL context must exist and stay the
// caller's. A model that comes in with a result already set draws no frame.
int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme)
{
    launcher_boot_timing_mark("vui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Keeps ImGui from reading or writing its settings file.
    io.IniFilename = nullptr;
    launcher_compat_reset_pad_nav();
    const char* nav = psx_env_get("LQT_NAV_ALWAYS");
    launcher_compat_set_nav_always(nav && nav[0] == '1');
    g_th = theme;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    if (!launcher_render_gl_init()) std::fprintf(stderr, "[vui] launcher GL programs unavailable; ImGui draws everything\n");
    launcher_boot_timing_mark("vui:imgui_gl_ready");
    launcher_ui_load_textures(m);
    varnok_emoji_set_font_path(asset("assets/fonts/NotoColorEmoji.ttf").c_str());
    np_set_emoji_hooks(emoji_display, emoji_restore, emoji_input_callback);  // netplay names and chat show emoji
    if (!varnok_emoji_flags_load(asset("assets/img/flags.png").c_str()))
        std::fprintf(stderr, "[vui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    launcher_boot_timing_mark("vui:textures_loaded");
    const std::string latin = asset("assets/fonts/LatoLatin-Regular.ttf");
    const std::string japanese = asset("assets/fonts/NotoSansJP-Subset.ttf");
    const std::string symbols = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
    const std::string emoji = asset("assets/fonts/OpenMoji-black-glyf.ttf");
    if (!readable(latin.c_str())) std::fprintf(stderr, "[vui] no launcher font at %s; using the default font\n", latin.c_str());
    launcher_debug_init();
    const char* smoke = psx_env_get("LQT_SMOKE_FRAMES");
    // Unset, zero or not a number means no limit. With 3, three frames are drawn and the fourth
    // pass ends the run with result 2.
    const long limit = smoke ? std::strtol(smoke, nullptr, 10) : 0;
    // These outlive a run, but the new ImGui context starts without fonts: with the old scale left
    // here, a second run at the same scale would skip apply_scale.
    s_atlas_scale = 0.0f;
    s_ring_count = 0;
    long frames = 0;
    bool first = true;
    if (m->result == 0) {
        while (!p->quit_requested) {
            if (limit > 0) {
                if (frames >= limit) {
                    m->result = 2;
                    break;
                }
                ++frames;
            }
            launcher_ui_pump_events(p, m, 16);
            launcher_platform_refresh_metrics(p);
            // Done between frames, since ImGui locks the atlas from NewFrame to Render.
            if (p->display_scale != s_atlas_scale || g_emoji_atlas_dirty) {
                apply_scale(theme, p->display_scale, latin.c_str(), japanese.c_str(), symbols.c_str(), emoji.c_str());
                s_atlas_scale = p->display_scale;
            }
            // Polled before the bindings and the capture, so that both see this frame's pads.
            g_pad_count = launcher_input_poll(g_pads, 8, m->gyro_offered);
            launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
            launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
            launcher_capture_poll(m);
            const uint64_t t0 = psx_platform_monotonic_ns();
            ImGui_ImplOpenGL3_NewFrame();
            // Pad navigation is off while a binding is captured or automap is busy, or the press
            // meant for the binding would also move the cursor. The flag is set before the SDL
            // back end's NewFrame, which reads it to decide whether to feed pads to ImGui.
            const bool pad_nav = !launcher_capture_pending(m) && launcher_ui_automap_idle() && launcher_compat_pad_nav_armed();
            if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
            else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
            ImGui_ImplSDL2_NewFrame();
            // Between the two NewFrame calls: the back end has just written the display size, and
            // ImGui is about to read it.
            launcher_compat_fix_display(p);
            ImGui::NewFrame();
            draw_ui(m, *theme, (float)p->width, (float)p->height);
            if (s_frame_extra) s_frame_extra(s_frame_extra_user);
            ImGui::Render();
            const uint64_t tb = psx_platform_monotonic_ns();
            // The viewport is in pixels, whereas draw_ui above works in the window's own units; on
            // a scaled display the two differ.
            glViewport(0, 0, p->pixel_width, p->pixel_height);
            const float* bg = theme->colors[0];
            glClearColor(bg[0], bg[1], bg[2], bg[3]);
            // An opaque backdrop over the whole window makes the clear redundant: llvmpipe would
            // otherwise fill every tile twice.
            if (!launcher_render_backdrop_covers()) glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(launcher_render_prepare(ImGui::GetDrawData()));
            // Waits for the drawing to finish, so that t1 covers the work and not just the queuing
            // of commands.
            glFinish();
            const uint64_t t1 = psx_platform_monotonic_ns();
            // After drawing and before the present, while the back buffer still holds the frame;
            // its time, t1 to t2, counts in neither figure.
            launcher_debug_step(p, m);
            const uint64_t t2 = psx_platform_monotonic_ns();
            launcher_platform_present(p);
            glFinish();
            const uint64_t t3 = psx_platform_monotonic_ns();
            s_frame_ms = (double)(t1 - t0) / 1e6;
            s_swap_ms = (double)(t3 - t2) / 1e6;
            s_frame_ring[s_ring_count % kTimeRing] = s_frame_ms;
            s_swap_ring[s_ring_count % kTimeRing] = s_swap_ms;
            s_build_ring[s_ring_count % kTimeRing] = (double)(tb - t0) / 1e6;
            ++s_ring_count;
            launcher_note_frame_presented();
            if (first) {
                first = false;
                launcher_boot_timing_mark("vui:first_swap");
            }
            // Tested after the present, so the frame that set the result is still shown.
            if (m->result != 0) break;
        }
    }
    // Textures and GL programs go while the context is still there, and the back ends before the
    // ImGui context they are attached to.
    launcher_input_shutdown();
    launcher_ui_free_textures();
    launcher_render_gl_shutdown();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_th = nullptr;
    // A quit counts only if no result was set; a choice made in the same frame wins.
    if (m->result == 0 && p->quit_requested) {
        m->result = 2;
        return 2;
    }
    if (m->result == 1 || m->result == 3) launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    return m->result;
}
