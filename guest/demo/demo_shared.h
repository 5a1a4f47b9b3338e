/* What the demo's parts agree on: the second executable part's load address and call record,
 * and the layout of the data file (DEMO.DAT). The host tests read the same layout. */
#ifndef DEMO_SHARED_H
#define DEMO_SHARED_H

/* The second part is loaded from the disc at run time, above the game's own image. */
#define DEMO_PART2_ADDR 0x80100000u
#define DEMO_PART2_PATH "cdrom:\\DEMO\\PART2.EXE;1"
#define DEMO_DATA_PATH "cdrom:\\DEMO\\DEMO.DAT;1"

/* DEMO.DAT: a header, then a 64x64 texture of 15-bit pixels (row by row). */
#define DEMO_DATA_MAGIC 0x4F4D4544u /* "DEMO" as a little-endian word */
#define DEMO_DATA_VERSION 1u
#define DEMO_TEX_W 64u
#define DEMO_TEX_H 64u
#define DEMO_DATA_HEADER_BYTES 16u
#define DEMO_DATA_BYTES (DEMO_DATA_HEADER_BYTES + DEMO_TEX_W * DEMO_TEX_H * 2u)

#ifndef __ASSEMBLER__
typedef struct DemoDataHeader {
    unsigned magic, version, tex_w, tex_h;
} DemoDataHeader;

/* The record the game hands the second part once a frame. The part fills the outputs. */
typedef struct DemoPart2Call {
    unsigned frame;      /* in: frames presented so far */
    unsigned phase;      /* in: the scene's rotation angle (4096 = one turn) */
    unsigned calls;      /* out: how many times the part has run, this call included */
    unsigned tint;       /* out: 0x00BBGGRR colour of the semi-transparent panel */
    int wobble;          /* out: vertical offset of the panel, in pixels */
    const char* caption; /* out: the banner line to draw: the caption the part was handed */
} DemoPart2Call;

/* The part is handed the banner line as its second argument, as a game hands a message to a
 * text routine, and answers with the text to draw (a translation may stand in for it). */
typedef void (*DemoPart2Entry)(DemoPart2Call* call, const char* caption);
#endif

#endif
