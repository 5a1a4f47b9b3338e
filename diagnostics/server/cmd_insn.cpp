// Instruction-freeze and register-watch commands: the settings of the core's diagnostic aids for
// the dirty-RAM interpreter and overlay code, and the reports of what they caught.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exec/dirty_dispatch.h"
#include "core/exec/fntrace.h"
#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {

// Indexed by MIPS register number, because put_regs pairs entry k with gpr[k]: gpr[29] is reported
// as "sp" and gpr[31] as "ra". Reordering the table would mislabel the values.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// When the member is absent, *out is left untouched and false is returned. Callers rely on this to
// keep a current setting or a preset default. The text is read as hex, so "80010000" and
// "0x80010000" give the same value.
bool hex_member(const char* req, const char* name, uint32_t* out)
{
    char t[32];
    if (!json_get_str(req, name, t, sizeof t)) return false;
    *out = static_cast<uint32_t>(std::strtoul(t, nullptr, 16));
    return true;
}

// The text begins with a comma, so a member must already have been written, and the enclosing
// object is left open for the caller to close.
void put_regs(ReplyText& r, const uint32_t* gpr)
{
    r.put(",\"regs\":{");
    for (int k = 0; k < 32; ++k) r.fmt("%s\"%s\":\"0x%08X\"", k ? "," : "", kRegNames[k], gpr[k]);
    r.put("}");
}

}  // namespace

void handle_dirty_insn_gate(int id, const char* req)
{
    uint32_t v;
    // The two bounds are independent: a request can move one and keep the other, and a request
    // with neither just reports the gate.
    if (hex_member(req, "lo", &v)) g_insn_gate_lo = v;
    if (hex_member(req, "hi", &v)) g_insn_gate_hi = v;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                          g_insn_gate_hi);
}

void handle_insn_freeze(int id, const char* req)
{
    uint32_t a;
    // The mask drops the top three address bits, so the KSEG0, KSEG1 and physical forms of an
    // address become one value: 0x80012340 and 0xA0012340 are both stored as 0x00012340.
    if (hex_member(req, "addr", &a)) g_insn_freeze_addr = a & 0x1FFFFFFFu;
    // Unlike the address, nth does not persist: leaving it out sets it back to 1. The count and
    // the frozen flag are also reset on every call, so use handle_insn_freeze_status to look
    // without restarting the count.
    g_insn_freeze_nth = static_cast<uint32_t>(json_get_int(req, "nth", 1));
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                          g_insn_freeze_nth);
}

void handle_insn_freeze_status(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                          "\"insn_log_seq\":%" PRIu64 "}\n",
                          id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen ? 1 : 0,
                          g_dirty_ram_insn_log_seq);
}

void handle_insn_freeze_target(int id, const char* req)
{
    uint32_t t;
    // The target is stored with all 32 bits, without the mask that handle_insn_freeze applies to
    // its address.
    if (hex_member(req, "target", &t)) g_insn_freeze_on_target = t;
    g_insn_log_frozen = 0;
    // This happens even when no target is given, so read a wanted capture through
    // handle_insn_freeze_snapshot before calling this command.
    g_freeze_snap_valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, g_insn_freeze_on_target);
}

void handle_s3_smear_watch(int id, const char* req)
{
    uint32_t lo;
    // Without lo the request is a pure query, and hi and excl are ignored. With lo the whole
    // window is replaced: an omitted hi becomes 0, which makes lo < hi false and reports the watch
    // as not armed.
    if (hex_member(req, "lo", &lo)) {
        uint32_t hi = 0, excl = 0;
        hex_member(req, "hi", &hi);
        hex_member(req, "excl", &excl);
        g_s3_smear_lo = lo;
        g_s3_smear_hi = hi;
        g_s3_smear_excl = excl;
        // Only the valid flag is cleared. The captured fields keep their old contents and still
        // appear in the reply, so read them together with "valid".
        g_s3_smear_valid = 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                          "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\","
                          "\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                          id, g_s3_smear_lo < g_s3_smear_hi ? "true" : "false", g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl,
                          g_s3_smear_valid, g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt,
                          g_s3_smear_frame);
}

// The checks run in order: disarm, arm with both bounds, refuse lo alone, and otherwise dump the
// ring. A request with only hi therefore ends in the dump and changes nothing.
void handle_callret_watch(int id, const char* req)
{
    char d[16];
    bool disarm = false;
    if (json_get_str(req, "disarm", d, sizeof d)) {
        int32_t v = 0;
        disarm = std::strcmp(d, "true") == 0 || (json_has_int(req, "disarm", &v) && v != 0);
    }
    uint32_t lo = 0, hi = 0;
    const bool has_lo = hex_member(req, "lo", &lo), has_hi = hex_member(req, "hi", &hi);
    // A lone lo of 0 is accepted as another way to disarm. With hi also present, lo=0 is an
    // ordinary lower bound and falls through to the arming branch.
    if (disarm || (has_lo && !has_hi && lo == 0)) {
        g_callret_lo = g_callret_hi = 0;
        g_callret_seq = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"%s}\n",
                                     id, disarm ? "" : ",\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"");
    }
    if (has_lo && has_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        // The dump takes its total from this counter, so restarting it hides records caught under
        // the previous window.
        g_callret_seq = 0;
        const bool armed = callret_armed() != 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo, hi,
                                     armed ? "true" : "false",
                                     armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    if (has_lo)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"note\":\"pass "
            "BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
            id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
    // Read once, so the reported total, the entry count and the loop bounds all agree.
    const uint64_t total = g_callret_seq;
    const uint64_t n = total < PSX_CALLRET_RING_SIZE ? total : PSX_CALLRET_RING_SIZE;
    // Each entry is budgeted 512 bytes, and 512 more cover the header and tail. The loop's limit
    // then leaves at least 600 bytes when an entry begins: for one entry the capacity is 1024 and
    // the last allowed start is 424.
    const size_t budget = static_cast<size_t>(n) * 512;
    ReplyText r(budget + 512);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%" PRIu64 ",\"entries\":[", id,
          callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi, total);
    // Entries run from oldest to newest. If the total is the ring size plus 5, the walk starts at
    // sequence 5 in slot 5, since slots 0 to 4 have been reused, and wraps round to slot 4.
    for (uint64_t s = total - n; s < total && r.pos <= budget - 88; ++s) {  // n > 0 here: budget >= 512
        const PsxCallRetRecord& e = g_callret_ring[s % PSX_CALLRET_RING_SIZE];
        r.fmt("%s{\"cyc\":%" PRIu64 ",\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\",\"ra_b\":\"0x%08X\","
              "\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\","
              "\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,"
              "\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
              s == total - n ? "" : ",", e.cycle, e.frame, e.pc, e.target, e.path, e.sp_before, e.ra_before, e.s0_before,
              e.s3_before, e.pc_after, e.ra_after, e.sp_after, e.s0_after, e.s3_after, e.v0_after, e.bail, e.rfe, e.escape,
              e.in_exception, e.static_delta, e.blocks_delta, e.exc_delta, e.last_func);
    }
    r.put("]}");
    r.send();
}

void handle_insn_freeze_snapshot(int id, const char*)
{
    // The register block needs at most 20 characters per register, 640 for all 32, so 2048 bytes
    // hold it and the fixed members.
    ReplyText r(2048);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\",\"target\":\"0x%08X\"", id,
          g_freeze_snap_valid, g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb, g_insn_freeze_on_target);
    put_regs(r, g_freeze_snap_gpr);
    r.put("}\n");
    r.send();
}

void handle_ra_load_watch(int id, const char* req)
{
    uint32_t v;
    // A new value invalidates the old capture so that it is not taken for a hit on the new one.
    // Without the member, the command reports the watch and its capture unchanged.
    if (hex_member(req, "value", &v)) {
        g_ra_load_watch = v;
        g_ra_load_snap_valid = 0;
    }
    ReplyText r(2048);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
          "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\"",
          id, g_ra_load_watch, g_ra_load_snap_valid, g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra,
          g_ra_load_snap_srcaddr);
    put_regs(r, g_ra_load_snap_gpr);
    r.put("}\n");
    r.send();
}

}  // namespace dbgsrv
