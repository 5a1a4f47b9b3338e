// SPU registers, voices, sound RAM and voice events; the audio trace taps, WAV capture and the
// audio event ring; the host audio output.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/spu/audio_trace.h"
#include "devices/spu/spu.h"
#include "devices/spu/spu_diag.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/audio/audio.h"

namespace dbgsrv {

namespace {
// Reports SPU registers, voices, sound RAM and events, the audio trace and the host output as
// JSON, and writes a trace tap to a WAV file. A handler copies the state it needs into local
// structures or a heap array and then formats the copy. Lists and dumps are built in a ReplyText
// whose size is settled before any text is added, from the number of records or bytes where that
// varies. Arrays taken with malloc belong to the handler, which frees them on the error path as
// well.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Keep printed values to the six or five hex digits of their formats; %06X sets only a minimum
// width, so stray upper bits would lengthen the text.
constexpr uint32_t kMask24 = 0xFFFFFFu, kMask20 = 0xFFFFFu;

void send_alloc(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"alloc\"}", id); }
// The text goes into the JSON as it is, so it must not hold a quote, backslash or control
// character.
void send_err(int id, const char* text) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text); }

const char* spu_kind(uint8_t k)
{
    static const char* const kNames[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    // The limit is the last index of the table and has to grow with it when a kind is added.
    return k <= 5 ? kNames[k] : "?";
}

const char* audio_kind(uint16_t k)
{
    static const char* const kNames[] = {"?",   "REG", "RENDER",  "SKIP",    "UNDERRUN", "MUTE",
                                         "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
    // Same rule as in spu_kind: 10 is the last index of the eleven names.
    return k <= 10 ? kNames[k] : "?";
}

// A string member read as a number with base prefix.
bool get_num_str(const char* req, const char* name, char* t, unsigned size)
{
    // An empty string counts as missing. The text stays in t, and the caller converts it before t
    // is used for another member.
    return json_get_str(req, name, t, size) != nullptr && t[0] != 0;
}
}  // namespace

void handle_spu_status(int id, const char*)
{
    // Zeroed first, like the two structures below, so a field that its call leaves alone prints as
    // 0.
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    SpuCdAudioStats cd{};
    spu_cd_audio_stats(&cd);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
        "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%" PRIu64 ",\"nonzero_frames\":%" PRIu64 ",\"last_peak\":%d,"
        "\"peak\":%d,\"cd_frames\":%u,\"cd_push_frames\":%" PRIu64 ",\"cd_overflow_frames\":%" PRIu64
        ",\"cd_underflow_frames\":%" PRIu64 ",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
        "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
        "\"sweep_main\":%u}",
        id, d.control, d.active_voices & kMask24, g.main_cur_l, g.main_cur_r, g.cd_vol_l, g.cd_vol_r, d.key_on_count,
        d.render_frames, d.nonzero_frames, d.last_peak, d.peak, cd.held, cd.pushed, cd.overflow, cd.underflow,
        g.pmon & kMask24, g.non & kMask24, g.eon & kMask24, g.endx & kMask24, g.irq_flag, g.irq_addr & kMask20, g.reverb_on,
        g.reverb_base & kMask20, g.reverb_cur & kMask20, g.capture_pos & 0xFFFu, g.noise_lfsr, g.sweep_l_mask & kMask24,
        g.sweep_r_mask & kMask24, g.sweep_main);
}

void handle_spu_voices(int id, const char*)
{
    SpuGlobalState g{};
    spu_get_global_state(&g);
    // A fixed size is enough because the number of voices is fixed: 24 entries leave more than 600
    // bytes for one.
    ReplyText t(16384);
    if (!t.ok()) return send_alloc(id);
    t.fmt("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
          "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
          "\"active_mask\":\"0x%06X\",\"voices\":[",
          id, g.ctrl, g.main_vol_l, g.main_vol_r, g.kon & kMask24, g.koff & kMask24, g.pmon & kMask24, g.non & kMask24,
          g.eon & kMask24, g.endx & kMask24, g.active_mask & kMask24);
    for (int v = 0; v < 24; ++v) {
        SpuVoiceState s{};
        spu_get_voice_state(v, &s);
        // The start and repeat registers count in units of 8 bytes and are multiplied to print as
        // byte addresses: 0x0200 becomes 0x01000. The current and repeat addresses from the voice
        // state are printed without that step. The envelope level is cast to 16 bits so that a
        // negative value would not spread to eight digits.
        t.fmt("%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\",\"start\":\"0x%05X\","
              "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
              "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,\"phase\":\"0x%04X\",\"env\":\"0x%04X\","
              "\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
              v ? "," : "", v, s.active, s.vol_l, s.vol_r, s.pitch, (uint32_t{s.start_reg} * 8u) & kMask20,
              (uint32_t{s.repeat_reg} * 8u) & kMask20, s.adsr_lo, s.adsr_hi, s.cur_addr & kMask20, s.repeat_addr & kMask20,
              s.flags, s.sample_index, s.phase & 0xFFFFu, static_cast<uint16_t>(s.env_level), s.env_phase, s.vol_cur_l,
              s.vol_cur_r);
    }
    t.put("]}");
    t.send();
}

void handle_spu_ram(int id, const char* req)
{
    const uint32_t addr = static_cast<uint32_t>(json_get_int(req, "addr", 0));
    // The upper limit equals the size of buf, so the two have to change together.
    const int len = clamp(json_get_int(req, "len", 16), 1, 4096);
    // Static, so the 4096 bytes stay off the stack. Calls share it, so the handler must not run on
    // two threads at once.
    static uint8_t buf[4096];
    // The number of bytes returned, not the length asked for, sets the buffer sizes and the len
    // member below.
    const uint32_t n = spu_ram_peek(addr, buf, static_cast<uint32_t>(len));
    char* hex = static_cast<char*>(std::malloc(2u * n + 1));
    if (!hex) return send_alloc(id);
    static const char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < n; ++i) {
        hex[2 * i] = kHex[buf[i] >> 4];
        hex[2 * i + 1] = kHex[buf[i] & 15];
    }
    hex[2 * n] = 0;
    // Room for two digits a byte and 128 characters of surrounding text.
    ReplyText t(2u * n + 128);
    if (!t.ok()) {
        std::free(hex);
        return send_alloc(id);
    }
    t.fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id, addr, n);
    t.put(hex);
    t.put("\"}");
    t.send();
    std::free(hex);
}

void handle_spu_events(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 256), 1, 4096);
    // Sized for the number asked for, at most 4096 records, before it is known how many exist.
    SpuEventRecord* ev = static_cast<SpuEventRecord*>(std::malloc(sizeof(SpuEventRecord) * static_cast<size_t>(count)));
    if (!ev) return send_alloc(id);
    const uint32_t n = spu_event_get(ev, static_cast<uint32_t>(count));
    // Allows 256 bytes for an event and as much for the opening and closing text. A longer event
    // format needs a larger factor here.
    ReplyText t(256 + 256u * n);
    if (!t.ok()) {
        std::free(ev);
        return send_alloc(id);
    }
    // total comes from the event counter, while count is the number of entries in this reply, so a
    // client can tell that it did not get them all.
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"count\":%u,\"events\":[", id, spu_event_total(), n);
    for (uint32_t i = 0; i < n; ++i) {
        const SpuEventRecord& e = ev[i];
        // Two registers are packed into one word for both the envelope and the volume: an adsr of
        // 0x1FC080FF prints as adsr_lo 0x80FF and adsr_hi 0x1FC0.
        t.fmt("%s{\"seq\":%" PRIu64 ",\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
              "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
              i ? "," : "", e.seq, e.frame, spu_kind(e.kind), e.voice, e.pitch, e.address, e.adsr & 0xFFFFu, e.adsr >> 16,
              e.volume & 0xFFFFu, e.volume >> 16);
    }
    t.put("]}");
    t.send();
    std::free(ev);
}

void handle_spu_events_reset(int id, const char*)
{
    spu_event_reset();
    send_ok(id);
}

void handle_audio_stats(int id, const char*)
{
    AudioTraceStats s{};
    audio_trace_get_stats(&s);
    // These defaults are what the out member shows if the call below leaves them alone.
    double fill = 0, target = 0, corr = 0;
    uint64_t under = 0, over = 0;
    int32_t legacy = 0, rate = 0;
    const int active = psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate);
    static const char* const kTaps[3] = {"spu_out", "cd_in", "host"};
    // Three entries, even with 20-digit counters, stay under 500 characters. That matters because
    // snprintf returns the length it wanted to write, and the offset adds these up without a
    // check.
    char taps[1024];
    size_t o = 0;
    for (uint32_t i = 0; i < 3; ++i)
        o += static_cast<size_t>(std::snprintf(taps + o, sizeof taps - o,
                                               "%s{\"name\":\"%s\",\"frames\":%" PRIu64 ",\"nonzero\":%" PRIu64
                                               ",\"audible\":%" PRIu64 ",\"peak\":%d,\"rate\":%u}",
                                               i ? "," : "", kTaps[i], s.tap_total[i], s.tap_nonzero[i], s.tap_loud[i],
                                               s.tap_peak[i], static_cast<uint32_t>(audio_trace_tap_rate(i))));
    // finite_num is applied to the floating-point values because JSON has no form for infinity or
    // NaN. The name underruns appears twice: the outer one comes from the trace statistics, the
    // one inside out from the host output.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"taps\":[%s],\"pump_calls\":%" PRIu64 ",\"pump_skips\":%" PRIu64
                          ",\"underruns\":%" PRIu64 ",\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%" PRIu64
                          ",\"unmutes\":%" PRIu64 ",\"events_total\":%" PRIu64 ",\"out\":{\"active\":%d,\"mode\":\"%s\","
                          "\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%" PRIu64
                          ",\"overflow_drops\":%" PRIu64 ",\"correction\":%.5f}}",
                          id, taps, s.pump_calls, s.pump_skips, s.underruns, s.queue_high_water, s.queue_low_water,
                          s.mute_events, s.unmute_events, s.events_recorded, active, legacy ? "legacy-push" : "bridge-pull",
                          rate, finite_num(fill), finite_num(target), under, over, finite_num(corr));
}

void handle_audio_wav(int id, const char* req)
{
    char path[512];
    const int got = path_member_text(req, "path", path, sizeof path);
    // This command has no default file name; the path is settled in full before the tap or range
    // is read.
    if (got == 0) return send_err(id, "missing path");
    if (got < 0) {
        char e[96];
        path_member_error_text(e, sizeof e, sizeof path, got);
        return send_err(id, e);
    }
    if (!debug_path_allowed(path)) return send_err(id, "refused path");
    // The path rule leaves nothing to escape: UTF-8 text without quote, backslash or control character.
    if (char e[700]; user_file_refusal(path, e, sizeof e)) return send_err(id, e);
    const int32_t tap = json_get_int(req, "tap", 0);
    char t[32];
    // Sent as strings so that 64-bit positions fit. Base 0 takes the base from the prefix: 0x10 is
    // 16 and 010 is 8. A missing start is passed on as -1 and a missing count as 0.
    const int64_t start = get_num_str(req, "start", t, sizeof t) ? std::strtoll(t, nullptr, 0) : -1;
    const uint64_t count = get_num_str(req, "count", t, sizeof t) ? std::strtoull(t, nullptr, 0) : 0;
    FileBeside file(path);
    // A negative tap is stopped here, before the cast would turn it into a huge index. The dump
    // goes to the temporary name, not to the path.
    const int64_t frames =
        tap < 0 || !file.made() ? -1 : audio_trace_dump_wav(static_cast<uint32_t>(tap), file.name(), start, count);
    // The commit runs only after a dump that did not fail, so a failed one leaves an existing file
    // as it was.
    if (frames < 0 || !file.commit()) return send_err(id, "dump failed (bad tap/path or empty ring)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%" PRId64 ",\"rate\":%u,\"tap_total\":%" PRIu64 "}", id,
                          tap, frames, static_cast<uint32_t>(audio_trace_tap_rate(static_cast<uint32_t>(tap))),
                          audio_trace_tap_total(static_cast<uint32_t>(tap)));
}

void handle_audio_events(int id, const char* req)
{
    // Up to 8192 here, twice the limit of the SPU events.
    const int count = clamp(json_get_int(req, "count", 256), 1, 8192);
    AudioTraceEvent* ev = static_cast<AudioTraceEvent*>(std::malloc(sizeof(AudioTraceEvent) * static_cast<size_t>(count)));
    if (!ev) return send_alloc(id);
    const uint32_t n = audio_trace_events_get(ev, static_cast<uint32_t>(count));
    // An entry is shorter than an SPU event, so 192 bytes are allowed for it.
    ReplyText t(256 + 192u * n);
    if (!t.ok()) {
        std::free(ev);
        return send_alloc(id);
    }
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"count\":%u,\"events\":[", id, audio_trace_events_total(), n);
    for (uint32_t i = 0; i < n; ++i) {
        const AudioTraceEvent& e = ev[i];
        // value is widened to 32 bits because %X reads an unsigned int; the kind is printed by
        // name, and an unknown one as a question mark.
        t.fmt("%s{\"seq\":%" PRIu64 ",\"smp\":%" PRIu64 ",\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
              i ? "," : "", e.seq, e.tap0_frames, static_cast<uint32_t>(e.frame), audio_kind(e.kind),
              static_cast<uint32_t>(e.value), e.value2);
    }
    t.put("]}");
    t.send();
    std::free(ev);
}

}  // namespace dbgsrv
