// Replaying a draw list with OpenGL (module gl_drawlist): the one place
// where widgets and text reach the screen.
//
// Needs the main context current and the frame's projection set (interface
// units, y up); leaves blending on. State: a vertex buffer reused from call
// to call. Main thread.
#pragma once

struct DrawList;

// Draws the quads in order, binding each texture slot through the texture
// manager; consecutive quads of one texture share one vertex-array batch.
// Opaque quads (untextured or over wholly opaque texels, at full alpha) are
// drawn without blending and alpha test, the rest blended.
void gl_drawlist_replay(const DrawList& list);
