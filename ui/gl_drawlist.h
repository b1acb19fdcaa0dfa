// Replaying a draw list with OpenGL (module gl_drawlist): the one place
// where widgets and text reach the screen.
//
// Needs the main context current, the frame's projection set (interface
// units, y up) and blending on. No state of its own. Main thread.
#pragma once

struct DrawList;

// Draws the quads in order, binding each texture slot through the texture
// manager; consecutive quads of one texture and colour share one batch.
void gl_drawlist_replay(const DrawList& list);
