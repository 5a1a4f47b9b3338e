/* The animated 3D scene: a textured, Gouraud-shaded cube, an orbiting shaded pyramid, a
 * sky gradient and a semi-transparent panel under the overlay text. */
#ifndef DEMO_SCENE_H
#define DEMO_SCENE_H

#include "demo_shared.h"
#include "psx_guest.h"

void scene_setup(void);
/* Links the scene of one frame into the ordering table; angle: 4096 = one turn. */
void scene_draw(u32 angle, const DemoPart2Call* part2);

#endif
