/* Scene geometry goes through the GTE: three vertices at a time (RTPT), a fourth for quads
 * (RTPS), back faces dropped by NCLIP, ordering-table depth from AVSZ3/AVSZ4, face normals
 * turned by MVMVA for the lighting. */
#include "demo_scene.h"
#include "demo_gpu.h"
#include "demo_gte.h"

#define CUBE 150
#define CUBE_Z 1000
#define ORBIT 300

static const Vec3 k_cube[8] = {
    {-CUBE, -CUBE, -CUBE}, {CUBE, -CUBE, -CUBE}, {-CUBE, CUBE, -CUBE}, {CUBE, CUBE, -CUBE},
    {-CUBE, -CUBE, CUBE},  {CUBE, -CUBE, CUBE},  {-CUBE, CUBE, CUBE},  {CUBE, CUBE, CUBE},
};
/* Corners of each face in the GPU's quad order (top left, top right, bottom left, bottom
 * right as seen from outside), with the face's outward normal. */
static const u8 k_faces[6][4] = {
    {0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2}, {1, 5, 3, 7}, {4, 5, 0, 1}, {2, 3, 6, 7},
};
static const Vec3 k_normals[6] = {
    {0, 0, -4096}, {0, 0, 4096}, {-4096, 0, 0}, {4096, 0, 0}, {0, -4096, 0}, {0, 4096, 0},
};
static const u32 k_face_colours[6] = {
    0x8080FF, 0x80FF80, 0xFF8080, 0x80FFFF, 0xFF80FF, 0xFFFF80,
};

static const Vec3 k_pyramid[5] = {{0, -90, 0}, {-60, 40, -60}, {60, 40, -60}, {60, 40, 60}, {-60, 40, 60}};
/* Wound as the cube's faces: clockwise on screen when seen from outside. */
static const u8 k_pyramid_faces[4][3] = {{0, 2, 1}, {0, 3, 2}, {0, 4, 3}, {0, 1, 4}};
static const u32 k_pyramid_colours[5] = {0xFFFFFF, 0x2020E0, 0x20E020, 0xE02020, 0xE0E020};

void scene_setup(void) {
    gte_enable();
    gte_set_ctrl(GTE_OFX, (u32)(SCREEN_W / 2) << 16);
    gte_set_ctrl(GTE_OFY, (u32)(SCREEN_H / 2) << 16);
    gte_set_ctrl(GTE_H, 300);
    /* Ordering-table depth = mean z / 8. */
    gte_set_ctrl(GTE_ZSF3, 4096 / 24);
    gte_set_ctrl(GTE_ZSF4, 4096 / 32);
}

static u32 scale_colour(u32 c, int level) { /* level: 0..256 */
    const u32 r = ((c & 0xFF) * (u32)level) >> 8, g = (((c >> 8) & 0xFF) * (u32)level) >> 8,
              b = (((c >> 16) & 0xFF) * (u32)level) >> 8;
    return (b << 16) | (g << 8) | r;
}

/* Light from the viewer's upper left: level 96..256 from the turned normal. */
static int face_light(const Vec3* n) {
    gte_set_data(GTE_VXY0, gte_pack(n));
    gte_set_data(GTE_VZ0, (u32)(s32)n->z);
    gte_command(GTE_MVMVA_RT_V0);
    s32 nx, ny, nz;
    gte_get_data(GTE_IR1, nx);
    gte_get_data(GTE_IR2, ny);
    gte_get_data(GTE_IR3, nz);
    int d = (-nx * 1400 - ny * 1800 - nz * 3400) >> 12; /* light vector about (-0.34,-0.44,-0.83) */
    if (d < 0) d = 0;
    return 96 + (d * 160) / 4096;
}

/* Nearer corners are brighter, so every face gets a gradient across it. */
static int depth_light(u32 sz) {
    int l = 256 - ((int)sz - (CUBE_Z - 2 * CUBE)) / 2;
    return l < 96 ? 96 : l > 256 ? 256 : l;
}

/* Three vertices through RTPT; the answer is NCLIP's signed area (above 0: facing the eye). */
static s32 project_triangle(const Vec3* v0, const Vec3* v1, const Vec3* v2) {
    gte_set_data(GTE_VXY0, gte_pack(v0));
    gte_set_data(GTE_VZ0, (u32)(s32)v0->z);
    gte_set_data(GTE_VXY1, gte_pack(v1));
    gte_set_data(GTE_VZ1, (u32)(s32)v1->z);
    gte_set_data(GTE_VXY2, gte_pack(v2));
    gte_set_data(GTE_VZ2, (u32)(s32)v2->z);
    gte_command(GTE_RTPT);
    gte_command(GTE_NCLIP);
    s32 area;
    gte_get_data(GTE_MAC0, area);
    return area;
}

static void draw_cube(u32 angle) {
    gte_set_transform(angle / 2, angle, 0, 0, CUBE_Z);
    const u32 tpage = TPAGE(TEX_X, TEX_Y, 2, 0);
    static const u32 uv[4] = {0x0000, 0x003F, 0x3F00, 0x3F3F};
    for (int f = 0; f < 6; ++f) {
        const Vec3* v0 = &k_cube[k_faces[f][0]];
        const Vec3* v1 = &k_cube[k_faces[f][1]];
        const Vec3* v2 = &k_cube[k_faces[f][2]];
        const Vec3* v3 = &k_cube[k_faces[f][3]];
        if (project_triangle(v0, v1, v2) <= 0) continue; /* facing away */
        u32 s[4], z[4];
        gte_get_data(GTE_SXY0, s[0]);
        gte_get_data(GTE_SXY1, s[1]);
        gte_get_data(GTE_SXY2, s[2]);
        gte_get_data(17, z[0]);
        gte_get_data(18, z[1]);
        gte_get_data(19, z[2]);
        gte_set_data(GTE_VXY0, gte_pack(v3));
        gte_set_data(GTE_VZ0, (u32)(s32)v3->z);
        gte_command(GTE_RTPS);
        gte_get_data(GTE_SXY2, s[3]);
        gte_get_data(GTE_SZ3, z[3]);
        gte_command(GTE_AVSZ4);
        u32 otz;
        gte_get_data(GTE_OTZ, otz);

        const int light = face_light(&k_normals[f]);
        u32* p = gpu_prim(otz, 12);
        if (!p) return;
        for (int i = 0; i < 4; ++i) {
            const u32 c = scale_colour(k_face_colours[f], (light * depth_light(z[i])) >> 8);
            p[3 * i] = c;
            p[3 * i + 1] = s[i];
            p[3 * i + 2] = uv[i];
        }
        p[0] |= 0x3C000000u;                        /* shaded, textured four-point polygon */
        p[2] |= CLUT(0, 0) << 16;                   /* (15-bit texture: no colour table) */
        p[5] |= tpage << 16;
    }
}

static void draw_pyramid(u32 angle) {
    const u32 orbit = angle * 3u;
    const int tx = (demo_sin(orbit) * ORBIT) >> 12, tz = CUBE_Z + ((demo_cos(orbit) * ORBIT) >> 12);
    gte_set_transform(512, angle * 4u, tx, 60, tz);
    for (int f = 0; f < 4; ++f) {
        const Vec3* v0 = &k_pyramid[k_pyramid_faces[f][0]];
        const Vec3* v1 = &k_pyramid[k_pyramid_faces[f][1]];
        const Vec3* v2 = &k_pyramid[k_pyramid_faces[f][2]];
        if (project_triangle(v0, v1, v2) <= 0) continue;
        gte_command(GTE_AVSZ3);
        u32 otz, s0, s1, s2;
        gte_get_data(GTE_OTZ, otz);
        gte_get_data(GTE_SXY0, s0);
        gte_get_data(GTE_SXY1, s1);
        gte_get_data(GTE_SXY2, s2);
        u32* p = gpu_prim(otz, 6);
        if (!p) return;
        p[0] = 0x30000000u | k_pyramid_colours[k_pyramid_faces[f][0]]; /* shaded triangle */
        p[1] = s0;
        p[2] = k_pyramid_colours[k_pyramid_faces[f][1]];
        p[3] = s1;
        p[4] = k_pyramid_colours[k_pyramid_faces[f][2]];
        p[5] = s2;
    }
}

static void draw_sky(u32 angle) {
    u32* p = gpu_prim(OT_LEN - 1, 8);
    if (!p) return;
    const u32 glow = (u32)(demo_sin(angle) + 4096) >> 7; /* 0..64 */
    const u32 top = 0x400000u | (glow << 8), bottom = 0x100000u | (glow << 16) | 0x30u;
    p[0] = 0x38000000u | top; /* shaded four-point polygon */
    p[1] = xy(0, 0);
    p[2] = top;
    p[3] = xy(SCREEN_W, 0);
    p[4] = bottom;
    p[5] = xy(0, SCREEN_H);
    p[6] = bottom;
    p[7] = xy(SCREEN_W, SCREEN_H);
}

static void draw_panel(const DemoPart2Call* part2) {
    const int y0 = 196 + part2->wobble;
    u32* p = gpu_prim(1, 5);
    if (!p) return;
    p[0] = 0x2A000000u | (part2->tint & 0xFFFFFFu); /* semi-transparent four-point polygon */
    p[1] = xy(8, y0);
    p[2] = xy(SCREEN_W - 8, y0);
    p[3] = xy(8, y0 + 36);
    p[4] = xy(SCREEN_W - 8, y0 + 36);
}

void scene_draw(u32 angle, const DemoPart2Call* part2) {
    draw_sky(angle);
    draw_cube(angle);
    draw_pyramid(angle);
    draw_panel(part2);
}
