// The texture manager's OpenGL backend (module gl_textures): the only file
// that makes, binds and deletes texture names.
//
// Needs a current OpenGL context on the calling thread (the main context, or
// a loader context on a loader thread). State: which parts of each texture
// are opaque and a count of uploads, guarded for the loader threads.
#pragma once

#include "ui/tman.h"

TexBackend gl_textures_backend();

// Whether the texels (x0, y0)..(x1, y1) of a texture (pixels from its first
// stored row) are all opaque, so a quad showing them needs no blending.
// exact: drawn texel for texel at whole pixels (no neighbour is sampled).
// False when unknown (alpha-only textures).
bool gl_textures_opaque(unsigned name, float x0, float y0, float x1, float y1, bool exact);
// Grows with every upload and deletion: a frame drawn before shows stale pictures.
unsigned gl_textures_generation();
