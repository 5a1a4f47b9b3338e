/* Debug server: the loopback TCP transport (one JSON request line per connection), the request
 * dispatch to the command table on the emulation thread, the reply functions and request-member
 * rules the commands share, the per-frame recorder, the phase sampler and the command families.
 * May call platform/net, the diagnostics hooks and rings, and the getters of the core, GPU,
 * devices, CD-ROM, overlay, configuration and front end. */
#ifndef PSX_DIAGNOSTICS_SERVER_DEBUG_SERVER_H
#define PSX_DIAGNOSTICS_SERVER_DEBUG_SERVER_H

#include <stddef.h>
#include <stdint.h>

#include "diagnostics/debug_server.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- lifecycle (debug_server_poll, _get_status, _shutdown and _set_cpu are in the hooks header) */

#define DEBUG_SERVER_DEFAULT_PORT 4516
#define DEBUG_SERVER_LINE_MAX 8191u /* request bytes read; the buffer has one more */
/* Starts the server: environment switches, the listener on 127.0.0.1 (port > 0 replaces the
 * default), the phase sampler, the I/O thread "psx-dbg-io" and the trace defaults. */
void debug_server_init(int port);
/* The port the listener is bound to (0 while not running). */
unsigned debug_server_bound_port(void);
int debug_server_is_connected(void);

/* ---- reply functions: append only while a command handler runs */
void debug_server_send_line(const char* text);
void debug_server_send_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
void send_ok(int id);
void send_error(int id, const char* text); /* the text is JSON-escaped */

/* ---- request-member rules */
/* The first "name" member's value as text, or NULL when absent (see the rules in reply.cpp). */
char* json_get_str(const char* request, const char* name, char* out, unsigned capacity);
/* How the member's value stands in the line: absent, a string with its closing quote, a string
 * without one (the line ended inside it: cut at the line limit, or at a NUL byte the line held),
 * or a value without quotes. */
enum { JSON_MEMBER_ABSENT = 0, JSON_MEMBER_STRING = 1, JSON_MEMBER_UNCLOSED = 2, JSON_MEMBER_UNQUOTED = 3 };
int json_member_form(const char* request, const char* name);
/* Integer member (base 0, saturated to 32 bits), or dflt when absent or not a number. */
int32_t json_get_int(const char* request, const char* name, int32_t dflt);
/* 1 and *present when the member carries a number, else 0. */
int json_has_int(const char* request, const char* name, int32_t* value);
/* Address member: 32-byte string, optional 0x, hexadecimal. 0 when absent. */
int json_get_addr(const char* request, const char* name, uint32_t* out);
/* JSON-escapes s into out (always terminated; cut when it does not fit). */
void json_escape(char* out, size_t size, const char* s);
/* 1 when s is UTF-8 text (no overlong form, surrogate or code point past U+10FFFF). */
int debug_text_is_utf8(const char* s);
/* A path a client may name: UTF-8 text, relative, no ".." component, no backslash, no control
 * character, no double quote (so that a reply can carry it as it stands). */
int debug_path_allowed(const char* path);
/* What user file the path resolves to (a memory card, a savestate, the settings file, the disc
 * image, ...) as a phrase naming it, or NULL when it names none of them. */
const char* debug_path_user_file(const char* path);

/* ---- per-frame recorder */
uint32_t debug_server_record_frame(void);
uint64_t debug_server_history_count(void);

/* ---- shared routines */
typedef struct PsxTraceRange {
    uint32_t lo, hi;
} PsxTraceRange;
int psx_debug_parse_trace_ranges(const char* text, PsxTraceRange* out, int max);
void fn_dump_parse(const char* request, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo, uint32_t* addr_hi,
                   int* count);
size_t append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, unsigned count);

/* Input hooks the front end would ask each frame. */
int debug_server_get_input_override(void);
int debug_server_get_axis_override(uint32_t* axes);
int debug_server_turbo_enabled(void);

/* ---- dispatch hook: the cycle watch and the dirty break (1 when the dirty break fired) */
int debug_server_dirty_break_maybe_pause(unsigned target, const CPUState* cpu);

/* ---- trace hooks and PC probes */
extern uint32_t g_psx_last_fn_entry;
void debug_server_log_call_entry_fn(uint32_t fn);
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);
int debug_server_check_watchpoints(void);
void pc_probe_clear(void);
void pc_probe_parse_list(const char* list);
void pc_probe_arm_zr_intro_defaults(void);
void pc_probe_arm_zr_intro_ot_defaults(void);
void pc_probe_arm_zr_intro_wood_defaults(void);
void pc_probe_arm_zr_intro_depth_defaults(void);
void pc_probe_arm_zr_intro_wood_dl_defaults(void);
#define PC_PROBE_SLOTS 16
int pc_probe_count(void);
uint32_t pc_probe_pc(int slot);
int pc_probe_armed(void);
void pc_probe_set_armed(int on);

#ifdef __cplusplus
}

#include <cmath>

/* ---- inside the room: the command table and what its handlers share */
namespace dbgsrv {

using Handler = void (*)(int id, const char* request);
struct Command {
    const char* name;
    Handler handler;
};
extern const Command kCommands[];
/* The handler of a name, or null. */
Handler find_command(const char* name);

/* Phase sampler state (the profiling commands read it). */
constexpr int kPhaseBuckets = 64;
constexpr int kHotSlots = 4096;
struct PhaseBucket {
    uint64_t sec;
    uint32_t total, interp, native, stat, gpu, exc;
};
extern PhaseBucket s_phase[kPhaseBuckets];
extern uint64_t s_phase_samples_all, s_phase_interp_all, s_phot_native_total, s_phot_static_total;
extern uint32_t s_phot_addr[kHotSlots], s_phots_addr[kHotSlots];
extern uint64_t s_phot_cnt[kHotSlots], s_phots_cnt[kHotSlots];
extern uint64_t s_phot_drops, s_phots_drops;
void phase_sampler_start();
void phot_add_to(uint32_t* addrs, uint64_t* counts, uint64_t* drops, uint32_t address);
uint64_t host_ms();

/* Fingerprint ring of the per-frame recorder. */
constexpr uint32_t kFpRing = 32768;
struct FpEntry {
    uint32_t frame;
    uint64_t wr, pc, wc, mmio, mc, sp, sc, cyc;
};
const FpEntry* fp_ring();
uint32_t fp_head();
uint64_t fp_total();
/* Start of the server: the recorder's selection and rings back to empty. */
void recorder_reset();

/* Trace state the server's start sets: the write-trace ranges (22 defaults), the boot and
 * transition write-trace range counts, the MMIO read-trace ranges and the function-trace filter
 * (PSX_FN_FILTER: "lo,hi", also joined by '-', ':' or ';'). */
constexpr int kMaxTraceRanges = 64;
extern PsxTraceRange s_wtrace_ranges[kMaxTraceRanges];
extern int s_wtrace_range_count, s_wtrace_boot_range_count, s_wtrace_trans_range_count;
extern PsxTraceRange s_mmio_rtrace_ranges[kMaxTraceRanges];
extern int s_mmio_rtrace_range_count;
extern int s_fn_trace_active;
extern uint32_t s_fn_trace_filter_lo, s_fn_trace_filter_hi;
void trace_defaults_reset();
/* The ranged write trace: records of the guest stores into the armed ranges. */
constexpr uint32_t kWtraceRecords = 262144;
struct DebugWriteRecord {
    uint64_t seq, cycle;
    uint32_t addr, old_value, value, pc, func, ra, frame;
    uint8_t size, pad[3];
};
/* Call after the range table changed. */
void wtrace_ranges_changed();
/* The ring (null until the first recorded store) and the running count. */
uint64_t wtrace_records(const DebugWriteRecord** ring);
void fn_filter_from_env(const char* value);

/* Input hooks state (the input and savestate families set it; the hooks in shared.cpp hand it out). */
constexpr uint32_t kInputRouteSteps = 4096;
struct InputRouteStep {
    int32_t frames;
    uint16_t buttons;
};
extern int s_input_override, s_input_frames, s_axis_override, s_turbo_enabled;
extern uint32_t s_axis_st;
extern InputRouteStep s_input_route[kInputRouteSteps];
extern uint8_t s_input_route_active;
extern uint32_t s_input_route_index, s_input_route_count;
extern int32_t s_input_route_remaining;

/* Frame history and display ring of the per-frame recorder (the history and screenshot families
 * read them). */
constexpr uint32_t kHistoryFrames = 36000;
constexpr uint32_t kDisplaySlots = 64;
struct FrameHistoryEntry {
    uint32_t frame;
    int32_t verify, diff;
    uint32_t gpr[32];
    uint32_t hi, lo, sr, cause, epc, i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_off;
    uint16_t pad, sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    uint8_t written; /* 1 once the recorder wrote the record (the store starts zero-filled) */
    uint8_t reserved0[31];
    char last_fn[32];
    uint32_t snap_addr[4];
    uint8_t snap[4][128];
    uint8_t reserved1[128];
};
struct DisplaySlot {
    uint32_t frame;
    uint16_t width, height;
    uint8_t depth24, valid;
    uint16_t* picture;
    uint16_t* vram;
};
/* Null until the first recorded frame made the history / the display ring. */
const FrameHistoryEntry* frame_history();
const DisplaySlot* display_ring(); /* null until the ring's pixel store exists */
extern uint32_t s_snapshot_addrs[4];
extern int s_snapshot_active[4];

/* PC-probe slots: the sample maximum the arm command stores. */
void pc_probe_set_sample_max(int n);
int pc_probe_sample_max();

/* Quit: set by the quit command; the poll that ran it ends the program once its reply is sent. */
extern int s_quit_requested;

/* A client's path for a file to write: false when it may be written; true, with the error sent,
 * when it is not UTF-8 text, the path rule refuses it (rule_error) or it resolves to a user file
 * (the file named). */
bool path_refused(int id, const char* path, const char* rule_error);
/* True, with the error text naming the file, when the path resolves to a user file. */
bool user_file_refusal(const char* path, char* text, size_t size);
/* The string member name as a path into out (capacity bytes, at most 1024): 1 when present and
 * whole, 0 when absent, and below 0, with out empty (a path is never cut to another name nor
 * turned into a number), when it is not taken: -1 longer than capacity - 1 bytes, -2 without
 * its closing quote (the line's limit or a NUL byte cut it), -3 not a quoted string. */
int path_member_text(const char* request, const char* name, char* out, size_t capacity);
/* The refusal of a path member that path_member_text did not take (got below 0): "refused path
 * (longer than N bytes)" for a member of that capacity, "refused path (no closing quote: cut by
 * the request line's limit or a NUL byte)", "refused path (not a quoted string)". */
void path_member_error_text(char* text, size_t size, size_t capacity, int got);
/* The path member of a file-writing command, dflt when absent: false when it may be written;
 * true, with the error sent, when path_member_text does not take it (path_member_error_text) or
 * path_refused refuses it. */
bool path_member_refused(int id, const char* request, const char* name, const char* dflt, char* out, size_t capacity,
                         const char* rule_error);

/* The file a command writes, made under a temporary name beside its final one (in its folder:
 * "psx-<pid>-<n>.part", the first n free), created new so that the writer never opens an existing
 * file. commit renames it over path, so a link standing at path is replaced and never written
 * through; a failed write is discarded and leaves whatever was at path as it was. */
class FileBeside {
public:
    explicit FileBeside(const char* path);
    ~FileBeside();
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;
    bool made() const { return made_; }
    const char* name() const { return tmp_; }
    bool empty() const; /* the writer wrote nothing into it */
    bool commit();      /* false (and the temporary removed) when the rename fails */
    void discard();

private:
    const char* path_;
    char tmp_[600];
    bool made_ = false;
};

/* The time a client has for its whole request line (1 s, the first byte within 250 ms of it);
 * tests raise it, 0 restores it. */
void set_line_deadline(unsigned ms);

/* Writes rows of 8-bit RGB as a PNG at path; 0 and no file left behind on any failure. */
int write_png_file(const char* path, const uint8_t* rgb, int width, int height);

/* Trace buffers the server's start allocates (zero-filled, null before). */
extern void* s_mmio_trace;
extern void* s_mmio_rtrace;
extern void* s_gp1_trace;
extern void* s_fn_entry;
extern void* s_fn_exit;
constexpr size_t kMmioTraceBytes = 262144u * 32u, kGp1TraceBytes = 524288u * 32u;
constexpr size_t kFnEntryBytes = 0x1200000u, kFnExitBytes = 0xA00000u;
/* The traces nothing records into in this build: the boot, all-writes and transition write
 * traces, the call-focus trace and the event-callback walk ring (entries of 32 bytes, 64 for the
 * ring). */
extern void* s_wtrace_boot;
extern void* s_wtrace_all;
extern void* s_wtrace_trans;
extern void* s_call_focus;
extern void* s_evcb_ring;
constexpr size_t kWtraceBootBytes = 262144u * 32u, kWtraceAllBytes = 4194304u * 32u,
                 kWtraceTransBytes = 1048576u * 32u, kCallFocusBytes = 1048576u * 32u, kEvcbRingBytes = 4096u * 64u;
/* Every buffer above, the frame history and the ranged write trace's ring, made once at the
 * server's start (zero-filled; a failed one stays null and its commands answer accordingly). */
void trace_buffers_alloc();
void recorder_alloc();
void wtrace_alloc();

/* A number as a reply may carry it: JSON has no infinity or NaN, so those are written as 0. */
inline double finite_num(double v) { return std::isfinite(v) ? v : 0.0; }

/* Reply size under its cap: the bytes the reply may still grow by, and whether a piece of the
 * given size still fits with room kept for the closing piece. A handler that lists many entries
 * stops when the next one would not fit and closes its reply with "truncated":true. */
constexpr size_t kReplyCloseReserve = 512;
size_t reply_room();
bool reply_fits(size_t bytes);
/* The cap of one reply (64 MiB); tests lower it, a value outside 1 KiB..64 MiB restores it. */
void set_reply_limit(size_t bytes);
/* The closing member of a listing reply: ",\"truncated\":true" when it was cut, else "". */
inline const char* truncated_member(bool cut) { return cut ? ",\"truncated\":true" : ""; }

/* Heap text for one reply: grows to cap, never past it; put/fmt drop what does not fit. */
struct ReplyText {
    char* buf = nullptr;
    size_t cap = 0, pos = 0;
    explicit ReplyText(size_t capacity);
    ~ReplyText();
    ReplyText(const ReplyText&) = delete;
    ReplyText& operator=(const ReplyText&) = delete;
    bool ok() const { return buf != nullptr; }
    void fmt(const char* f, ...) __attribute__((format(printf, 2, 3)));
    void put(const char* s);
    void send() const; /* appends the text as one reply line */
};

/* Handlers by family (each file registers nothing; the table in commands.cpp names them). */
#define DBG_HANDLER(n) void handle_##n(int id, const char* req)
DBG_HANDLER(phase_profile); DBG_HANDLER(starv_ring); DBG_HANDLER(data_shards); DBG_HANDLER(vsync_query_hle);
DBG_HANDLER(warm_cd_route); DBG_HANDLER(phase_hot); DBG_HANDLER(idle_skip);
DBG_HANDLER(lockstep); DBG_HANDLER(lockstep_func); DBG_HANDLER(parity_dump); DBG_HANDLER(parity_ctl);
DBG_HANDLER(devtrace_dump); DBG_HANDLER(devtrace_ctl);
DBG_HANDLER(ping); DBG_HANDLER(xlate); DBG_HANDLER(latency); DBG_HANDLER(game_options); DBG_HANDLER(stack_profile);
DBG_HANDLER(xprobe); DBG_HANDLER(xprobe_arm); DBG_HANDLER(xprobe_watch); DBG_HANDLER(ce_profile);
DBG_HANDLER(frame); DBG_HANDLER(frame_fingerprint); DBG_HANDLER(record_frame); DBG_HANDLER(record_frame_dump);
DBG_HANDLER(record_reads_dump);
DBG_HANDLER(get_registers); DBG_HANDLER(read_ram); DBG_HANDLER(write_ram); DBG_HANDLER(mem_words);
DBG_HANDLER(vram_peek);
DBG_HANDLER(irq_state); DBG_HANDLER(vblank_rate); DBG_HANDLER(cycles_to_next_event); DBG_HANDLER(timers_state);
DBG_HANDLER(dma_state); DBG_HANDLER(dma_trace_dump); DBG_HANDLER(dma_trace_clear); DBG_HANDLER(dma_cdrom_history);
DBG_HANDLER(cdrom_state); DBG_HANDLER(cdrom_sector_dump); DBG_HANDLER(cdrom_sector_history);
DBG_HANDLER(cdrom_sector_history_clear); DBG_HANDLER(cdrom_command_history); DBG_HANDLER(cdrom_command_history_clear);
DBG_HANDLER(cdrom_trace_dump); DBG_HANDLER(cdrom_trace_clear);
DBG_HANDLER(ws_census);
DBG_HANDLER(vk_perf);
DBG_HANDLER(gpu_state); DBG_HANDLER(geom_correction); DBG_HANDLER(pgxp); DBG_HANDLER(kernel_bless); DBG_HANDLER(scanline);
DBG_HANDLER(ws_aspect_cone_site); DBG_HANDLER(ws_hud_mode); DBG_HANDLER(ws_aspect); DBG_HANDLER(ws_far_threshold);
DBG_HANDLER(ws_dome); DBG_HANDLER(ws_dome_probe); DBG_HANDLER(ws_backdrop_ring); DBG_HANDLER(ws_ui_groups);
DBG_HANDLER(ws_backdrop_margin); DBG_HANDLER(ws_backdrop_stretch); DBG_HANDLER(ws_dbg_stretch);
DBG_HANDLER(kvt6_freshfix); DBG_HANDLER(ws_nw);
DBG_HANDLER(sio_state); DBG_HANDLER(mc_status); DBG_HANDLER(card_buffer_dump); DBG_HANDLER(sio_arm_audit);
DBG_HANDLER(sio_burst_stats); DBG_HANDLER(pace_state); DBG_HANDLER(chain_trace); DBG_HANDLER(sio_trace);
DBG_HANDLER(sio_trace_window); DBG_HANDLER(sio_pc_trace); DBG_HANDLER(sio_pc_window); DBG_HANDLER(sio_ctrl_reg_trace);
DBG_HANDLER(sio_ctrl_reg_window); DBG_HANDLER(sio_ctrl_reg_clear);
DBG_HANDLER(watch); DBG_HANDLER(unwatch); DBG_HANDLER(wtrace_add); DBG_HANDLER(wtrace_del); DBG_HANDLER(wtrace_disarm_all);
DBG_HANDLER(wtrace_clear); DBG_HANDLER(wtrace_ranges); DBG_HANDLER(wtrace_range); DBG_HANDLER(wtrace_dump);
DBG_HANDLER(cdrom_timing_dump); DBG_HANDLER(wtrace_stats); DBG_HANDLER(wtrace_boot_dump); DBG_HANDLER(wtrace_boot_summary);
DBG_HANDLER(wtrace_boot_stats); DBG_HANDLER(wtrace_boot_clear); DBG_HANDLER(wtrace_all_dump); DBG_HANDLER(wtrace_all_stats);
DBG_HANDLER(wtrace_all_reset); DBG_HANDLER(wtrace_trans_dump); DBG_HANDLER(wtrace_trans_stats);
DBG_HANDLER(wtrace_trans_reset); DBG_HANDLER(call_focus_dump); DBG_HANDLER(call_focus_stats); DBG_HANDLER(call_focus_reset);
DBG_HANDLER(restore_trace); DBG_HANDLER(restore_trace_window); DBG_HANDLER(restore_trace_clear); DBG_HANDLER(thread_trace);
DBG_HANDLER(thread_trace_clear); DBG_HANDLER(thread_ctx_ring); DBG_HANDLER(sreg_trace_dump); DBG_HANDLER(sreg_trace_find);
DBG_HANDLER(sreg_trace_stats); DBG_HANDLER(sreg_trace_clear); DBG_HANDLER(probe_trace); DBG_HANDLER(probe_clear);
DBG_HANDLER(evcb_snapshot); DBG_HANDLER(evcb_walk_dump); DBG_HANDLER(evcb_walk_stats); DBG_HANDLER(imask_trace);
DBG_HANDLER(spu_status); DBG_HANDLER(spu_voices); DBG_HANDLER(spu_ram); DBG_HANDLER(spu_events); DBG_HANDLER(spu_events_reset);
DBG_HANDLER(audio_stats); DBG_HANDLER(audio_wav); DBG_HANDLER(audio_events);
DBG_HANDLER(fntrace_arm); DBG_HANDLER(fntrace_arm_clear); DBG_HANDLER(fntrace_armed); DBG_HANDLER(fntrace_clear);
DBG_HANDLER(fntrace_dump); DBG_HANDLER(unknown_dispatch_log); DBG_HANDLER(bioscall_dump); DBG_HANDLER(bios_info);
DBG_HANDLER(hle_dump);
DBG_HANDLER(card_trace_dump); DBG_HANDLER(card_txn_dump); DBG_HANDLER(card_read_summary); DBG_HANDLER(card_read_summary_reset);
DBG_HANDLER(card_data_writes); DBG_HANDLER(card_data_writes_reset); DBG_HANDLER(sio_irq_dump); DBG_HANDLER(sio_irq_window);
DBG_HANDLER(card_handoff);
DBG_HANDLER(dirty_ram_stats); DBG_HANDLER(dirty_ram_unsupported); DBG_HANDLER(dirty_block_log); DBG_HANDLER(dirty_flow_log);
DBG_HANDLER(dirty_insn_log); DBG_HANDLER(dirty_insn_dump_file); DBG_HANDLER(dirty_block_dump_file);
DBG_HANDLER(ws_margin);
DBG_HANDLER(gl_coh_ring); DBG_HANDLER(gl_present_ring); DBG_HANDLER(present_ring); DBG_HANDLER(frame_perf);
DBG_HANDLER(gl_ws_ablate); DBG_HANDLER(gl_interp); DBG_HANDLER(gl_wide_fast); DBG_HANDLER(synth_recurse);
DBG_HANDLER(gl_fbo_peek); DBG_HANDLER(gl_vram_diff);
DBG_HANDLER(freeze_check); DBG_HANDLER(d44_ring); DBG_HANDLER(irqctx_ring); DBG_HANDLER(sp_ring); DBG_HANDLER(disp_ring);
DBG_HANDLER(cyc_watch); DBG_HANDLER(cyc_watch_dump); DBG_HANDLER(cyc_watch_clear); DBG_HANDLER(pc_probe_arm);
DBG_HANDLER(pc_probe_dump); DBG_HANDLER(pc_probe_clear); DBG_HANDLER(dirty_break_range); DBG_HANDLER(dirty_break_clear);
DBG_HANDLER(dirty_break_state);
DBG_HANDLER(mmio_dump); DBG_HANDLER(mmio_clear); DBG_HANDLER(capture_freeze); DBG_HANDLER(rtrace_dump);
DBG_HANDLER(rtrace_clear); DBG_HANDLER(rtrace_arm); DBG_HANDLER(rtrace_ranges); DBG_HANDLER(rtrace_stats); DBG_HANDLER(gp1_dump);
DBG_HANDLER(mdec_state); DBG_HANDLER(mdec_trace); DBG_HANDLER(fmv_state); DBG_HANDLER(mdec_trace_clear);
DBG_HANDLER(set_input); DBG_HANDLER(press); DBG_HANDLER(pad_status); DBG_HANDLER(clear_input); DBG_HANDLER(input_route_clear);
DBG_HANDLER(input_route_append); DBG_HANDLER(input_route_start); DBG_HANDLER(input_route_stop);
DBG_HANDLER(input_route_status);
DBG_HANDLER(savestate); DBG_HANDLER(savestate_status); DBG_HANDLER(turbo); DBG_HANDLER(turbo_state); DBG_HANDLER(pause);
DBG_HANDLER(continue); DBG_HANDLER(step); DBG_HANDLER(run_to_frame);
DBG_HANDLER(history); DBG_HANDLER(get_frame); DBG_HANDLER(frame_range); DBG_HANDLER(frame_timeseries);
DBG_HANDLER(first_failure); DBG_HANDLER(read_frame_ram); DBG_HANDLER(set_snapshot); DBG_HANDLER(get_snapshots);
DBG_HANDLER(present_screenshot); DBG_HANDLER(screenshot_file); DBG_HANDLER(screenshot_hires); DBG_HANDLER(present_shot);
DBG_HANDLER(present_shot_seq); DBG_HANDLER(display_ring_get); DBG_HANDLER(display_ring_aux);
DBG_HANDLER(display_ring_stats); DBG_HANDLER(dump_buffer); DBG_HANDLER(wide_full); DBG_HANDLER(wide_shot);
DBG_HANDLER(gpu_opcodes); DBG_HANDLER(gpu_ring_stats); DBG_HANDLER(gpu_frame_dump); DBG_HANDLER(a0_history);
DBG_HANDLER(c0_history); DBG_HANDLER(capture_quads); DBG_HANDLER(get_quads);
DBG_HANDLER(gte_state); DBG_HANDLER(gte_ring_dump); DBG_HANDLER(gte_intpl_dump); DBG_HANDLER(gte_frame_stats);
DBG_HANDLER(gte_latch_dump); DBG_HANDLER(quit); DBG_HANDLER(dispatch_stats); DBG_HANDLER(dispatch_check);
DBG_HANDLER(dispatch_tail);
DBG_HANDLER(card_mgr_trace); DBG_HANDLER(card_mgr_clear); DBG_HANDLER(fn_filter); DBG_HANDLER(fn_disable);
DBG_HANDLER(fn_clear); DBG_HANDLER(fn_stats); DBG_HANDLER(fn_entry_dump); DBG_HANDLER(fn_entry_tail); DBG_HANDLER(fn_exit_dump);
DBG_HANDLER(overlay_dump); DBG_HANDLER(overlay_loader_status); DBG_HANDLER(overlay_candidates);
DBG_HANDLER(overlay_native_ring); DBG_HANDLER(overlay_shadow_dump); DBG_HANDLER(overlay_shadow_detail);
DBG_HANDLER(overlay_fp_dump); DBG_HANDLER(overlay_capture_dump);
DBG_HANDLER(overlay_irq_suppress_on); DBG_HANDLER(overlay_irq_suppress_off); DBG_HANDLER(overlay_irq_ratelimit);
DBG_HANDLER(overlay_native_event_granularity); DBG_HANDLER(overlay_diff_on); DBG_HANDLER(overlay_diff_off);
DBG_HANDLER(overlay_native_on); DBG_HANDLER(overlay_native_off); DBG_HANDLER(overlay_native_block);
DBG_HANDLER(overlay_cps_probe);
DBG_HANDLER(cd_read_log); DBG_HANDLER(event_ring_dump); DBG_HANDLER(event_ring_tail); DBG_HANDLER(event_ring_clear);
DBG_HANDLER(cdrom_instant_rate); DBG_HANDLER(cd_overwrite); DBG_HANDLER(cdrom_bursts); DBG_HANDLER(cdrom_timing);
DBG_HANDLER(turbo_loads); DBG_HANDLER(turbo_audio_sink); DBG_HANDLER(load_transitions); DBG_HANDLER(autocompile_status);
DBG_HANDLER(autocompile_run); DBG_HANDLER(overlay_rescan);
DBG_HANDLER(dirty_insn_gate); DBG_HANDLER(insn_freeze); DBG_HANDLER(insn_freeze_status); DBG_HANDLER(insn_freeze_target);
DBG_HANDLER(s3_smear_watch); DBG_HANDLER(callret_watch); DBG_HANDLER(insn_freeze_snapshot); DBG_HANDLER(ra_load_watch);
#undef DBG_HANDLER

}  // namespace dbgsrv
#endif

#endif
