// OpenGL state and drawing (module gl_draw): the default state set once the
// context exists, what the driver reports (strings and limits for the
// capability check), the frame set-up, textured quads, and reading the back
// buffer. With gl_textures.cpp the only files that call OpenGL.
//
// Needs a current context on the calling thread. No state of its own.
#pragma once

#include <cstdint>
#include <vector>

struct GlStrings;
struct GlLimits;

// Ambient light off, byte-aligned pixel rows, alpha test and blending for
// the interface's transparent parts, depth writes off, and the rest of the
// fixed pipeline in a known state; multisampling on only when obtained.
void gl_default_state(bool multisample);
void gl_read_strings(GlStrings* out);
// Before a screen that must draw whatever was going on: finishes pending
// commands, drops up to 30 queued errors and puts back what other drawing may
// have changed (the usual blending, no scissor, filled polygons, no texture
// matrix left over).
void gl_reset_state();
// shaders: the driver has a shading language (the shader unit limits are read).
void gl_read_limits(bool shaders, bool aniso, GlLimits* out);

// Viewport and projection for a w x h client area, y up from the bottom
// edge, cleared to the colour given (clear false: the caller covers every pixel).
void gl_begin_frame(int width, int height, float r, float g, float b, bool clear = true);
// Blending and the alpha test on (the default) or off for opaque pictures,
// which then cost a software renderer far less.
void gl_blend(bool on);
// A textured quad: (x, y) lower-left corner, w x h in interface units,
// texture coordinates s0..s1, t0..t1, tinted by (r, g, b, a).
void gl_draw_quad(unsigned texture, float x, float y, float w, float h, float s0, float t0,
                  float s1, float t1, float r = 1, float g = 1, float b = 1, float a = 1);
// Sampling of a texture: nearest for pictures drawn pixel for pixel (the
// same result as linear there, at a fraction of a software renderer's cost).
void gl_texture_nearest(unsigned texture, bool nearest);
// An untextured rectangle.
void gl_draw_rect(float x, float y, float w, float h, float r, float g, float b, float a);
// Reads w x h RGBA pixels from the back buffer, rows bottom-up.
void gl_read_pixels(int x, int y, int w, int h, std::vector<uint8_t>* out);
// Waits until the commands given so far are done (a loader thread's upload
// before another context draws it).
void gl_finish();
