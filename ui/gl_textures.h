// The texture manager's OpenGL backend (module gl_textures): the only file
// that makes, binds and deletes texture names.
//
// Needs a current OpenGL context on the calling thread (the main context, or
// a loader context on a loader thread). No state of its own.
#pragma once

#include "ui/tman.h"

TexBackend gl_textures_backend();
