#version 450
#extension GL_GOOGLE_include_directive : require
// Flat and Gouraud primitives: native VRAM pixels to clip space, colour without perspective; a
// walked triangle (walk words, see the fragment stage) is widened on the walked target.
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_col;
layout(location = 2) in ivec4 in_walk0;
layout(location = 3) in ivec4 in_walk1;
layout(location = 4) in ivec4 in_walk2;
layout(location = 5) in ivec2 in_walk3;
layout(location = 0) noperspective out vec4 v_col;
layout(location = 1) flat out ivec4 v_walk0;
layout(location = 2) flat out ivec4 v_walk1;
layout(location = 3) flat out ivec4 v_walk2;
layout(location = 4) flat out ivec2 v_walk3;
layout(push_constant) uniform Place {
    float shift;
    float xoff;
    float xhalf;
    int walk;  // the target's scale when it is walked, else 0
} pc;

// 1 when the pipeline's target (scale 1) walks triangles; 0 compiles the walk out, so that a
// software driver, which runs both sides of a branch its fragments disagree on, pays nothing.
layout(constant_id = 0) const int kWalk = 1;

#include "walk.glsl"

void main()
{
    v_col = in_col;
    v_walk0 = in_walk0;
    v_walk1 = in_walk1;
    v_walk2 = in_walk2;
    v_walk3 = in_walk3;
    bool walked = kWalk != 0 && pc.walk != 0 && (in_walk1.w >> 16) != 0;
    vec2 p = walked ? widen(in_pos, in_walk0, in_walk1.xy, float(pc.walk)) : in_pos;
    gl_Position = vec4((p.x + pc.shift + pc.xoff) / pc.xhalf - 1.0, (p.y + pc.shift) / 256.0 - 1.0, 0.0, 1.0);
}
