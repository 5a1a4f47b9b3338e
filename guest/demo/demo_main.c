/* The demo as a game: booted from its disc by the BIOS through SYSTEM.CNF, it reads its data
 * file and its second executable part from the disc, then draws its scene forever, one frame
 * per VBLANK event. Loaded without a kernel (the bare interpreter runner), it runs the
 * computation self-check of demo.c instead and returns its result. */
#include "demo_devices.h"
#include "demo_font.h"
#include "demo_gpu.h"
#include "demo_gte.h"
#include "demo_scene.h"
#include "demo_shared.h"

int k_open(const char* name, int mode);
int k_read(int fd, void* buf, int n);
int k_close(int fd);
int k_printf(const char* fmt, ...);
u32 k_load(const char* name, u32* hdr);
int k_enable_timer_irq(u32 t);
u32 k_open_event(u32 cls, u32 spec, u32 mode, void (*fn)(void));
int k_wait_event(u32 ev);
int k_enable_event(u32 ev);
void k_enter_critical(void);
void k_exit_critical(void);
int demo_workload(void);

#define MARKER_EVERY 60u
#define DATA_SECTORS ((DEMO_DATA_BYTES + 2047u) / 2048u)

/* Read by the host tests through the symbol map. */
volatile u32 demo_frame;
volatile u32 demo_status; /* bit 0 data file read, bit 1 second part loaded */

static u32 s_data[DATA_SECTORS * 512u];
static DemoPart2Call s_part2_call;
static const char kBanner[] = "PSXVARNOK DEMO - OUR OWN CODE";

/* The kernel's A-vector stub (lui t0 / addiu t0 / jr t0) is in low RAM once a BIOS ran. */
static int kernel_present(void) {
    const volatile u32* a0 = (const volatile u32*)0x800000A0u;
    return (a0[0] >> 16) == 0x3C08u && a0[2] == 0x01000008u;
}

static u32 word_sum(const u32* w, u32 n) {
    u32 s = 0;
    for (u32 i = 0; i < n; ++i) s += w[i] ^ (i * 0x9E3779B9u);
    return s;
}

static void load_data(void) {
    const int fd = k_open(DEMO_DATA_PATH, 1);
    if (fd < 0) {
        k_printf("demo: cannot open %s\n", DEMO_DATA_PATH);
        return;
    }
    const int n = k_read(fd, s_data, (int)sizeof s_data);
    k_close(fd);
    const DemoDataHeader* h = (const DemoDataHeader*)s_data;
    if (n < (int)DEMO_DATA_BYTES || h->magic != DEMO_DATA_MAGIC || h->version != DEMO_DATA_VERSION ||
        h->tex_w != DEMO_TEX_W || h->tex_h != DEMO_TEX_H) {
        k_printf("demo: %s is not a data file of this demo\n", DEMO_DATA_PATH);
        return;
    }
    gpu_upload(TEX_X, TEX_Y, DEMO_TEX_W, DEMO_TEX_H, (const u16*)(s_data + DEMO_DATA_HEADER_BYTES / 4u));
    k_printf("demo: data file %dx%d texture, sum %08x\n", (int)h->tex_w, (int)h->tex_h,
             word_sum(s_data, DEMO_DATA_BYTES / 4u));
    demo_status |= 1u;
}

static DemoPart2Entry load_part2(void) {
    static u32 hdr[15];
    const u32 entry = k_load(DEMO_PART2_PATH, hdr);
    if (!entry || hdr[2] != DEMO_PART2_ADDR) {
        k_printf("demo: cannot load %s\n", DEMO_PART2_PATH);
        return 0;
    }
    k_printf("demo: part2 loaded at %08x, %d bytes, entry %08x\n", hdr[2], (int)hdr[3], entry);
    demo_status |= 2u;
    return (DemoPart2Entry)entry;
}

#if DEMO_WITH_CARD
/* Runs saved on the memory card so far: read at start, counted up by each save. */
static u32 s_saved_runs;
#endif

static void draw_overlay(u32 frame, const DemoPart2Call* part2) {
    char line[32] = "FRAME ";
    font_udec(line + 6, frame, 6);
#if DEMO_WITH_CARD
    char runs[32] = "CARD SAVES ";
    font_udec(runs + 11, s_saved_runs, 3);
    font_text(16, 192 + part2->wobble, 0xFFC060u, runs);
#endif
    font_text(16, 204 + part2->wobble, 0x808080u, part2->caption ? part2->caption : kBanner);
    font_text(16, 216 + part2->wobble, 0x60C0FFu, line);
    char calls[32] = "PART2 CALLS ";
    font_udec(calls + 12, part2->calls, 6);
    font_text(176, 216 + part2->wobble, 0x80FF80u, calls);
}

int main(void) {
    if (!kernel_present()) return demo_workload();

    k_printf("psxvarnok demo: booted from disc\n");
    gpu_setup();
    font_setup();
    scene_setup();
    load_data();
    const DemoPart2Entry part2 = load_part2();
#if DEMO_WITH_SPU
    sound_start();
#endif
#if DEMO_WITH_CARD
    DemoSave save = {0, 0};
    s_saved_runs = card_load(&save) == 0 ? save.runs : 0;
    ++save.runs;
#endif

    k_enter_critical();
    const u32 vblank = k_open_event(0xF2000003u, 2u, 0x2000u, 0); /* root counter 3: VBLANK */
    k_enable_event(vblank);
    k_enable_timer_irq(3u);
    k_exit_critical();
    k_printf("demo: running\n");

    int buffer = 0;
    u32 angle = 0;
#if DEMO_WITH_PADS && DEMO_WITH_CARD
    u32 held = 0;
#endif
#if DEMO_WITH_CARD
    int saved = 0;
#endif
    for (;;) {
        const u32 frame = demo_frame;
#if DEMO_WITH_PADS
        /* Right spins faster, left turns the scene back; start saves (with the card). */
        const u32 buttons = pad_read();
#if DEMO_WITH_CARD
        const int start_pressed = (buttons & ~held & PAD_START) != 0;
        held = buttons;
#endif
        angle += (buttons & PAD_RIGHT) ? 72u : (buttons & PAD_LEFT) ? (u32)-24 : 24u;
#else
        angle = frame * 24u;
#endif
#if DEMO_WITH_CARD
        /* Saved once at frame 60, and again whenever start is pressed. */
#if DEMO_WITH_PADS
        const int save_now = (frame == MARKER_EVERY && !saved) || start_pressed;
#else
        const int save_now = frame == MARKER_EVERY && !saved;
#endif
        if (save_now) {
            save.frame = frame;
            if (card_save(&save) == 0) s_saved_runs = save.runs;
            saved = 1;
        }
#endif
#if DEMO_WITH_SPU
        sound_frame(frame);
#endif
        s_part2_call.frame = frame;
        s_part2_call.phase = angle;
        if (part2) part2(&s_part2_call, kBanner);

        gpu_begin(buffer);
        scene_draw(angle, &s_part2_call);
#if DEMO_WITH_PADS
        pad_draw_marker(buttons);
#endif
        draw_overlay(frame, &s_part2_call);
        gpu_draw();

        k_wait_event(vblank);
        gpu_show(buffer);
        buffer ^= 1;
        demo_frame = frame + 1u;
        if (demo_frame % MARKER_EVERY == 0) k_printf("demo: frame %d\n", (int)demo_frame);
    }
}
