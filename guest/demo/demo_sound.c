/* Sound: a short melody that loops for as long as the demo runs, played on SPU voices 0 and 1
 * (each note keyed on, held, keyed off into its release while the other voice takes the next
 * one) through the reverb; and the disc's XA stream (file 1, channel 0) once at the start, read
 * with ReadS into the CD-ROM's ADPCM decoder, whose output the SPU mixes in. The stream file is
 * found through the disc's ISO9660 directories, read here with our own commands. */
#include "demo_devices.h"

#if DEMO_WITH_SPU

#define R16(a) (*(volatile u16*)(a))
#define R8(a) (*(volatile u8*)(a))
#define R32(a) (*(volatile u32*)(a))

#define SPU_VOICE(v, r) R16(0x1F801C00u + (v) * 16u + (r))
#define SPU_MAIN_L R16(0x1F801D80)
#define SPU_MAIN_R R16(0x1F801D82)
#define SPU_REV_OUT_L R16(0x1F801D84)
#define SPU_REV_OUT_R R16(0x1F801D86)
#define SPU_KON R16(0x1F801D88)
#define SPU_KOFF R16(0x1F801D8C)
#define SPU_EON R16(0x1F801D98)
#define SPU_REV_BASE R16(0x1F801DA2)
#define SPU_REV(i) R16(0x1F801DC0u + 2u * (i))
#define SPU_XFER_ADDR R16(0x1F801DA6)
#define SPU_FIFO R16(0x1F801DA8)
#define SPU_CNT R16(0x1F801DAA)
#define SPU_XFER_CTRL R16(0x1F801DAC)
#define SPU_STAT R16(0x1F801DAE)
#define SPU_CD_L R16(0x1F801DB0)
#define SPU_CD_R R16(0x1F801DB2)

#define CD_INDEX R8(0x1F801800)
#define CD_REG1 R8(0x1F801801)
#define CD_REG2 R8(0x1F801802)
#define CD_REG3 R8(0x1F801803)
#define D3_MADR R32(0x1F8010B0)
#define D3_BCR R32(0x1F8010B4)
#define D3_CHCR R32(0x1F8010B8)
#define DPCR R32(0x1F8010F0)

#define TONE_ADDR 0x1000u
#define XA_FRAMES 75u /* a little longer than the stream's channel 0 */
#define NOTE_FRAMES 15u /* a quarter second per note */
#define NOTE_HOLD 12u   /* keyed off after this many frames, the release rings on */
#define REVERB_BASE 0xE000u /* the work area: the top 64 KiB of sound RAM (in 8-byte units) */

static u32 s_xa_lba;
static int s_xa_playing;

/* The melody's pitches (44100 Hz x p / 4096 through a 28-sample square: p x 0.3845 Hz): 787.5,
 * 984.4, 1181.25, 1575, 1181.25, 984.4, 787.5 and 590.6 Hz. */
static const u16 k_melody[8] = {0x0800, 0x0A00, 0x0C00, 0x1000, 0x0C00, 0x0A00, 0x0800, 0x0600};

/* The reverb's 32 registers from 0x1F801DC0: all-pass distances, filter and comb volumes, the
 * reflection and comb addresses (8-byte units inside the work area), the input volumes. A short
 * room of our own choosing. */
static const u16 k_reverb[32] = {
    0x00E0, 0x0080, 0x5000, 0x4000, 0x3000, 0x2800, 0x2000, 0x4000,
    0x5000, 0x4000, 0x0C00, 0x0BF0, 0x0A00, 0x09F0, 0x0900, 0x08F0,
    0x0800, 0x07F0, 0x0700, 0x06F0, 0x0600, 0x05F0, 0x0500, 0x04F0,
    0x0400, 0x03F0, 0x02E0, 0x02D0, 0x0180, 0x0170, 0x3000, 0x3000,
};

/* One ADPCM block of 28 samples looped on itself: 14 high, 14 low (range 2: nibble << 10). */
static const u16 k_tone[8] = {0x0702, 0x6666, 0x6666, 0x6666, 0xAA66, 0xAAAA, 0xAAAA, 0xAAAA};

static void spu_wait_idle(void) {
    for (u32 n = 0; (SPU_STAT & 0x0400u) && n < 100000u; ++n) {}
}

static void spu_upload(u32 addr, const u16* data, u32 halfwords) {
    SPU_CNT = (u16)(SPU_CNT & ~0x0030u); /* transfers stopped */
    spu_wait_idle();
    SPU_XFER_CTRL = 0x0004u; /* plain 16-bit writes */
    SPU_XFER_ADDR = (u16)(addr >> 3);
    for (u32 i = 0; i < halfwords; ++i) SPU_FIFO = data[i];
    SPU_CNT = (u16)((SPU_CNT & ~0x0030u) | 0x0010u); /* manual write: the FIFO goes to SPU RAM */
    spu_wait_idle();
    SPU_CNT = (u16)(SPU_CNT & ~0x0030u);
}

static u32 cd_wait(void) {
    u32 f = 0;
    for (u32 n = 0; f == 0 && n < 2000000u; ++n) {
        CD_INDEX = 1;
        f = CD_REG3 & 7u;
    }
    return f;
}

static void cd_ack(void) {
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    CD_INDEX = 0;
}

static u32 cd_command(u32 cmd, const u8* params, u32 count) {
    CD_INDEX = 0;
    for (u32 i = 0; i < count; ++i) CD_REG2 = params[i];
    CD_REG1 = (u8)cmd;
    const u32 f = cd_wait();
    cd_ack();
    return f;
}

static u32 bcd(u32 n) { return ((n / 10u) << 4) | (n % 10u); }

static void cd_setloc(u32 lba) {
    const u32 a = lba + 150u;
    const u8 p[3] = {(u8)bcd(a / 4500u), (u8)bcd((a / 75u) % 60u), (u8)bcd(a % 75u)};
    cd_command(0x02, p, 3);
}

static u8 s_sector[2048] __attribute__((aligned(4)));

/* One 2048-byte sector at lba into s_sector. 0 on success. */
static int cd_read(u32 lba) {
    const u8 mode = 0x80; /* double speed, 2048-byte sectors */
    DPCR |= 0x8000u;
    cd_command(0x0E, &mode, 1);
    cd_setloc(lba);
    if (cd_command(0x06, 0, 0) != 3) return 1; /* ReadN */
    int bad = cd_wait() != 1;
    cd_ack();
    if (!bad) {
        CD_REG3 = 0x80; /* the sector into the data FIFO */
        D3_MADR = (u32)s_sector;
        D3_BCR = (1u << 16) | 512u;
        D3_CHCR = 0x11000000u;
        while (D3_CHCR & 0x01000000u) {}
        CD_REG3 = 0;
    }
    if (cd_command(0x09, 0, 0) == 3) { /* Pause */
        cd_wait();
        cd_ack();
    }
    return bad;
}

static u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }

/* Looks name up in the directory at lba (one sector is enough for the demo's disc). */
static int find_record(u32 lba, const char* name, u32* out_lba) {
    if (cd_read(lba)) return 0;
    const u32 len = strlen(name);
    for (u32 off = 0; off + 33 < sizeof s_sector && s_sector[off];) {
        const u8* r = &s_sector[off];
        const u32 n = r[32];
        if (n >= len && memcmp(r + 33, name, len) == 0 && (n == len || r[33 + len] == ';')) {
            *out_lba = le32(r + 2);
            return 1;
        }
        off += r[0];
    }
    return 0;
}

static u32 find_stream(void) {
    u32 dir, file;
    if (cd_read(16) || memcmp(&s_sector[1], "CD001", 5) != 0) return 0;
    const u32 root = le32(&s_sector[0x9C + 2]);
    if (!find_record(root, DEMO_XA_PATH_DIR, &dir) || !find_record(dir, DEMO_XA_PATH_FILE, &file)) return 0;
    return file;
}

void sound_start(void) {
    SPU_CNT = 0xC001u; /* on, unmuted, CD audio mixed in; reverb writes off while it is set up */
    SPU_MAIN_L = 0x3FFFu;
    SPU_MAIN_R = 0x3FFFu;
    SPU_CD_L = 0x7FFFu;
    SPU_CD_R = 0x7FFFu;
    spu_upload(TONE_ADDR, k_tone, 8);
    for (u32 v = 0; v < 2u; ++v) {
        SPU_VOICE(v, 0x0) = 0x3000u; /* volume left */
        SPU_VOICE(v, 0x2) = 0x3000u; /* volume right */
        SPU_VOICE(v, 0x4) = k_melody[0];
        SPU_VOICE(v, 0x6) = (u16)(TONE_ADDR >> 3);
        /* Attack linear (shift 10), decay shift 6 to a sustain level of 9/16, sustain falling
         * exponentially (shift 14), release exponential (shift 12). */
        SPU_VOICE(v, 0x8) = (u16)((10u << 10) | (6u << 4) | 8u);
        SPU_VOICE(v, 0xA) = (u16)(0x8000u | 0x4000u | (14u << 8) | 0x20u | 12u);
    }
    SPU_REV_BASE = (u16)REVERB_BASE;
    for (u32 i = 0; i < 32u; ++i) SPU_REV(i) = k_reverb[i];
    SPU_REV_OUT_L = 0x1800u;
    SPU_REV_OUT_R = 0x1800u;
    SPU_EON = 3u; /* both melody voices into the reverb */
    SPU_CNT = 0xC081u; /* and the reverb on */

    s_xa_lba = find_stream();
    if (!s_xa_lba) {
        k_printf("demo: no XA stream on the disc\n");
        return;
    }
    /* The decoder's output at full volume into the SPU, left to left and right to right. */
    CD_INDEX = 2;
    CD_REG2 = 0x80;
    CD_REG3 = 0x00;
    CD_INDEX = 3;
    CD_REG1 = 0x80;
    CD_REG2 = 0x00;
    CD_REG3 = 0x20; /* apply the volumes */
    const u8 filter[2] = {1, 0}, mode = 0xC8; /* double speed, XA-ADPCM on, filter on */
    cd_command(0x0D, filter, 2);
    cd_command(0x0E, &mode, 1);
    cd_setloc(s_xa_lba);
    cd_command(0x1B, 0, 0); /* ReadS */
    s_xa_playing = 1;
    k_printf("demo: sound on, XA stream at sector %d\n", (int)s_xa_lba);
}

/* The melody, one note every NOTE_FRAMES frames on voices 0 and 1 by turns. */
static void melody_frame(u32 frame) {
    const u32 step = frame / NOTE_FRAMES, at = frame % NOTE_FRAMES;
    const u32 voice = step & 1u;
    if (at == 0u) {
        SPU_VOICE(voice, 0x4) = k_melody[step % 8u];
        SPU_KON = (u16)(1u << voice);
    } else if (at == NOTE_HOLD) {
        SPU_KOFF = (u16)(1u << voice);
    }
}

void sound_frame(u32 frame) {
    melody_frame(frame);
    if (s_xa_playing && frame == XA_FRAMES) {
        if (cd_command(0x09, 0, 0) == 3) {
            cd_wait();
            cd_ack();
        }
        s_xa_playing = 0;
    }
}

#endif
